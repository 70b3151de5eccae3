// The state of how the open find is shown: the image view, the CLUT view
// and their controls (main_image.cpp), the "VRAM" tab (main_vram.cpp) and
// the "Gallery" tab (gallery.cpp).
#pragma once

#include <QColor>
#include <QImage>
#include <memory>

#include "view/decode.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTabWidget;
class QWidget;

namespace zp::app {

class ClutView;
struct GalleryTab;
class ImageControl;
struct VramTab;

// Zoom codes, tenths of the natural size; 100 fits the image to the view.
inline constexpr int kZoomStretch = 100;

// How the open find is shown: the image view, the CLUT view and their
// controls (main_image.cpp), the "VRAM" tab (main_vram.cpp).
struct DisplayState {
  Rendered rendered;    // display and export images of the last building render
  QImage displayImage;  // wraps rendered.display
  int zoomCode = kZoomStretch;
  bool imageBuilt = false;
  bool readyToPaint = false;
  QColor background;

  QWidget* infoPage = nullptr;
  QWidget* imagePage = nullptr;
  QWidget* clutPage = nullptr;
  QTabWidget* viewTabs = nullptr;
  QLineEdit* paletteOffsetField = nullptr;
  QPushButton* minusOneButton = nullptr;
  QPushButton* plusOneButton = nullptr;
  QComboBox* bitDepthSelector = nullptr;
  QComboBox* zoomSelector = nullptr;
  QCheckBox* randomCheck = nullptr;
  QCheckBox* transparencyCheck = nullptr;
  QPushButton* genPaletteButton = nullptr;
  QScrollArea* scrollArea = nullptr;
  ImageControl* imageControl = nullptr;
  QFrame* clutPanel = nullptr;
  QLabel* clutReadout = nullptr;
  ClutView* clutView = nullptr;
  QPushButton* useClutButton = nullptr;  // "Use CLUT..." of the image toolbar
  std::shared_ptr<VramTab> vram;         // the "VRAM" tab (main_vram.cpp)
  std::shared_ptr<GalleryTab> gallery;   // the "Gallery" tab (gallery.cpp)
};

}  // namespace zp::app
