#pragma once

#include <QTimer>
#include <chrono>
#include <functional>
#include <optional>
#include <string_view>

#include "app/overlay/Notice.h"
#include "app/overlay/NoticeQt.h"
#include "platform/PixelOverlay.h"

namespace glintkey {

/// The notice painted into an image, for a desktop whose surfaces over
/// everything belong to the platform layer (Wayland's layer shell): there a
/// Qt window would be laid out among the application windows. The pill is
/// the notice panel's own drawing, at the top of the display `display`
/// names, and goes after `NoticeTiming::hold` (without a fade). Main thread
/// only; needs a QApplication.
class NoticeImages final : public Notice {
 public:
  using DisplaySource = std::function<std::optional<Display>()>;
  NoticeImages(PixelOverlay& surfaces, DisplaySource display, NoticeTiming timing = {});

  void show(std::string_view message) override;
  bool isShowing() const { return hold_.isActive(); }

  /// `message`'s pill painted where it goes on `display`, at `scale`.
  static OverlayPixels paint(std::string_view message, const Display& display, int scale);

 private:
  PixelOverlay& surfaces_;
  DisplaySource display_;
  NoticeTiming timing_;
  QTimer hold_;
};

}  // namespace glintkey
