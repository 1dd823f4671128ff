// app/press/: pressing a chosen element: raise its window, press or click it, and report what happened.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <thread>

#include "app/scan/ScanReports.h"
#include "app/session/SessionServices.h"
#include "core/ActionPlan.h"
#include "core/ClickPolicy.h"
#include "core/ElementReader.h"
#include "core/Geometry.h"
#include "core/Identifiers.h"
#include "core/Records.h"
#include "platform/Accessibility.h"
#include "platform/Pointer.h"

namespace glintkey {

class AppProbe;

/// One element a probe kept from a scan, as acting on it needs it.
struct ActionSlot {
  AXElement element;
  /// The accessible window the element was found under; none for the menu
  /// bar, status items and the dock.
  std::optional<AXElement> window;
  Surface surface;
  /// Where a synthesized click lands: the centre of the visible frame.
  GlobalPoint hitPoint;
  ElementContent content = ElementContent::native;
  bool operator==(const ActionSlot&) const = default;
};

/// Whose element the action is on. Only another process's application is made
/// frontmost: on the own-process lane the element is one of our own windows.
enum class ActingLane { ownProcess, otherProcess };

/// The waits of an action, on a monotonic clock. Tests replace `now` and
/// `sleep` to see every wait without taking it.
struct ActionClock {
  std::function<std::chrono::steady_clock::time_point()> now = [] {
    return std::chrono::steady_clock::now();
  };
  std::function<void(std::chrono::nanoseconds)> sleep = [](std::chrono::nanoseconds d) {
    std::this_thread::sleep_for(d);
  };

  /// The real clock and real sleeps (as a default-made clock).
  static ActionClock system();
};

/// How an action is carried out.
struct ActionOptions {
  ClickPolicy policy = ClickPolicy::pressWhenAdvertised;
  /// The longest wait for a raised application to become frontmost before a
  /// synthesized click; zero reads nothing.
  std::chrono::nanoseconds frontmostWait = std::chrono::milliseconds(150);
  /// How long the pointer stays at the click point before it is put back.
  /// Some toolkits read the pointer position after the release arrives and
  /// miss the click when it has already moved away: a Qt 6 button missed
  /// every click put back at once and some put back after 1-2 ms
  /// (bench/ClickRestoreBench.cpp).
  std::chrono::nanoseconds restorePause = std::chrono::milliseconds(30);
};

/// What acting on a probe's slot needs beside the probe's own data: the
/// pointer it clicks with, how long the pointer stays at the click point, and
/// the clock.
struct ActionTools {
  Pointer& pointer;
  std::chrono::nanoseconds restorePause = ActionOptions{}.restorePause;
  ActionClock clock = ActionClock::system();
};

/// The pause between a frontmost read that did not say yes and the next one.
inline constexpr std::chrono::microseconds kFrontmostPollInterval{10'000};

/// The application's answer to "are you frontmost?"; none when it does not
/// read as a boolean.
std::optional<bool> readFrontmost(Accessibility& ax, const AXElement& application);
/// Activates the window's application (never our own: `lane`) and brings
/// the window forward. The answers are not looked at: a window that cannot
/// be raised is still clicked.
void raiseWindowOf(Accessibility& ax, const AXElement& application, const AXElement& window, ActingLane lane);
/// Gives a raised application up to `wait` to come to the front, so that a
/// click lands in a window that takes it.
void waitForFrontmost(Accessibility& ax, const AXElement& application, std::chrono::nanoseconds wait,
                      const ActionClock& clock);

/// Whether the application has left since its labels were made: its own
/// element no longer exists on the bus. A click then would land on whatever
/// lies at that spot now.
bool applicationIsGone(Accessibility& ax, const AXElement& application);

/// Acts on one kept element of the application `pid` (whose application
/// element is `application`): raises its window when the plan asks for it,
/// presses it through the accessibility interface or clicks it with the
/// pointer, and falls back to the click when a press fails. Blocks the
/// calling lane for the frontmost wait and the restore pause.
PerformReport performAction(PID pid, const AXElement& application, const ActionSlot& slot, ActingLane lane,
                            const ActionOptions& options, Accessibility& ax, Pointer& pointer,
                            const ActionClock& clock);

/// Acts on slot `slot` of `probe`, one the probe handed out: raises its
/// window when needed, presses or clicks it (with `tools`' pointer) as the
/// probe's configuration asks. Runs on the probe's lane, with that lane's
/// accessibility context.
PerformReport performOnSlot(const AppProbe& probe, int slot, Accessibility& accessibility,
                            const ActionTools& tools);

/// Runs each action on the lane of the probe that found its element, with that
/// lane's accessibility context, and clicks with one shared pointer.
class LaneActionRunner final : public ActionRunner {
 public:
  /// `pointer` must outlive every action started here.
  explicit LaneActionRunner(Pointer& pointer,
                            std::chrono::nanoseconds restorePause = ActionOptions{}.restorePause)
      : pointer_(pointer), restorePause_(restorePause) {}

  void perform(const ElementRef& target, std::function<void(PerformReport)> done) override;

 private:
  Pointer& pointer_;
  std::chrono::nanoseconds restorePause_;
};

}  // namespace glintkey
