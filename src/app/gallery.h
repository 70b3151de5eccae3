// The "Gallery" tab: the finds of the current list, as the filter leaves
// it, as thumbnails in a grid with their name and size in pixels under
// each. Only the thumbnails in view are drawn, one after the other on a
// worker thread, through each find's first CLUT, and kept in a cache of at
// most kGalleryCacheBytes. A click selects the find's row and opens it (a
// double click also shows the "Image" tab); the selection of the list is
// shown in the gallery and follows it. Ctrl+wheel steps the thumbnail size
// through 64, 128 and 256 pixels.
#pragma once

#include <QRect>
#include <cstddef>

class QAbstractScrollArea;
class QWidget;

namespace zp::app {

struct DisplayState;
struct MainState;

inline constexpr size_t kGalleryCacheBytes = size_t{128} << 20;
inline constexpr int kGallerySides[] = {64, 128, 256};

void InstallGallery(MainState& s);

// What the gallery shows and holds, for tests and benchmarks.
struct GalleryFacts {
  int firstShown = -1;  // the first and last list rows (view rows) in view
  int lastShown = -1;
  size_t rendered = 0;  // thumbnails drawn by the worker since the start
  size_t cached = 0;    // thumbnails in the cache
  size_t cacheBytes = 0;
  size_t cacheBudget = 0;
  int side = 0;      // thumbnail size in pixels
  bool idle = true;  // no thumbnail in view is waiting to be drawn
};
GalleryFacts GalleryNow(const DisplayState& s);
QWidget* GalleryPage(const DisplayState& s);
QAbstractScrollArea* GalleryView(const DisplayState& s);
// The cell of a view row of the current list, in the viewport's
// coordinates (empty when the row is out of range).
QRect GalleryCellRect(const DisplayState& s, int viewRow);
// The view row under a point of the viewport, or -1.
int GalleryRowAt(const DisplayState& s, QPoint p);
void SetGalleryCacheBudget(DisplayState& s, size_t bytes);
// Steps the thumbnail size (+1 larger, -1 smaller), keeping the find under
// `anchor` (viewport coordinates) in view.
void StepGallerySide(DisplayState& s, int step, QPoint anchor);

}  // namespace zp::app
