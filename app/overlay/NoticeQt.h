#pragma once

#include <QPropertyAnimation>
#include <QRect>
#include <QStaticText>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "app/overlay/BadgeCanvas.h"
#include "app/overlay/Notice.h"
#include "app/overlay/OverlayQt.h"

namespace glintkey {

/// A screen as the notice sees it: its whole frame, and the part not taken
/// by panels and docks.
struct NoticeScreen {
  QRect frame;
  QRect visibleFrame;

  bool operator==(const NoticeScreen&) const = default;
};

/// How long a notice stays at full opacity, and how long it then fades.
struct NoticeTiming {
  std::chrono::milliseconds hold{2500};
  std::chrono::milliseconds fade{300};
};

/// The notice's window: a yellow capsule of text that never takes focus or
/// clicks.
class NoticePanel : public QWidget {
 public:
  explicit NoticePanel(Backdrop backdrop);

  Backdrop backdrop() const { return backdrop_; }
  const QString& message() const { return message_; }
  void setMessage(const QString& message);
  /// The text plus 18 on each side and 10 above and below.
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Backdrop backdrop_;
  QString message_;
  QStaticText text_;
  ShadowImage shadow_;
  QSizeF shadowSize_;
};

/// The transient message pill, shown near the top of the screen under the
/// mouse. It stays for `Timing::hold`, then fades out over `Timing::fade`
/// and hides; a new message restarts it at full opacity. Main thread only;
/// destroy it before the QApplication.
class NoticeQt final : public Notice {
 public:
  using Timing = NoticeTiming;
  enum class Phase { hidden, shown, fading };
  using ScreenSource = std::function<std::optional<NoticeScreen>()>;

  explicit NoticeQt(Timing timing = {}, ScreenSource screens = screenUnderMouse,
                    OverlayQt::BackdropSource backdrop = currentBackdrop);
  ~NoticeQt() override;
  NoticeQt(const NoticeQt&) = delete;
  NoticeQt& operator=(const NoticeQt&) = delete;

  void show(std::string_view message) override;

  /// Takes effect from the next `show`.
  void setTiming(Timing timing) { timing_ = timing; }
  Phase phase() const;
  const NoticePanel& panel() const { return *panel_; }
  NoticePanel& panel() { return *panel_; }

  /// The notice font: the system font of 13 points, semibold.
  static const QFont& font();
  /// The screen the mouse is on, else the primary one; none without screens.
  static std::optional<NoticeScreen> screenUnderMouse();
  /// Index of the first frame holding `mouse`, else 0; none for no frames.
  static std::optional<std::size_t> screenIndexFor(QPoint mouse, std::span<const QRect> frames);
  /// Centred on the whole screen, its top 8 below the visible frame's top.
  static QRect frameFor(QSize pill, const NoticeScreen& screen);

 private:
  void cancelHiding();
  void startFade();

  Timing timing_;
  ScreenSource screens_;
  OverlayQt::BackdropSource backdropSource_;
  std::unique_ptr<NoticePanel> panel_;
  QTimer hold_;
  std::unique_ptr<QPropertyAnimation> fade_;
};

}  // namespace glintkey
