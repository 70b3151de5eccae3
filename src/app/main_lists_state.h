// The state of the result lists and their controls, owned by main_lists.cpp
// (the filter bar above them by main_filter.cpp).
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>

#include "scan/find_filter.h"
#include "scan/result_lists.h"
#include "scan/scanner.h"

class QLabel;
class QLineEdit;
class QSplitter;
class QTabWidget;
class QTableView;

namespace zp::app {

struct FilterBar;
class ResultListModel;

// The result lists and their controls (main_lists.cpp).
struct ListsState {
  ResultLists lists;
  // What the scans saw of each container (raw or plain, size): a write into
  // one that has changed since is refused.
  std::map<std::string, ContainerSeen> scanned;
  ListId currentList = ListId::kGood;
  size_t selectedIndex = 0;  // row number - 1 of the find last opened

  QTabWidget* listTabs = nullptr;
  std::array<QTableView*, 2> listViews{};  // good, bad
  std::array<ResultListModel*, 2> listModels{};
  QLineEdit* searchField = nullptr;
  QLabel* counterLabel = nullptr;
  QSplitter* columns = nullptr;  // the left column beside the view area
  // Only the finds that pass the filter are listed, shown in the gallery,
  // saved by "Save All Images" and drawn in the VRAM tab; its controls
  // above the lists (main_filter.cpp).
  FindFilter filter;
  std::shared_ptr<FilterBar> filterBar;
};

}  // namespace zp::app
