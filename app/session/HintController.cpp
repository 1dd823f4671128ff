/*
 * Connects the session's state machine to the desktop. Key presses, the hot key, finished scans
 * and finished actions become events; the machine answers each with effects, which are carried out
 * here through the services. Slow work is handed off and reports back by posting to the main
 * thread's executor, where a weak pointer drops the result if the controller has gone. Events
 * raised while effects are being carried out wait in a queue, so the machine finishes one before
 * it sees the next. The text helpers word the log lines and notices.
 */
#include "app/session/HintController.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <span>
#include <utility>
#include <vector>

#include "app/scan/Desktop.h"
#include "core/BadgeLayout.h"
#include "core/Geometry.h"

namespace glintkey {

namespace {

// `%g` drops trailing zeros: 100.0 and 20.5 read "(100, 20.5)".
std::string describePoint(GlobalPoint p) {
  char text[64];
  std::snprintf(text, sizeof text, "(%g, %g)", p.x, p.y);
  return text;
}

}  // namespace

// Rounded to one decimal, so 12.34 ms reads "12.3 ms".
std::string describeDuration(ScanDuration duration) {
  const double ms = std::chrono::duration<double, std::milli>(duration).count();
  char text[48];
  std::snprintf(text, sizeof text, "%.1f ms", ms);
  return text;
}

// A press with a raise reads "raise, press, else click at (100, 200)"; the point is given for a
// press too, as that is where the click falls if the press fails.
std::string describePlan(const ActionPlan& plan) {
  std::string text = plan.raiseWindow ? "raise, " : "";
  text += plan.act.isPress() ? "press, else click at " : "click at ";
  return text + describePoint(plan.act.clickPoint());
}

// Tests the alternatives one by one and leaves a plain click for the end, so an alternative added
// without a test here would also read "clicked". A press with code 0 reads "pressed(0)".
std::string describeAct(const PerformReport::Act& act) {
  using A = PerformReport::Act;
  if (const auto* pressed = std::get_if<A::Pressed>(&act.value)) {
    return "pressed(" + std::to_string(pressed->axError) + ")";
  }
  if (const auto* failed = std::get_if<A::PressFailedThenClicked>(&act.value)) {
    return "pressFailedThenClicked(" + std::to_string(failed->axError) + ")";
  }
  if (const auto* pointed = std::get_if<A::Pointed>(&act.value)) {
    return "pointed(" + std::string(actionName(pointed->action)) + (pointed->sent ? ")" : ", not sent)");
  }
  if (std::holds_alternative<A::Copied>(act.value)) return "copied";
  if (std::holds_alternative<A::ApplicationGone>(act.value)) return "applicationGone";
  return "clicked";
}

namespace {

// Only ASCII letters change. The bytes of a longer UTF-8 character lie outside a to z, so such
// characters pass through whole.
std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

}  // namespace

std::string describeMode(const SessionMode& mode, const std::optional<std::string>& dragFrom,
                         const std::string& typed, const std::string& copied) {
  if (mode == SessionMode{} && !dragFrom && copied.empty()) return {};
  std::string text(actionTitle(mode.action));
  if (dragFrom) text += " from " + upperCased(*dragFrom) + ": type where it drops";
  if (mode.repeat) text += " \u00b7 repeat until Esc";
  if (!copied.empty()) text += " \u00b7 copied \u201c" + copied + "\u201d";
  if (!typed.empty()) text += " \u00b7 " + upperCased(typed);
  return text;
}

// Words the notice for a search. For a press, with "save" being typed and 3 matches, it reads:
// Search, the quoted word with a low block as its cursor, then "3 matches, Return to pick". Once
// typing has ended the cursor and the Return hint go, and the label letters typed so far are added
// in capitals.
std::string describeSearch(const SessionMode& mode, const std::string& text, bool typing, std::size_t matches,
                           const std::string& typed) {
  std::string words;
  // A press is the usual action and goes unnamed; the others are put in front.
  if (mode.action != HintAction::press) words = std::string(actionTitle(mode.action)) + " \u00b7 ";
  words += "Search \u201c" + text + (typing ? "\u2581" : "") + "\u201d";
  if (text.empty()) {
    if (typing) words += " \u00b7 type the words to look for";
  } else {
    words += " \u00b7 ";
    words += matches == 0 ? "no match" : matches == 1 ? "1 match" : std::to_string(matches) + " matches";
    if (typing && matches > 1) words += ", Return to pick";
    if (typing && matches == 1) words += ", Return presses it";
  }
  if (!typed.empty()) words += " \u00b7 " + upperCased(typed);
  return words;
}

// Turns a step into a wheel direction and a number of clicks, counting 50 pixels to a click. In an
// area 600 high, half a page is 300 / 50 = 6 clicks, and a page is 540 / 50 = 10.8, cut to 10. The
// tenth left out of a page keeps some of the old content in view.
WheelTurn wheelTurnFor(ScrollStep step, const GlobalRect& frame) {
  constexpr double kPixelsPerClick = 50;
  const auto clicksFor = [](double pixels) {
    // At least one click, so that a step in a low area still moves: half of 40 pixels would
    // otherwise come to 0.
    return std::max(1, static_cast<int>(pixels / kPixelsPerClick));
  };
  // A negative or NaN height fails the comparison and counts as 0, which keeps the conversion to
  // int below well defined for them.
  const double height = frame.height > 0 ? frame.height : 0;
  switch (step) {
    case ScrollStep::lineDown:
      return {0, 1, 1};
    case ScrollStep::lineUp:
      return {0, -1, 1};
    case ScrollStep::halfPageDown:
      return {0, 1, clicksFor(height / 2)};
    case ScrollStep::halfPageUp:
      return {0, -1, clicksFor(height / 2)};
    case ScrollStep::pageDown:
      return {0, 1, clicksFor(height * 0.9)};
    case ScrollStep::pageUp:
      return {0, -1, clicksFor(height * 0.9)};
    case ScrollStep::left:
      return {-1, 0, 1};
    case ScrollStep::right:
      return {1, 0, 1};
    case ScrollStep::top:
      // The frame tells the height of the visible area, not the length of its content, so the way
      // to either end is a large fixed count instead of a computed one.
      return {0, -1, 1000};
    case ScrollStep::bottom:
      return {0, 1, 1000};
  }
  return {};
}

// Made in two steps because `weak_from_this` yields nothing until a shared pointer owns the
// object; the callbacks therefore cannot be set in the constructor.
std::shared_ptr<HintController> HintController::create(HintConfig config, Services services) {
  std::shared_ptr<HintController> controller(new HintController(std::move(config), std::move(services)));
  controller->wire();
  return controller;
}

HintController::HintController(HintConfig config, Services services)
    : config_(std::move(config)),
      machine_(config_.alphabet),
      services_(std::move(services)),
      layout_(services_.characters),
      hotKey_(std::make_unique<HotKeyCenter>(services_.hotKeys)),
      keys_(nullptr) {
  // Chosen letters hold while the layout types them; else the layout's own.
  config_.alphabet = layout_.lettersFor(config_.chosenLetters);
  // The machine is built again because the letters are known only after the layout has been asked.
  // It and the key capture must hold the same alphabet, or keys would be let through that no label
  // uses.
  machine_ = Machine(config_.alphabet);
  keys_ = std::make_unique<KeyCapture>(config_.trigger, config_.alphabet, layout_, services_.keyboardGrab);
  triggerRegistration_ = hotKey_->registerHotKey(config_.trigger);
}

// Asks the scan to stop but does not wait for it. The job shares ownership of the scanner and
// holds only a weak pointer to the controller, so it can end later without harm to either.
HintController::~HintController() {
  // A scan still running has no one left to report to.
  if (scanTask_) scanTask_->request_stop();
}

// The callbacks are stored in objects the controller owns. A shared pointer in them would make a
// cycle that keeps the controller alive for good; the weak one is locked for each call, which also
// holds the controller until that call returns.
void HintController::wire() {
  std::weak_ptr<HintController> weak = weak_from_this();
  keys_->onKey = [weak](KeyInput key) {
    if (auto self = weak.lock()) self->send(SessionEvent::key(key));
  };
  // What the machine would say for a letter that matches no label.
  keys_->onUnusedCharacter = [weak] {
    if (auto self = weak.lock()) self->services_.bell.beep();
  };
  keys_->onMouseDown = [weak] {
    if (auto self = weak.lock()) self->send(SessionEvent::mouseDown());
  };
  keys_->onLost = [weak] {
    if (auto self = weak.lock()) self->send(SessionEvent::keyCaptureLost());
  };
  hotKey_->onPress = [weak] {
    if (auto self = weak.lock()) self->trigger();
  };
}

// A blocked trigger is sent to the machine as well, which decides what comes of it. Accessibility
// is tested first, so when both conditions hold only that alert is passed on.
void HintController::trigger(SessionMode mode) {
  TriggerGate gate = TriggerGate::ready();
  if (!services_.gate.isProcessTrusted()) {
    gate = TriggerGate::blocked(Alert::needsAccessibility);
  } else if (services_.gate.isSecureInputActive()) {
    gate = TriggerGate::blocked(Alert::secureInputActive);
  }
  // Only a trigger that starts a session brings letters in.
  std::optional<Alphabet> letters;
  // The layout is asked again at each start, so the letters follow what it can type now. During a
  // session they stay as they are, since the labels on screen were made from them.
  if (gate.isReady() && machine_.phase().isIdle()) {
    Alphabet current = layout_.lettersFor(config_.chosenLetters);
    if (current != machine_.alphabet()) letters = std::move(current);
  }
  // Copied to the key capture and the configuration before the event takes the letters by move, so
  // all three agree when the first key arrives.
  if (letters) {
    keys_->alphabet = *letters;
    config_.alphabet = *letters;
  }
  send(SessionEvent::trigger(gate, mode, std::move(letters)));
}

// Two forms of the choice are used: the configuration remembers what was asked for, so that a
// later trigger can test it against the layout again, while the settings carry the letters the
// layout gives for it now.
void HintController::chooseLetters(const std::optional<Alphabet>& letters) {
  config_.chosenLetters = letters;
  UserSettings settings = config_.settings();
  settings.letters = layout_.lettersFor(letters);
  send(SessionEvent::configure(settings));
}

// Carrying out an effect can raise another event. Such a nested call only queues it and returns,
// and the outer loop takes it up after the current event's remaining effects. If keys cannot be
// captured, for instance, the loss is handled after the rest of the effects that asked for the
// capture. There is no lock, so calls must come from one thread.
void HintController::send(SessionEvent event) {
  pending_.push_back(std::move(event));
  if (draining_) return;
  draining_ = true;
  while (!pending_.empty()) {
    SessionEvent next = std::move(pending_.front());
    pending_.pop_front();
    for (SessionEffect& effect : machine_.send(std::move(next))) carryOut(std::move(effect));
    // Refreshed after each event, so that the next key is judged by the state the machine has now
    // reached.
    keys_->context = machine_.keyContext();
  }
  draining_ = false;
}

void HintController::carryOut(SessionEffect effect) {
  using E = SessionEffect;
  // The last branch takes whatever is not named above it. A new effect without a `settings` member
  // therefore fails to compile instead of being passed over.
  std::visit(
      [this](auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, typename E::StartScan>) {
          startScan(e.id);
        } else if constexpr (std::is_same_v<T, typename E::CancelScan>) {
          cancelScan();
        } else if constexpr (std::is_same_v<T, typename E::CaptureKeys>) {
          captureKeys(e.on);
        } else if constexpr (std::is_same_v<T, typename E::Render>) {
          render(e.board);
        } else if constexpr (std::is_same_v<T, typename E::Perform>) {
          // The mode is read after the machine has handled the event, and only a repeating session
          // asks for time to settle, because another scan is to follow the action.
          perform(e.target, ActionRequest{.action = e.action,
                                          .dropAt = e.dropAt,
                                          .settle = machine_.mode().repeat ? kRepeatSettle
                                                                           : std::chrono::milliseconds(0)});
        } else if constexpr (std::is_same_v<T, typename E::Alert>) {
          alert(e.alert);
        } else if constexpr (std::is_same_v<T, typename E::ReadTexts>) {
          readTexts(e.id, e.targets);
        } else if constexpr (std::is_same_v<T, typename E::Scroll>) {
          scroll(e.frame, e.step);
        } else {
          applySettings(e.settings);
        }
      },
      effect.value);
}

void HintController::startScan(ScanID id) {
  // The scan starts before the running applications are asked: reads that
  // need nothing from them run meanwhile.
  services_.scanner->startAhead();
  RunningApps running = services_.runningApps();
  // The previous job, if any, is left to finish; its result carries an older
  // number and the machine drops it.
  std::stop_source source;
  // Copies of a stop source share one state, so a request made through `scanTask_` reaches the
  // token handed to the job below.
  scanTask_ = source;
  std::weak_ptr<HintController> weak = weak_from_this();
  // Captured by reference in the job, so the executor must outlive every scan started here; the
  // scanner is shared instead.
  Executor& mainThread = services_.mainThread;
  std::shared_ptr<ScanService> scanner = services_.scanner;
  services_.jobs.start(
      [weak, &mainThread, scanner, id, running = std::move(running)](std::stop_token stop) {
        ScanReport report = scanner->scan(running, stop);
        // The report travels back with its scan's number. The lambda is mutable so that the
        // candidates can be moved on rather than copied.
        mainThread.post([weak, id, report = std::move(report)]() mutable {
          if (auto self = weak.lock()) self->scanFinished(id, std::move(report));
        });
      },
      source.get_token());
}

// Returns at once, without waiting for the reads. The stopped scan still delivers a report, which
// `scanFinished` receives under its old number. A second call finds no task and does nothing.
void HintController::cancelScan() {
  if (!scanTask_) return;
  scanTask_->request_stop();
  scanTask_.reset();
}

// Letting go of the keys also ends scrolling, so the pointer is first put back where it was. The
// saved place is then cleared, so a later release does not move the pointer again.
void HintController::captureKeys(bool on) {
  if (!on && pointerBeforeScroll_) {
    if (services_.pointer != nullptr) services_.pointer->warp(*pointerBeforeScroll_);
    pointerBeforeScroll_.reset();
  }
  // Called while effects are being carried out, so this event is queued and the machine learns of
  // the failure after the current one.
  if (!keys_->setActive(on)) send(SessionEvent::keyCaptureLost());
}

// The number goes out with the request and comes back with the texts, so that the machine can tell
// which request they answer.
void HintController::readTexts(std::uint64_t id, const std::vector<ElementRef>& targets) {
  std::weak_ptr<HintController> weak = weak_from_this();
  Executor& mainThread = services_.mainThread;
  services_.actions.readTexts(targets, [weak, &mainThread, id](std::vector<std::string> texts) {
    mainThread.post([weak, id, texts = std::move(texts)]() mutable {
      if (auto self = weak.lock()) self->send(SessionEvent::textsRead(id, std::move(texts)));
    });
  });
}

// Without a step, an area has just been picked: the pointer's place is saved unless one is held
// already, so choosing a second area does not replace the original spot. With a step, the wheel is
// turned over the middle of the area, and a bell tells when there is no pointer or it could not
// send the turn.
void HintController::scroll(const GlobalRect& frame, std::optional<ScrollStep> step) {
  Pointer* pointer = services_.pointer;
  if (!step) {
    // The area is picked: the pointer goes back where it was at the end.
    if (pointer != nullptr && !pointerBeforeScroll_) pointerBeforeScroll_ = pointer->location();
    services_.notice.show(kScrollingMessage);
    return;
  }
  const WheelTurn turn = wheelTurnFor(*step, frame);
  if (pointer == nullptr || !pointer->scroll(frame.center(), turn.dx, turn.dy, turn.clicks))
    services_.bell.beep();
}

// The displays are asked for on every call, so the badges are laid out for the present
// arrangement. Without a board the overlay is still called, with an empty list. Sizes come from
// the overlay itself, so the layout reckons with the badges as they will be drawn.
void HintController::render(const std::optional<Board<ElementRef>>& board) {
  const std::vector<Display> displays = Desktop::displays(services_.desktop);
  std::vector<DisplayBadges> badges;
  if (board) {
    Overlay& overlay = services_.overlay;
    const BadgeSizer sizeOf = [&overlay](std::string_view text) { return overlay.badgeSize(text); };
    badges = BadgeLayout::layout(*board, std::span<const Display>(displays), sizeOf);
  }
  const std::optional<Display> primary = Displays::primary(displays);
  services_.overlay.show(badges, primary ? primary->bounds.height : 0.0);
  if (board) showMode(*board);
}

void HintController::showMode(const Board<ElementRef>& board) {
  // A search has a notice of its own, which replaces the mode's; the hints left on the board are
  // its matches.
  if (board.search) {
    services_.notice.show(describeSearch(board.mode, board.search->text, board.search->typing,
                                         board.hints.size(), board.typed));
    return;
  }
  const std::optional<std::string> dragFrom =
      board.dragFrom ? std::optional<std::string>(board.dragFrom->label) : std::nullopt;
  const std::string text = describeMode(board.mode, dragFrom, board.typed, copied_);
  // An empty text leaves the notice alone instead of showing a blank one.
  if (!text.empty()) services_.notice.show(text);
}

// The request is answered through a callback that may come on another thread; the report is posted
// back, and the session moves on only in `actionFinished`.
void HintController::perform(const ElementRef& target, const ActionRequest& request) {
  std::weak_ptr<HintController> weak = weak_from_this();
  Executor& mainThread = services_.mainThread;
  services_.actions.act(target, request, [weak, &mainThread](PerformReport report) {
    mainThread.post([weak, report = std::move(report)]() mutable {
      if (auto self = weak.lock()) self->actionFinished(std::move(report));
    });
  });
}

// Each alert is logged before it is shown. Missing accessibility goes to `onNeedsAccessibility`
// without a sound, two others beep with a message, and the last two only beep.
void HintController::alert(Alert a) {
  services_.log.write(LogLevel::defaultLevel, "alert " + std::string(alertName(a)));
  switch (a) {
    case Alert::needsAccessibility:
      onNeedsAccessibility();
      return;
    case Alert::secureInputActive:
      services_.bell.beep();
      services_.notice.show(kSecureInputMessage);
      return;
    case Alert::noHints:
      services_.bell.beep();
      services_.notice.show(kNothingToClickMessage);
      return;
    case Alert::noMatch:
    case Alert::keyCaptureLost:
      services_.bell.beep();
      return;
  }
}

void HintController::applySettings(const UserSettings& settings) {
  // One hot-key centre owns the handler and the chord; registering through it
  // replaces the old chord.
  triggerRegistration_ = hotKey_->registerHotKey(settings.trigger);
  keys_->trigger = settings.trigger;
  // Settings without letters leave the key capture's alphabet as it is.
  if (settings.letters) keys_->alphabet = *settings.letters;
  // Stored before the callback below, so that whoever it tells can read the new configuration.
  config_ = config_.applying(settings);
  onSettingsApplied();
}

// Every scan that ends is logged, a cancelled or outdated one too, and its candidates are sent on
// under its own number for the machine to accept or drop.
void HintController::scanFinished(ScanID id, ScanReport report) {
  const ScanStats& stats = report.stats;
  long nodes = 0;
  for (const AppScanStats& app : stats.apps) nodes += app.nodesRead;
  char text[256];
  std::snprintf(text, sizeof text, "scan %llu: %ld hints from %ld apps, %ld nodes, %s",
                static_cast<unsigned long long>(id.raw()), static_cast<long>(stats.candidates),
                static_cast<long>(stats.apps.size()), nodes, describeDuration(stats.duration).c_str());
  services_.log.write(LogLevel::info, text);
  // Tested before the event is sent, since handling it may move the machine out of the scanning
  // phase. A late scan thus does not replace the figures of the current one.
  if (machine_.phase().scanID() == id) lastScanStats_ = stats;
  send(SessionEvent::scanned(id, std::move(report.candidates), report.frontWindow));
}

// Logs the plan next to what was really done, then deals with copied text, and only after that
// tells the machine that the action is over.
void HintController::actionFinished(PerformReport report) {
  lastPerform_ = report;
  const std::string plan = describePlan(report.plan);
  const std::string act = describeAct(report.act);
  char text[512];
  std::snprintf(text, sizeof text, "perform pid %d: %s, %s", static_cast<int>(report.pid.raw()), plan.c_str(),
                act.c_str());
  services_.log.write(LogLevel::info, text);
  if (report.copied) {
    // An element with neither text nor name leaves the clipboard's content in place; the notice
    // then says there was nothing to copy.
    if (services_.clipboard != nullptr && !report.copied->empty())
      services_.clipboard->setText(*report.copied);
    // Set before the machine hears of the action, because the board drawn next in a repeating
    // session names the copied text in its notice.
    copied_ = *report.copied;
    services_.notice.show(copied_.empty() ? std::string(kNothingToCopyMessage)
                                          : "Copied \u201c" + copied_ + "\u201d");
  }
  // A gone application, or an action the pointer could not send, did
  // nothing: say so, as for a letter that matches nothing.
  const auto* pointed = std::get_if<PerformReport::Act::Pointed>(&report.act.value);
  if (std::holds_alternative<PerformReport::Act::ApplicationGone>(report.act.value) ||
      (pointed != nullptr && !pointed->sent))
    services_.bell.beep();
  send(SessionEvent::performed());
  // Kept while a repeating session goes on and dropped once it is over, so the next session does
  // not begin by naming an old copy.
  if (machine_.phase().isIdle()) copied_.clear();
}

}  // namespace glintkey
