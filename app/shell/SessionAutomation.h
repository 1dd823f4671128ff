#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/session/HintController.h"
#include "app/session/SessionServices.h"
#include "automation/AutomationDispatcher.h"
#include "core/ChordName.h"
#include "core/Geometry.h"
#include "platform/Defaults.h"

namespace glintkey {

/// The running session as automation requests see it: inputs go where the
/// keyboard's and the mouse's would, a new chord goes through the recorder's
/// validation and is stored as the recorder stores it, and the snapshot is
/// read from the hint controller. Main thread only.
class SessionAutomation final : public AutomationTarget {
 public:
  struct Services {
    /// The hint controller; null until launch has finished.
    std::function<HintController*()> controller;
    /// Whether the accessibility bus is on.
    SessionGate& gate;
    /// Where a configured chord is stored: the defaults that log and show
    /// a failed write, as every other save does.
    Defaults& defaults;
    /// The label panels on screen, in global X pixels.
    std::function<std::vector<GlobalRect>()> overlayPanels = [] { return std::vector<GlobalRect>{}; };
    /// The settings window's frame in global X pixels while it shows.
    std::function<std::optional<GlobalRect>()> appWindow = [] { return std::optional<GlobalRect>{}; };
    /// Brings the settings window forward.
    std::function<void()> openWindow = [] {};
    /// The key a name stands for in the current keyboard layout ("K"), for
    /// chords configured by name; none knows no key.
    ChordName::KeyNamed keyNamed = [](std::string_view) { return std::optional<uint16_t>{}; };
  };

  explicit SessionAutomation(Services services) : services_(std::move(services)) {}

  SessionSnapshot snapshot() override;
  /// `trigger` and a `chord` equal to the trigger press the trigger chord,
  /// as the hot key does. While labels capture the keyboard, Escape,
  /// Backspace, other chords and each character of `letters` are routed as
  /// typed keys are (a character outside the alphabet is eaten), and `click`
  /// is a mouse press, which closes the labels; nothing is clicked on screen.
  /// While nothing is captured the keyboard's keys would reach the focused
  /// application, not the session, so they change nothing here.
  void press(const AutomationInput& input) override;
  void openWindow() override { services_.openWindow(); }
  /// A chord that could not be saved still serves until the program ends;
  /// the reply's error says it was not saved.
  Result<void, std::string> configure(HotKey chord) override;
  Result<HotKey, std::string> chordNamed(std::string_view name) override;

  /// "idle", "scanning", "showing" or "performing".
  static std::string phaseName(const Phase<ElementRef>& phase);

 private:
  Services services_;
};

}  // namespace glintkey
