// app/session/: one session from the chord to the press: the hint controller and the services it drives.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string_view>

#include "app/keys/HotKeyCenter.h"
#include "app/keys/KeyCapture.h"
#include "app/keys/KeyboardLayout.h"
#include "app/overlay/Notice.h"
#include "app/overlay/Overlay.h"
#include "app/scan/Lanes.h"
#include "app/scan/ScanReports.h"
#include "app/scan/ScanService.h"
#include "app/session/Clipboard.h"
#include "app/session/SessionServices.h"
#include "core/HintConfig.h"
#include "core/HintMachine.h"
#include "core/HotKeyRegistration.h"
#include "core/ScanPlan.h"
#include "platform/Bell.h"
#include "platform/DesktopQueries.h"
#include "platform/HotKeys.h"
#include "platform/KeyboardCharacters.h"
#include "platform/KeyboardGrab.h"
#include "platform/Log.h"
#include "platform/Pointer.h"

namespace glintkey {

/// What the notice says when a trigger is refused because something else
/// holds the keyboard.
inline constexpr std::string_view kSecureInputMessage =
    "Labels can't open while another program holds the keyboard, such as a password prompt.";
/// What the notice says when a scan found nothing to label: a beep alone,
/// which many desktops never sound, would leave the chord looking broken.
inline constexpr std::string_view kNothingToClickMessage = "Nothing to click here.";
/// What the notice says while an area is scrolled.
inline constexpr std::string_view kScrollingMessage =
    "Scrolling: j k or \u2193 \u2191 a step \u00b7 d u half a page \u00b7 Space page \u00b7 h l sideways "
    "\u00b7 Home End \u00b7 Esc ends";
/// What the notice says when a copied element has neither text nor a name.
/// How long a repeating session lets an application show what an action
/// did before it reads the screen again.
inline constexpr std::chrono::milliseconds kRepeatSettle{250};
inline constexpr std::string_view kNothingToCopyMessage = "Nothing to copy: it has no text or name.";

/// Drives the hint machine: turns hot-key presses, captured keys, finished
/// scans and finished actions into machine events, feeds them to the machine
/// one at a time and carries out the effects it returns, in order. Created
/// once and kept for the life of the process; everything here runs on the
/// main thread, only scans and actions run elsewhere.
class HintController : public std::enable_shared_from_this<HintController> {
 public:
  using Machine = HintMachine<ElementRef>;
  using SessionEvent = Event<ElementRef>;
  using SessionEffect = Effect<ElementRef>;

  /// The platform the controller works on. Every reference must outlive the
  /// controller; `mainThread` and `actions` must also outlive every job the
  /// controller starts, since a job may finish after the controller is gone.
  struct Services {
    HotKeys& hotKeys;
    KeyboardGrab& keyboardGrab;
    KeyboardCharacters& characters;
    Overlay& overlay;
    Notice& notice;
    /// Shared with the scan jobs, which may outlive the controller.
    std::shared_ptr<ScanService> scanner;
    /// The displays, read each time labels are drawn.
    DesktopQueries& desktop;
    /// The running applications, read on the main thread when a scan starts.
    std::function<RunningApps()> runningApps;
    SessionGate& gate;
    Bell& bell;
    Log& log;
    Executor& mainThread;
    BackgroundJobs& jobs;
    ActionRunner& actions;
    /// Where a copy puts its text; none copies nothing.
    Clipboard* clipboard = nullptr;
    /// Turns the wheel in the scroll mode; none scrolls nothing.
    Pointer* pointer = nullptr;
  };

  /// Builds the components, registers `config.trigger` once and wires the
  /// callbacks, each holding the controller weakly.
  static std::shared_ptr<HintController> create(HintConfig config, Services services);

  ~HintController();
  HintController(const HintController&) = delete;
  HintController& operator=(const HintController&) = delete;

  /// Called after every applied settings change; a no-op until set.
  std::function<void()> onSettingsApplied = [] {};
  /// Called when a trigger is refused for lack of the accessibility
  /// permission; a no-op until set.
  std::function<void()> onNeedsAccessibility = [] {};

  /// The single entry of events into the machine. A call made while effects
  /// are being carried out is queued and handled after them, in call order.
  void send(SessionEvent event);
  /// Works out the gate afresh and sends `trigger(gate)`, opening a session
  /// with `mode`. Letters that follow the keyboard layout are looked up
  /// again first, so a layout switched since is followed.
  void trigger(SessionMode mode = {});
  /// Labels with `letters` from the next session on (none follows the
  /// keyboard layout); a running session keeps its labels.
  void chooseLetters(const std::optional<Alphabet>& letters);

  const HintConfig& config() const { return config_; }
  const Machine& machine() const { return machine_; }
  HotKeyCenter& hotKey() { return *hotKey_; }
  KeyCapture& keys() { return *keys_; }
  /// The keyboard layout the labels are typed on.
  const KeyboardLayout& layout() const { return layout_; }
  /// The result of the latest registration of the trigger chord.
  const HotKeyRegistration& triggerRegistration() const { return triggerRegistration_; }
  /// Stored by whoever re-registers the chord outside a settings change (the
  /// chord recorder gives it back after recording).
  void setTriggerRegistration(HotKeyRegistration registration) { triggerRegistration_ = registration; }

  /// Statistics of the last scan whose result the machine was waiting for.
  const std::optional<ScanStats>& lastScanStats() const { return lastScanStats_; }
  /// The report of the last action carried out.
  const std::optional<PerformReport>& lastPerform() const { return lastPerform_; }

 private:
  HintController(HintConfig config, Services services);
  void wire();

  void carryOut(SessionEffect effect);
  void startScan(ScanID id);
  void cancelScan();
  void captureKeys(bool on);
  void render(const std::optional<Board<ElementRef>>& board);
  void perform(const ElementRef& target, const ActionRequest& request);
  /// Tells what the session does with a label, when that is not a plain
  /// press, on the notice beside the typed letters.
  void showMode(const Board<ElementRef>& board);
  void alert(Alert alert);
  void applySettings(const UserSettings& settings);
  void readTexts(std::uint64_t id, const std::vector<ElementRef>& targets);
  void scroll(const GlobalRect& frame, std::optional<ScrollStep> step);

  void scanFinished(ScanID id, ScanReport report);
  void actionFinished(PerformReport report);

  HintConfig config_;
  Machine machine_;
  Services services_;
  KeyboardLayout layout_;
  std::unique_ptr<HotKeyCenter> hotKey_;
  std::unique_ptr<KeyCapture> keys_;
  /// Stops the most recently started scan; none after a cancel.
  std::optional<std::stop_source> scanTask_;
  std::deque<SessionEvent> pending_;
  bool draining_ = false;
  HotKeyRegistration triggerRegistration_;
  std::optional<ScanStats> lastScanStats_;
  std::optional<PerformReport> lastPerform_;
  /// What the running session copied last, shown with its mode.
  std::string copied_;
  /// Where the pointer was when the scroll mode began: it goes back there
  /// when the mode ends.
  std::optional<GlobalPoint> pointerBeforeScroll_;
};

/// How far the wheel turns for one scroll key over an area of `frame`.
struct WheelTurn {
  int dx = 0;
  int dy = 0;
  int clicks = 0;
  bool operator==(const WheelTurn&) const = default;
};
/// A step is one click; half a page and a page are as many clicks as cover
/// that much of the area at about 50 pixels a click; the top and the
/// bottom are as many as any page needs.
WheelTurn wheelTurnFor(ScrollStep step, const GlobalRect& frame);

/// The notice's words for a search: "Search “save as” · 2 matches", with the
/// action when it is not a plain press and the letters typed after Return.
std::string describeSearch(const SessionMode& mode, const std::string& text, bool typing, std::size_t matches,
                           const std::string& typed);

/// The notice's words for a session's mode, the drag's start and the letters
/// typed: "Right click · repeat · SA"; empty for a plain press with nothing
/// to add, which shows no notice.
std::string describeMode(const SessionMode& mode, const std::optional<std::string>& dragFrom,
                         const std::string& typed, const std::string& copied);

/// Readable forms used in the session log.
std::string describeDuration(ScanDuration duration);
std::string describePlan(const ActionPlan& plan);
std::string describeAct(const PerformReport::Act& act);

}  // namespace glintkey
