// The state of the open find, the Info view and its header editor, owned by
// main_entry.cpp.
#pragma once

#include <cstdint>
#include <string>

#include "view/decode.h"
#include "view/entry.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

namespace zp::app {

// The open find, the Info view and its header editor (main_entry.cpp).
struct FindState {
  Entry entry;
  std::string entrySource;  // container of the open find
  uint64_t entryOffset = 0;
  uint64_t entryByteCount = 0;
  std::string entryRowName;  // its row's Name, which names its palette file
  PaletteTable palette;

  QLabel* statusField = nullptr;  // the open find's offset
  QTableWidget* infoView = nullptr;
  QComboBox* clutSelector = nullptr;
  QLabel* clutIndexLabel = nullptr;
  // Header editor: the Info view row whose field the value field holds
  // (its number plus one; 0 for none), that row's "Block" text, and the
  // find whose header it is.
  QLineEdit* valueField = nullptr;
  QPushButton* saveChangesButton = nullptr;
  int editedRow = 0;
  std::string editedBlock;
  std::string editedSource;
  uint64_t editedOffset = 0;
};

}  // namespace zp::app
