/*
 * Keeps one floating window per display and fills it with that display's badges. `OverlayQt::show`
 * first dismisses visible panels whose display is not in the new list, then creates or reuses a
 * panel for each entry and calls `present`. That converts X pixels to Qt's device-independent
 * pixels, hands the badges to the canvas and schedules a repaint, which draws them. The backdrop,
 * asked for once per `show`, decides whether a panel relies on blended transparency or is cut to
 * its badges' shape.
 */
#include "app/overlay/OverlayQt.h"

#include <QGuiApplication>
#include <QPaintEvent>
#include <QScreen>
#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "app/look/BadgeStyle.h"
#include "app/overlay/QtGeometry.h"

#if QT_CONFIG(xcb)
#include <xcb/xcb.h>
#endif

namespace glintkey {

double screenRatioAt(const GlobalRect& bounds) {
  const QPoint corner(static_cast<int>(std::lround(bounds.x)), static_cast<int>(std::lround(bounds.y)));
  for (const QScreen* screen : QGuiApplication::screens()) {
    // Corners can be compared directly because Qt leaves a screen's top-left corner unscaled; only
    // distances from it are divided by the ratio.
    if (screen->geometry().topLeft() == corner) return screen->devicePixelRatio();
  }
  const QScreen* primary = QGuiApplication::primaryScreen();
  return primary != nullptr ? primary->devicePixelRatio() : 1.0;
}

Backdrop currentBackdrop() {
#if QT_CONFIG(xcb)
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (x11 == nullptr || x11->connection() == nullptr) return Backdrop::translucent;
  xcb_connection_t* connection = x11->connection();
  static const char kSelection[] = "_NET_WM_CM_S0";
  // The 1 asks for the atom only if it already exists, so the query creates nothing on the server.
  // The length leaves out the terminating zero.
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 1, sizeof kSelection - 1, kSelection), nullptr);
  // An atom nobody interned has no owner either.
  if (atom == nullptr || atom->atom == XCB_ATOM_NONE) {
    free(atom);
    return Backdrop::shaped;
  }
  xcb_get_selection_owner_reply_t* owner =
      xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr);
  // A failed query gives a null reply and counts as not composited. Both replies belong to the
  // caller, and `free` accepts null.
  const bool composited = owner != nullptr && owner->owner != XCB_WINDOW_NONE;
  free(owner);
  free(atom);
  return composited ? Backdrop::translucent : Backdrop::shaped;
#else
  return Backdrop::translucent;
#endif
}

Qt::WindowFlags floatingPanelFlags() {
  return Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::X11BypassWindowManagerHint |
         Qt::WindowTransparentForInput | Qt::WindowDoesNotAcceptFocus;
}

OverlayPanel::OverlayPanel(Backdrop backdrop) : QWidget(nullptr, floatingPanelFlags()), backdrop_(backdrop) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setFocusPolicy(Qt::NoFocus);
  if (backdrop_ == Backdrop::translucent) {
    // Has to be set before the native window is created, since it selects a visual with an alpha
    // channel.
    setAttribute(Qt::WA_TranslucentBackground);
  } else {
    setAttribute(Qt::WA_NoSystemBackground);
  }
}

void OverlayPanel::present(const Display& display, std::vector<Badge> badges, double ratio) {
  // The badges' element corners are X pixels from the display's corner; the
  // panel and its canvas count in device-independent pixels.
  displayBounds_ = display.bounds;
  // With a ratio of 2, a 3840 by 2160 display at x 1920 becomes 1920 by 1080, still at x 1920, and
  // a badge origin of 300,100 becomes 150,50.
  const QRect frame = Desktop::logicalDisplayRect(display.bounds, ratio);
  for (Badge& badge : badges) badge.origin = Desktop::logicalOffset(badge.origin, ratio);
  if (geometry() != frame) setGeometry(frame);
  canvas_.setBadges(std::move(badges));
  // Comes after `setBadges`, because the region is computed from the canvas's current badges. Its
  // bounds match those `paintEvent` passes, so the cut and the drawing line up.
  if (backdrop_ == Backdrop::shaped) setMask(canvas_.region(QRectF(QPointF(0, 0), frame.size())));
  update();
  if (!isVisible()) QWidget::show();
  raise();
}

void OverlayPanel::dismiss() {
  hide();
  canvas_.setBadges({});
  canvas_.forgetLabels();
}

void OverlayPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (backdrop_ == Backdrop::shaped) {
    // The shape is cut without smoothing; the pixels it keeps round the
    // corners blend into the border's colour rather than into black.
    painter.fillRect(rect(), BadgeStyle::border());
  }
  canvas_.paint(painter, QRectF(rect()));
}

OverlayQt::OverlayQt(BackdropSource backdrop, RatioSource ratio)
    : backdrop_(std::move(backdrop)), ratio_(std::move(ratio)) {}

OverlayQt::~OverlayQt() = default;

void OverlayQt::show(const std::vector<DisplayBadges>& badges, double) {
  std::unordered_set<DisplayID> named;
  for (const DisplayBadges& entry : badges) named.insert(entry.display.id);
  for (auto& [id, panel] : panels_) {
    // Runs before the return for an empty list, which is how such a list clears every label.
    if (!named.contains(id) && panel->isVisible()) panel->dismiss();
  }
  if (badges.empty()) return;

  const Backdrop backdrop = backdrop_();
  for (const DisplayBadges& entry : badges) {
    // A display seen for the first time gets a null entry here, filled just below.
    std::unique_ptr<OverlayPanel>& panel = panels_[entry.display.id];
    // A window's visual is fixed once it exists: a compositor that came or
    // went needs a new panel.
    if (panel == nullptr || panel->backdrop() != backdrop) panel = std::make_unique<OverlayPanel>(backdrop);
    // `present` replaces the panel's badges, so if two entries name one display, the later one
    // wins.
    panel->present(entry.display, entry.badges, ratio_(entry.display.bounds));
  }
}

std::vector<GlobalRect> OverlayQt::shownFrames() const {
  std::vector<GlobalRect> frames;
  for (const DisplayID id : shownDisplays()) frames.push_back(panels_.at(id)->displayBounds());
  return frames;
}

OverlayPanel* OverlayQt::panel(DisplayID display) const {
  // `find` rather than `[]`, so that asking about a display adds no null entry for the loops over
  // `panels_` to trip on.
  const auto found = panels_.find(display);
  return found == panels_.end() ? nullptr : found->second.get();
}

std::vector<DisplayID> OverlayQt::shownDisplays() const {
  std::vector<DisplayID> shown;
  for (const auto& [id, panel] : panels_) {
    if (panel->isVisible()) shown.push_back(id);
  }
  // The map has no fixed order; sorting by raw id keeps this list, and `shownFrames` built from
  // it, stable.
  std::sort(shown.begin(), shown.end(), [](DisplayID a, DisplayID b) { return a.raw() < b.raw(); });
  return shown;
}

}  // namespace glintkey
