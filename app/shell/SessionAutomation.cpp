#include "app/shell/SessionAutomation.h"

#include <variant>

#include "app/scan/ScanCommand.h"
#include "app/settings/SettingsStore.h"
#include "core/HintAction.h"
#include "core/KeyRouting.h"
#include "core/Keys.h"
#include "core/VirtualKey.h"

namespace glintkey {

namespace {

/// Stands for "no key" where a character is typed without a key to type it
/// with; no trigger can use it (trigger codes stop at 127).
constexpr uint16_t kNoKeyCode = 0xFFFF;

/// The code points of UTF-8 `text`; a malformed byte stands for itself, as
/// it can never be a label letter anyway.
std::vector<char32_t> codePoints(std::string_view text) {
  std::vector<char32_t> out;
  for (std::size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    const int length = lead < 0x80           ? 1
                       : (lead >> 5) == 0x6  ? 2
                       : (lead >> 4) == 0xE  ? 3
                       : (lead >> 3) == 0x1E ? 4
                                             : 1;
    if (length == 1 || i + length > text.size()) {
      out.push_back(lead);
      ++i;
      continue;
    }
    char32_t c = lead & (0x7F >> length);
    for (int k = 1; k < length; ++k) c = (c << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
    out.push_back(c);
    i += length;
  }
  return out;
}

HintDump hintDump(const Hint<ElementRef>& hint) {
  const Candidate<ElementRef>& c = hint.candidate;
  return HintDump{hint.label, c.pid.raw(), std::string(ScanDumps::surfaceText(c.surface)),
                  RectDump::from(c.frame)};
}

PerformDump performDump(const PerformReport& report) {
  return PerformDump{report.pid.raw(),          std::string(ScanDumps::surfaceText(report.surface)),
                     describePlan(report.plan), describeAct(report.act),
                     report.frontmostBefore,    report.frontmostAfter};
}

}  // namespace

std::string SessionAutomation::phaseName(const Phase<ElementRef>& phase) {
  struct Name {
    std::string operator()(const Phase<ElementRef>::Idle&) const { return "idle"; }
    std::string operator()(const Phase<ElementRef>::Scanning&) const { return "scanning"; }
    std::string operator()(const Phase<ElementRef>::Showing&) const { return "showing"; }
    std::string operator()(const Phase<ElementRef>::Performing&) const { return "performing"; }
    std::string operator()(const Phase<ElementRef>::Scrolling&) const { return "scrolling"; }
  };
  return std::visit(Name{}, phase.value);
}

SessionSnapshot SessionAutomation::snapshot() {
  SessionSnapshot snapshot;
  snapshot.accessibilityTrusted = services_.gate.isProcessTrusted();
  snapshot.overlayPanels.clear();
  for (const GlobalRect& panel : services_.overlayPanels())
    snapshot.overlayPanels.push_back(RectDump::from(panel));
  if (const auto window = services_.appWindow()) snapshot.appWindow = RectDump::from(*window);

  const HintController* controller = services_.controller();
  if (controller == nullptr) {
    snapshot.phase = "starting";
    return snapshot;
  }
  const Phase<ElementRef>& phase = controller->machine().phase();
  snapshot.phase = phaseName(phase);
  if (const Board<ElementRef>* board = phase.board()) {
    snapshot.typed = board->typed;
    for (const Hint<ElementRef>& hint : board->hints) snapshot.hints.push_back(hintDump(hint));
  }
  snapshot.triggerRegistered = controller->triggerRegistration() == HotKeyRegistration::registered();
  snapshot.trigger = TriggerDump::from(controller->config().trigger);
  if (const auto& stats = controller->lastScanStats()) snapshot.lastScan = ScanDumps::scanDump(*stats);
  if (const auto& perform = controller->lastPerform()) snapshot.lastPerform = performDump(*perform);
  if (!phase.isIdle()) {
    const SessionMode& mode = controller->machine().mode();
    snapshot.action = std::string(actionName(mode.action));
    snapshot.repeat = mode.repeat;
    if (const Board<ElementRef>* board = phase.board(); board && board->search)
      snapshot.search = board->search->text;
  }
  return snapshot;
}

void SessionAutomation::press(const AutomationInput& input) {
  HintController* controller = services_.controller();
  if (controller == nullptr) return;
  KeyCapture& keys = controller->keys();
  // The key capture ignores everything while it is off, as the keyboard's
  // keys then go to the focused application.
  auto typeKey = [&keys](uint16_t keyCode, Modifiers modifiers) {
    keys.handle(TapEvent::key(keyCode, modifiers, false));
  };
  using I = AutomationInput;
  if (const auto* trigger = std::get_if<I::Trigger>(&input.value)) {
    // An action this program does not know opens labels that press.
    SessionMode mode;
    if (trigger->action) mode.action = actionNamed(*trigger->action).value_or(HintAction::press);
    mode.repeat = trigger->repeat.value_or(false);
    if (trigger->search && !trigger->search->empty()) mode.search = *trigger->search;
    controller->trigger(mode);
  } else if (std::holds_alternative<I::Escape>(input.value)) {
    typeKey(VirtualKey::escape, {});
  } else if (std::holds_alternative<I::Backspace>(input.value)) {
    typeKey(VirtualKey::deleteKey, {});
  } else if (const auto* letters = std::get_if<I::Letters>(&input.value)) {
    for (const char32_t c : codePoints(letters->text)) {
      // A typed letter may end the capture (a label completed); what follows
      // then goes nowhere, as it would from the keyboard.
      if (!keys.isActive()) break;
      // Routed as the keyboard's would be now: as label letters, a search's
      // text or scroll keys.
      const TapVerdict verdict =
          KeyRouting::routeIn(keys.context, kNoKeyCode, {}, false, c, keys.trigger, keys.alphabet);
      if (const auto key = verdict.input()) keys.onKey(*key);
    }
  } else if (std::holds_alternative<I::Click>(input.value)) {
    keys.handle(TapEvent::mouseDown());
  } else if (const auto* chord = std::get_if<I::Chord>(&input.value)) {
    // The capture lets the trigger chord through to the hot key, which is
    // also the only one listening while nothing is captured.
    if (chord->hotKey() == keys.trigger) {
      controller->trigger();
    } else {
      typeKey(chord->keyCode, Modifiers{chord->modifiers});
    }
  }
}

Result<void, std::string> SessionAutomation::configure(HotKey chord) {
  HintController* controller = services_.controller();
  if (controller == nullptr) return fail(std::string("Glintkey is still starting."));
  const auto trigger = HotKey::validated(chord.keyCode, chord.modifiers);
  if (!trigger) return fail(std::string(trigger.error().message()));
  const auto saved = SettingsStore::save(services_.defaults, trigger.value());
  // The chord serves this run either way, as one recorded in the settings
  // window does; the caller learns that it will not survive a restart.
  controller->send(HintController::SessionEvent::configure(UserSettings{trigger.value()}));
  if (!saved) return fail(SettingsStore::saveFailedMessage(saved.error()));
  return ok();
}

Result<HotKey, std::string> SessionAutomation::chordNamed(std::string_view name) {
  return ChordName::parse(name, services_.keyNamed);
}

}  // namespace glintkey
