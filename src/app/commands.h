// The command table: the menu built from one flat template, its items
// numbered 0 to 30 in template order (drop-down captions and separators
// count, the opening and closing marks do not). The number is an item's
// identity: code enables, disables, checks and reads items by it, and each
// item's handler receives it.
#pragma once

#include <functional>

namespace zp::app {

struct MainState;

inline constexpr int kItemCount = 31;

enum Item : int {
  kItemFile = 0,
  kItemScanFile = 1,
  kItemScanDirectory = 2,
  kItemCloseAll = 4,
  kItemExit = 5,
  kItemOperations = 6,
  kItemSavePng = 7,
  kItemSavePngAllPalettes = 8,
  kItemSaveAllImages = 9,
  kItemSaveAllImagesAllPalettes = 10,
  kItemExtractBmp = 12,
  kItemConvertBmp = 13,
  kItemExtractTim = 15,
  kItemReplaceTim = 16,
  kItemConfig = 17,
  kItemCheckAssociation = 18,
  kItemAssociate = 19,
  kItemCreateBackup = 21,
  kItemAutoExtract = 23,
  kItemBackgroundColour = 25,
  kItemClearResults = 26,
  kItemHelp = 27,
  kItemForum = 28,
  kItemAbout = 30,
};

// What an item does when it is chosen from the menu or by its accelerator.
// Handlers that belong to other parts of the program are installed into
// MainState::itemHandlers after the window is built; an empty one does
// nothing.
using ItemHandler = std::function<void(MainState&, int item)>;

// Builds the menu bar of the window from the template, registers the
// accelerators, applies the initial enabled and checked states and installs
// the handlers of the window's own items.
void BuildMenu(MainState& s);

void SetItemEnabled(MainState& s, int item, bool enabled);
bool ItemEnabled(const MainState& s, int item);
void SetItemChecked(MainState& s, int item, bool checked);
bool ItemChecked(const MainState& s, int item);

// Runs the handler of `item` as a menu click does. Items of a disabled
// drop-down menu do nothing, whatever their own state.
void RunItem(MainState& s, int item);

}  // namespace zp::app
