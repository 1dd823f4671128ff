/*
 * Shows a short message in a capsule near the top of a screen, holds it, then fades it out. `show`
 * works in a fixed order: stop any pending hide, pick a screen, match the panel to the current
 * backdrop, set the text, size and place the window, start the hold timer. The timer's timeout
 * starts an opacity animation, whose end hides the panel. The panel paints the message set last
 * and keeps its blurred shadow between paints. No phase is stored: `phase` reads it from the
 * window and the animation.
 */
#include "app/overlay/NoticeQt.h"

#include <QBitmap>
#include <QCursor>
#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainterPath>
#include <QScreen>
#include <cmath>

#include "app/look/BadgeStyle.h"
#include "app/overlay/BadgeCanvas.h"

namespace glintkey {
namespace {

// Space round the capsule into which its shadow can spread. With the text margin it makes up the
// padding in `sizeHint`: 4 + 14 = 18 at each side, 4 + 6 = 10 above and below, so a change here
// needs the 36 and 20 there changed too.
constexpr double kInset = 4;
constexpr QSizeF kTextMargin{14, 6};
constexpr int kGapBelowTop = 8;

QRectF capsuleRect(const QRectF& bounds) { return bounds.adjusted(kInset, kInset, -kInset, -kInset); }

QPainterPath capsule(const QRectF& bounds) {
  const QRectF r = capsuleRect(bounds);
  const double radius = r.height() / 2;
  QPainterPath shape;
  // Half a pixel inwards, the 1-wide border centred on this path fills whole pixels and stays
  // inside the capsule's rectangle. The radius now exceeds half the path's height; Qt caps it,
  // which gives fully round ends.
  shape.addRoundedRect(r.adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  return shape;
}

QSizeF measured(const QString& message) {
  const QFontMetricsF metrics(NoticeQt::font());
  return QSizeF(metrics.horizontalAdvance(message), metrics.height());
}

}  // namespace

NoticePanel::NoticePanel(Backdrop backdrop) : QWidget(nullptr, floatingPanelFlags()), backdrop_(backdrop) {
  setAttribute(Qt::WA_ShowWithoutActivating);
  setFocusPolicy(Qt::NoFocus);
  if (backdrop_ == Backdrop::translucent) {
    setAttribute(Qt::WA_TranslucentBackground);
  } else {
    setAttribute(Qt::WA_NoSystemBackground);
  }
  text_.setTextFormat(Qt::PlainText);
}

void NoticePanel::setMessage(const QString& message) {
  message_ = message;
  text_.setText(message);
  // Must be the font `paintEvent` sets, or the text is laid out again when drawn.
  text_.prepare(QTransform(), NoticeQt::font());
  updateGeometry();
  update();
}

QSize NoticePanel::sizeHint() const {
  const QSizeF text = measured(message_);
  // Rounded up so that a fractional width is not cut off: a text 100.2 wide and 19 high gives 137
  // by 39.
  return QSize(static_cast<int>(std::ceil(text.width())) + 36,
               static_cast<int>(std::ceil(text.height())) + 20);
}

void NoticePanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  if (!painter.isActive()) return;
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::TextAntialiasing);
  const QRectF bounds(rect());
  if (backdrop_ == Backdrop::shaped) painter.fillRect(bounds, BadgeStyle::border());

  const QRectF r = capsuleRect(bounds);
  const QPainterPath shape = capsule(bounds);
  // Blurring is the costly part of a paint; the capsule changes only with
  // the message.
  if (shadow_.image.isNull() || shadowSize_ != r.size() ||
      shadow_.image.devicePixelRatio() != devicePixelRatioF()) {
    // `make` wants the shape to start at 0,0, so the inset is taken off here and added back when
    // the image is drawn.
    shadow_ = ShadowSprite::make(shape.translated(-r.topLeft()), r.size(), devicePixelRatioF());
    shadowSize_ = r.size();
  }
  painter.drawImage(r.topLeft() + QPointF(shadow_.offset), shadow_.image);
  painter.fillPath(shape, BadgeStyle::fillBottom());

  QLinearGradient face(r.topLeft(), r.bottomLeft());
  face.setStops(BadgeStyle::gradient());
  painter.fillPath(shape, face);

  painter.strokePath(shape, QPen(BadgeStyle::border(), 1));

  painter.setFont(NoticeQt::font());
  painter.setPen(BadgeStyle::text());
  painter.drawStaticText(r.topLeft() + QPointF(kTextMargin.width(), kTextMargin.height()), text_);
}

NoticeQt::NoticeQt(Timing timing, ScreenSource screens, OverlayQt::BackdropSource backdrop)
    : timing_(timing), screens_(std::move(screens)), backdropSource_(std::move(backdrop)) {
  // Made at once, so `phase` and `show` can use `panel_` without a null check.
  panel_ = std::make_unique<NoticePanel>(backdropSource_());
  hold_.setSingleShot(true);
  QObject::connect(&hold_, &QTimer::timeout, [this] { startFade(); });
}

NoticeQt::~NoticeQt() { cancelHiding(); }

const QFont& NoticeQt::font() {
  static const QFont value = [] {
    QFont f = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    f.setPointSizeF(13);
    f.setWeight(QFont::DemiBold);
    return f;
  }();
  return value;
}

std::optional<std::size_t> NoticeQt::screenIndexFor(QPoint mouse, std::span<const QRect> frames) {
  if (frames.empty()) return std::nullopt;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    if (frames[i].contains(mouse)) return i;
  }
  // The mouse can lie in a gap between screens of unequal size.
  return 0;
}

std::optional<NoticeScreen> NoticeQt::screenUnderMouse() {
  // The primary screen comes first in Qt's list.
  const QList<QScreen*> screens = QGuiApplication::screens();
  std::vector<QRect> frames;
  for (const QScreen* screen : screens) frames.push_back(screen->geometry());
  const std::optional<std::size_t> index = screenIndexFor(QCursor::pos(), frames);
  if (!index) return std::nullopt;
  return NoticeScreen{screens[*index]->geometry(), screens[*index]->availableGeometry()};
}

QRect NoticeQt::frameFor(QSize pill, const NoticeScreen& screen) {
  const double midX = screen.frame.x() + screen.frame.width() / 2.0;
  const double x = BadgeCanvas::roundHalfAway(midX - pill.width() / 2.0);
  // For a screen at x 1920, 1920 wide, a pill 137 wide starts at 2880 - 68.5 = 2811.5, rounded to
  // 2812.
  return QRect(static_cast<int>(x), screen.visibleFrame.y() + kGapBelowTop, pill.width(), pill.height());
}

NoticeQt::Phase NoticeQt::phase() const {
  if (!panel_->isVisible()) return Phase::hidden;
  if (fade_ != nullptr && fade_->state() == QAbstractAnimation::Running) return Phase::fading;
  return Phase::shown;
}

void NoticeQt::cancelHiding() {
  hold_.stop();
  // A stopped animation never reports finishing, so a cancelled fade never
  // hides the notice that replaced it.
  if (fade_ != nullptr) fade_->stop();
}

void NoticeQt::show(std::string_view message) {
  cancelHiding();
  const std::optional<NoticeScreen> screen = screens_();
  if (!screen) {
    // Left up, a notice with nothing to hide it would stay for good once a
    // screen came back.
    panel_->hide();
    return;
  }

  const Backdrop backdrop = backdropSource_();
  if (panel_->backdrop() != backdrop) {
    // The animation targets the old panel; once it is dropped, `startFade` builds one for the new
    // panel.
    fade_.reset();
    panel_ = std::make_unique<NoticePanel>(backdrop);
  }
  panel_->setMessage(QString::fromUtf8(message.data(), static_cast<qsizetype>(message.size())));
  const QRect frame = frameFor(panel_->sizeHint(), *screen);
  panel_->setGeometry(frame);
  if (backdrop == Backdrop::shaped) {
    // The bitmap starts with undefined pixels, hence the fill. Pixels set to `color1` stay in the
    // window, and painting has to end before the bitmap is used as the mask.
    QBitmap bitmap(frame.size());
    bitmap.fill(Qt::color0);
    QPainter painter(&bitmap);
    painter.fillPath(capsule(QRectF(QPointF(0, 0), frame.size())), Qt::color1);
    painter.end();
    panel_->setMask(bitmap);
  }
  // A fade cut short leaves the window partly transparent.
  panel_->setWindowOpacity(1);
  if (!panel_->isVisible()) panel_->QWidget::show();
  panel_->raise();
  panel_->repaint();
  hold_.start(timing_.hold);
}

void NoticeQt::startFade() {
  if (fade_ == nullptr) {
    fade_ = std::make_unique<QPropertyAnimation>(panel_.get(), "windowOpacity");
    QObject::connect(fade_.get(), &QPropertyAnimation::finished, [this] { panel_->hide(); });
  }
  fade_->setDuration(static_cast<int>(timing_.fade.count()));
  fade_->setStartValue(1.0);
  fade_->setEndValue(0.0);
  fade_->start();
}

}  // namespace glintkey
