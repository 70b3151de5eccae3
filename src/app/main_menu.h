// The menu items: their numbers, the row of the command table that holds
// every fact of one (the table itself is commands.cpp), and their state as
// the program sees it. An item's number is the index of its row: items 0 to
// 30 are numbered in menu order (drop-down captions and separators count);
// an item added later has a row after them and goes after the item its row
// names, or to the end of its drop-down menu. The number is an item's
// identity: code enables, disables, checks and reads items by it, and each
// item's handler receives it. Only the items that code names have a name
// below; the table checks that each named row stands at its number. A row
// holds every fact of its item: caption, menu, keys (the caption's text
// after its tab is made from them), state at start, whether it works on the
// find on view, handler. The number of items is the number of rows.
#pragma once

#include <QKeySequence>
#include <QString>
#include <cstdint>
#include <span>
#include <string_view>

#include "app/settings.h"

namespace zp::app {

struct MainState;
struct WindowState;

// The number of rows of the command table.
extern const int kItemCount;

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
  kItemSaveIndexedPng = 31,   // "&Operations", after the PNG items
  kItemImportPng = 32,        // after "&Replace TIM..."
  kItemWritePatches = 33,     // "&Config", after "Create &Backup when Replace"
  kItemLenient = 34,          // "&Lenient Header Check", at the end of &Config
  kItemOpenRecent = 35,       // "&File", after "Scan Directory...": a submenu
  kItemLocateDumps = 37,      // "&Locate Emulator Dumps...", at the end of &Operations
  kItemSaveTexturePack = 38,  // "Save &Texture Pack...", after it
};

// The item of a row as written in the table when the code names no item:
// the row's index.
constexpr int kUnnamed = -1;

// What an item does when it is chosen from the menu or by its accelerator.
using ItemHandler = void (*)(MainState& s, int item);

enum class ItemKind : uint8_t {
  kMenu,       // a drop-down caption: the items after it, up to the next one, are its own
  kCommand,    // runs its handler
  kCheck,      // flips its check mark; code reads it when it runs
  kSeparator,  // a line between groups
};

// Whether an item works on the find on view: it is enabled only while one
// is open (kAnyFind), or one with an image (kImage).
enum class FindUse : uint8_t { kNone, kAnyFind, kImage };

struct ItemRow {
  int item = kUnnamed;  // in ItemRows(): the row's index
  // The caption with its '&'; the text of the keys follows after a tab
  // when the menu is built.
  const char* caption;
  int menu;  // the drop-down caption it lies under; a caption's own number
  ItemKind kind;
  QKeyCombination keys = QKeyCombination();  // Qt::Key_unknown: none
  bool enabledAtStart = true;
  // A check item's setting: the item shows it, and is checked at start as
  // its default.
  bool Settings::*setting = nullptr;
  FindUse find = FindUse::kNone;
  ItemHandler handler = nullptr;
  // An item added later: the item of its drop-down menu it goes after; -1
  // for the menu order of the table.
  int after = -1;
};

// Every row of the command table (commands.cpp), in item order.
std::span<const ItemRow> ItemRows();

// The item whose caption (with its '&', without the text of its keys) is
// `caption`; kUnnamed when no row has it.
int ItemWithCaption(std::string_view caption);

bool HasKeys(const ItemRow& row);
// The caption as the menu shows it: the row's caption, and for an item with
// keys a tab and their text ("\tCtrl+Shift+I").
QString ItemCaption(const ItemRow& row);

// Builds the menu bar of the window from the table: captions, accelerators,
// the enabled and checked states at start, and each command's handler.
void BuildMenu(MainState& s);

void SetItemEnabled(WindowState& s, int item, bool enabled);
bool ItemEnabled(const WindowState& s, int item);
void SetItemChecked(WindowState& s, int item, bool checked);
bool ItemChecked(const WindowState& s, int item);

// Enables the items that work on the find on view (those that need an image
// only when `hasImage`, the open find has one), or disables them all.
void SetFindItemsEnabled(WindowState& s, bool enabled, bool hasImage = false);

// Puts the check marks of the check items in line with the settings (after
// the settings have been read).
void ShowSettings(WindowState& s);

// Runs the handler of `item` as a menu click does. Items of a disabled
// drop-down menu do nothing, whatever their own state.
void RunItem(MainState& s, int item);

}  // namespace zp::app
