// platform/canberra/: the desktop's sound theme, played through libcanberra.
#pragma once

#include <chrono>
#include <optional>
#include <string_view>

#include "platform/Bell.h"

struct ca_context;

namespace glintkey {

/// The bell of the user's sound theme: the freedesktop sound event "bell",
/// played through libcanberra. When the theme cannot be played (no sound
/// device, no theme holding the event, no backend) the fallback bell rings
/// instead, so a beep is never silently lost. After such a failure the theme
/// is left alone for `retryAfter`: the ALSA backend writes a burst of errors
/// to stderr at every attempt on a machine without a sound card. Main thread
/// only.
class CanberraBell final : public Bell {
 public:
  /// The sound theme's event name for the bell.
  static constexpr std::string_view eventID = "bell";
  /// How long the fallback rings alone after the theme failed to play.
  static constexpr std::chrono::seconds retryAfter{60};

  /// `fallback` must outlive this bell.
  explicit CanberraBell(Bell& fallback);
  ~CanberraBell() override;
  CanberraBell(const CanberraBell&) = delete;
  CanberraBell& operator=(const CanberraBell&) = delete;

  void beep() override;

  /// Whether the last beep was played from the sound theme (false: the
  /// fallback rang).
  bool lastBeepWasThemed() const { return lastBeepWasThemed_; }

 private:
  Bell& fallback_;
  ca_context* context_ = nullptr;
  /// Creating the context failed once: the fallback rings from then on.
  bool unavailable_ = false;
  /// When the theme last failed to play.
  std::optional<std::chrono::steady_clock::time_point> failedAt_;
  bool lastBeepWasThemed_ = false;
};

}  // namespace glintkey
