#include "app/image_wheel_zoom.h"

#include <QComboBox>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <algorithm>
#include <array>

#include "app/main_entry_state.h"
#include "app/main_image.h"
#include "app/main_image_state.h"
#include "app/strings.h"
#include "app/widgets.h"

namespace zp::app {
namespace {

// The zoom selector's sizes but "Stretch", in tenths.
constexpr std::array<int, kZoomEntries - 1> kWheelCodes = {10, 15, 20, 25, 30, 35, 40};

// The selector entry `steps` sizes away from the size shown now.
int SteppedEntry(const DisplayState& s, const FindState& find, int steps) {
  int code = s.zoomCode;
  if (code == kZoomStretch) {
    const int w = std::max(1, int(find.entry.header.widthPixels));
    code = s.imageControl->width() * 10 / w;  // the stretched size, in tenths
    // The first step goes to the next size past it.
    int entry = steps > 0 ? int(kWheelCodes.size()) - 1 : 0;
    if (steps > 0) {
      for (int i = 0; i < int(kWheelCodes.size()); ++i)
        if (kWheelCodes[size_t(i)] > code) {
          entry = i;
          break;
        }
      return std::clamp(entry + steps - 1, 0, int(kWheelCodes.size()) - 1);
    }
    for (int i = int(kWheelCodes.size()) - 1; i >= 0; --i)
      if (kWheelCodes[size_t(i)] < code) {
        entry = i;
        break;
      }
    return std::clamp(entry + steps + 1, 0, int(kWheelCodes.size()) - 1);
  }
  int entry = 0;
  for (int i = 0; i < int(kWheelCodes.size()); ++i)
    if (kWheelCodes[size_t(i)] == code) entry = i;
  return std::clamp(entry + steps, 0, int(kWheelCodes.size()) - 1);
}

}  // namespace

void WheelZoom(DisplayState& s, const FindState& find, int steps, QPoint anchor) {
  if (!s.imageBuilt || !find.entry.decoded() || s.imageControl->width() <= 0) return;
  const int entry = SteppedEntry(s, find, steps);
  if (s.zoomCode == kWheelCodes[size_t(entry)]) return;
  QScrollBar* h = s.scrollArea->horizontalScrollBar();
  QScrollBar* v = s.scrollArea->verticalScrollBar();
  // The image point under the pointer, as a fraction of the image.
  const QPoint inControl = s.imageControl->mapFrom(s.scrollArea->viewport(), anchor);
  const double fx = double(inControl.x()) / std::max(1, s.imageControl->width());
  const double fy = double(inControl.y()) / std::max(1, s.imageControl->height());
  // The image is built: only its size on screen changes, as when the size
  // is chosen in the selector.
  s.zoomCode = kWheelCodes[size_t(entry)];
  SizeImageControl(s, find);
  // The same point of the image comes back under the pointer.
  const int x = int(fx * s.imageControl->width());
  const int y = int(fy * s.imageControl->height());
  h->setValue(x - anchor.x());
  v->setValue(y - anchor.y());
}

void InstallWheelZoom(DisplayState& s, const FindState& find) {
  auto steps = std::make_shared<int>(0);
  new EventHook(s.scrollArea->viewport(), [&s, &find, steps](QObject*, QEvent* e) {
    if (e->type() != QEvent::Wheel) return false;
    auto* wheel = static_cast<QWheelEvent*>(e);
    if (!wheel->modifiers().testFlag(Qt::ControlModifier)) return false;
    *steps += wheel->angleDelta().y();
    const int whole = *steps / 120;
    *steps -= whole * 120;
    if (whole != 0) WheelZoom(s, find, whole, wheel->position().toPoint());
    return true;
  });
}

}  // namespace zp::app
