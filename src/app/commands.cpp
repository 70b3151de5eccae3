// The command table: one row per menu item, every fact of the item in its
// row. Adding a command is adding its row (and its handler): a row at the
// end of the table goes to the end of its drop-down menu, or after the item
// it names with After().
#include <array>
#include <iterator>

#include "app/main_borrow.h"
#include "app/main_emulator.h"
#include "app/main_export.h"
#include "app/main_image.h"
#include "app/main_lists.h"
#include "app/main_menu.h"
#include "app/main_picture.h"
#include "app/main_recent.h"
#include "app/main_scan.h"
#include "app/shell_commands.h"

namespace zp::app {
namespace {

template <void (*Command)(MainState&)>
void Run(MainState& s, int) {
  Command(s);
}

// The menu bar, item by item: each item under `menu`. An item the code
// names by its number (main_menu.h) gives it, and its row must stand at that
// index; any other item takes the index of its row.
constexpr ItemRow Menu(int item, const char* caption) {
  return {.item = item, .caption = caption, .menu = item, .kind = ItemKind::kMenu};
}
constexpr ItemRow Separator(int menu) {
  return {.caption = "-", .menu = menu, .kind = ItemKind::kSeparator};
}
constexpr ItemRow Check(int menu, int item, const char* caption, bool Settings::*setting) {
  return {
      .item = item, .caption = caption, .menu = menu, .kind = ItemKind::kCheck, .setting = setting};
}
constexpr ItemRow Command(int menu, const char* caption, QKeyCombination keys, ItemHandler handler,
                          FindUse find = FindUse::kNone) {
  return {.caption = caption,
          .menu = menu,
          .kind = ItemKind::kCommand,
          .keys = keys,
          .enabledAtStart = find == FindUse::kNone,
          .find = find,
          .handler = handler};
}
constexpr ItemRow Command(int menu, int item, const char* caption, QKeyCombination keys,
                          ItemHandler handler, FindUse find = FindUse::kNone) {
  ItemRow row = Command(menu, caption, keys, handler, find);
  row.item = item;
  return row;
}
constexpr QKeyCombination kNoKeys = QKeyCombination();

// An item added later, placed after `after` in its drop-down menu.
constexpr ItemRow After(int after, ItemRow row) {
  row.after = after;
  return row;
}
// An item that starts disabled whatever its kind.
constexpr ItemRow Off(ItemRow row) {
  row.enabledAtStart = false;
  return row;
}

constexpr int kFile = kItemFile;
constexpr int kOperations = kItemOperations;
constexpr int kConfig = kItemConfig;
constexpr int kHelp = kItemHelp;

constexpr ItemRow kWritten[] = {
    Menu(kFile, "&File"),
    Command(kFile, kItemScanFile, "&Scan File...", Qt::CTRL | Qt::Key_S, &Run<StartScan>),
    Command(kFile, kItemScanDirectory, "Scan Directory...", Qt::CTRL | Qt::Key_D,
            &Run<ScanDirectoryCommand>),
    Separator(kFile),
    // Enabled once the lists hold something.
    Off(Command(kFile, kItemCloseAll, "&Close All", Qt::CTRL | Qt::Key_N, &Run<CloseAllReset>)),
    Command(kFile, kItemExit, "&Exit", Qt::ALT | Qt::Key_F4, &Run<ExitCommand>),

    Menu(kOperations, "&Operations"),
    Command(kOperations, kItemSavePng, "Save &Image to PNG (First Palette)", Qt::CTRL | Qt::Key_I,
            &Run<SavePngCommand>, FindUse::kImage),
    Command(kOperations, kItemSavePngAllPalettes, "Save Image to PNGs (&All Palettes)",
            Qt::CTRL | Qt::Key_P, &Run<SavePngAllPalettesCommand>, FindUse::kImage),
    Command(kOperations, kItemSaveAllImages, "&Save All Images (First Palette)",
            Qt::CTRL | Qt::SHIFT | Qt::Key_I, &SaveAllImagesCommand, FindUse::kAnyFind),
    Command(kOperations, kItemSaveAllImagesAllPalettes, "Save All Images (All &Palettes)",
            Qt::CTRL | Qt::ALT | Qt::Key_P, &SaveAllImagesCommand, FindUse::kAnyFind),
    Separator(kOperations),
    Command(kOperations, kItemExtractBmp, "E&xtract BMP for Edit...", Qt::CTRL | Qt::Key_B,
            &Run<ExtractBmpCommand>, FindUse::kImage),
    Command(kOperations, kItemConvertBmp, "Convert &BMP to TIM...", Qt::CTRL | Qt::Key_K,
            &Run<ConvertBmpCommand>),
    Separator(kOperations),
    Command(kOperations, kItemExtractTim, "&Extract TIM...", Qt::CTRL | Qt::Key_E,
            &Run<ExtractTimCommand>, FindUse::kAnyFind),
    Command(kOperations, kItemReplaceTim, "&Replace TIM...", Qt::CTRL | Qt::Key_R,
            &Run<ReplaceTimCommand>, FindUse::kAnyFind),

    Menu(kConfig, "&Config"),
    Check(kConfig, kItemCheckAssociation, "&Check TIM Association at Start", &Settings::checkAssoc),
    Command(kConfig, kItemAssociate, "&Associate program with TIM", kNoKeys,
            &Run<AssociateCommand>),
    Separator(kConfig),
    Check(kConfig, kItemCreateBackup, "Create &Backup when Replace", &Settings::createBak),
    Separator(kConfig),
    Check(kConfig, kItemAutoExtract, "Auto TIM &Extraction (extracted folder)",
          &Settings::extractTims),
    Separator(kConfig),
    Command(kConfig, kItemBackgroundColour, "Change Bac&kground Color", kNoKeys,
            &Run<OnBackgroundColour>),
    Command(kConfig, kItemClearResults, "Clear Previous Scan &Results", kNoKeys,
            &Run<ClearResultsCommand>),

    Menu(kHelp, "&Help"),
    Command(kHelp, kItemForum, "[Halvane] Forum...", kNoKeys, &Run<ForumCommand>),
    Separator(kHelp),
    Command(kHelp, kItemAbout, "&About Zorbit+...", Qt::Key_F1, &Run<AboutCommand>),

    After(kItemSaveAllImagesAllPalettes,
          Command(kOperations, kItemSaveIndexedPng, "Save Image to In&dexed PNG...", kNoKeys,
                  &Run<SaveIndexedPngCommand>, FindUse::kImage)),
    After(kItemReplaceTim, Command(kOperations, kItemImportPng, "Import P&NG...", kNoKeys,
                                   &Run<ImportPngCommand>, FindUse::kImage)),
    After(kItemCreateBackup, Check(kConfig, kItemWritePatches, "&Write Patches Instead of Images",
                                   &Settings::writePatches)),
    After(kItemClearResults,
          Check(kConfig, kItemLenient, "&Lenient Header Check", &Settings::lenient)),
    // Its submenu lists the files and folders scanned last (main_recent.cpp);
    // run as a command, it scans the newest of them.
    After(kItemScanDirectory,
          Command(kFile, kItemOpenRecent, "Open &Recent", kNoKeys, &Run<OpenNewestRecent>)),
    // The end of "&Operations".
    Separator(kOperations),
    Command(kOperations, kItemLocateDumps, "&Locate Emulator Dumps...", kNoKeys,
            &Run<LocateDumpsCommand>),
    Command(kOperations, kItemSaveTexturePack, "Save &Texture Pack...", kNoKeys,
            &Run<SaveTexturePackCommand>),
};

// The rows as written, each numbered by its index.
constexpr auto Numbered() {
  std::array<ItemRow, std::size(kWritten)> rows{};
  for (size_t i = 0; i < rows.size(); ++i) {
    rows[i] = kWritten[i];
    rows[i].item = int(i);
  }
  return rows;
}
constexpr auto kRows = Numbered();

constexpr bool NamedRowsAtTheirNumbers() {
  for (size_t i = 0; i < std::size(kWritten); ++i) {
    if (kWritten[i].item != kUnnamed && kWritten[i].item != int(i)) return false;
  }
  return true;
}
static_assert(NamedRowsAtTheirNumbers(), "a row whose item is named stands at its number");

// Only commands have keys or work on a find; only check items show a
// setting; every item lies under a drop-down caption made before it, and
// after an item of that menu when its row names one. (That
// exactly the commands have handlers is checked by a test: with the
// sanitizers on, a function's address is no constant to compare.)
constexpr bool RowsAreWhole() {
  for (const ItemRow& row : kRows) {
    if (row.menu < 0 || row.menu > row.item) return false;
    if (kRows[size_t(row.menu)].kind != ItemKind::kMenu) return false;
    if ((row.kind == ItemKind::kMenu) != (row.menu == row.item)) return false;
    const bool command = row.kind == ItemKind::kCommand;
    if (!command && (row.keys != kNoKeys || row.find != FindUse::kNone)) return false;
    if ((row.kind == ItemKind::kCheck) != (row.setting != nullptr)) return false;
    // An item goes after one of its own menu that is made before it.
    if (row.after >= 0 && (row.after >= row.item || row.after == row.menu ||
                           kRows[size_t(row.after)].menu != row.menu))
      return false;
  }
  return true;
}
static_assert(RowsAreWhole(), "a row's columns fit its kind");

}  // namespace

const int kItemCount = int(std::size(kRows));

std::span<const ItemRow> ItemRows() {
  return kRows;
}

}  // namespace zp::app
