// core/: the platform-free core (no Qt, X11 or D-Bus): values, the hint machine, labels, keys,
// configuration, setup guide, badge layout and the scan model.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "core/Alphabet.h"
#include "core/Candidate.h"
#include "core/Hashing.h"
#include "core/HintAction.h"
#include "core/Identifiers.h"
#include "core/LabelGenerator.h"
#include "core/Records.h"
#include "core/Utf8.h"

namespace glintkey {

/// What the user must be told. The driver picks the on-screen text.
enum class Alert { needsAccessibility, secureInputActive, noHints, noMatch, keyCaptureLost };

/// The case name, e.g. "noMatch".
constexpr std::string_view alertName(Alert alert) {
  switch (alert) {
    case Alert::needsAccessibility:
      return "needsAccessibility";
    case Alert::secureInputActive:
      return "secureInputActive";
    case Alert::noHints:
      return "noHints";
    case Alert::noMatch:
      return "noMatch";
    case Alert::keyCaptureLost:
      return "keyCaptureLost";
  }
  return "unknown";
}

/// The driver's verdict on whether a trigger may start a session.
struct TriggerGate {
  struct Ready {
    bool operator==(const Ready&) const = default;
  };
  struct Blocked {
    Alert alert;
    bool operator==(const Blocked&) const = default;
  };
  using Value = std::variant<Ready, Blocked>;

  Value value = Ready{};

  static TriggerGate ready() { return {Ready{}}; }
  static TriggerGate blocked(Alert alert) { return {Blocked{alert}}; }

  bool isReady() const { return std::holds_alternative<Ready>(value); }
  /// The alert to show instead of a session, for the `blocked` case.
  std::optional<Alert> blockingAlert() const {
    if (const auto* blocked = std::get_if<Blocked>(&value)) return blocked->alert;
    return std::nullopt;
  }
  bool operator==(const TriggerGate&) const = default;
};

/// The hint machine's state.
template <typename Target>
struct Phase {
  struct Idle {
    bool operator==(const Idle&) const = default;
  };
  /// A scan with this number is running.
  struct Scanning {
    ScanID id;
    bool operator==(const Scanning&) const = default;
  };
  /// Labels are on screen.
  struct Showing {
    Board<Target> board;
    bool operator==(const Showing&) const = default;
  };
  /// The action on the chosen element is being carried out.
  struct Performing {
    Target target;
    bool operator==(const Performing&) const = default;
  };
  using Value = std::variant<Idle, Scanning, Showing, Performing>;

  Value value = Idle{};

  static Phase idle() { return {Idle{}}; }
  static Phase scanning(ScanID id) { return {Scanning{id}}; }
  static Phase showing(Board<Target> board) { return {Showing{std::move(board)}}; }
  static Phase performing(Target target) { return {Performing{std::move(target)}}; }

  bool isIdle() const { return std::holds_alternative<Idle>(value); }
  /// The running scan's number while scanning.
  std::optional<ScanID> scanID() const {
    if (const auto* scanning = std::get_if<Scanning>(&value)) return scanning->id;
    return std::nullopt;
  }
  /// The board on screen while showing; null otherwise.
  const Board<Target>* board() const {
    if (const auto* showing = std::get_if<Showing>(&value)) return &showing->board;
    return nullptr;
  }
  bool operator==(const Phase&) const = default;
};

/// An input to the hint machine.
template <typename Target>
struct Event {
  /// The trigger chord was pressed (or its menu command chosen).
  struct Trigger {
    TriggerGate gate;
    /// What the session opened by this trigger starts with.
    SessionMode mode{};
    /// The letters this session labels with, when the driver has new ones
    /// (the keyboard layout they follow changed); none keeps the machine's.
    std::optional<Alphabet> letters{};
    bool operator==(const Trigger&) const = default;
  };
  /// The scan with this number finished with these candidates, in scan order.
  struct Scanned {
    ScanID id;
    std::vector<Candidate<Target>> candidates;
    bool operator==(const Scanned&) const = default;
  };
  /// A key typed while the keyboard is captured.
  struct Key {
    KeyInput input;
    bool operator==(const Key&) const = default;
  };
  struct Configure {
    UserSettings settings;
    bool operator==(const Configure&) const = default;
  };
  /// A mouse button went down while the keyboard is captured.
  struct MouseDown {
    bool operator==(const MouseDown&) const = default;
  };
  /// The action asked for by a `perform` effect has finished.
  struct Performed {
    bool operator==(const Performed&) const = default;
  };
  /// The system switched the keyboard capture off.
  struct KeyCaptureLost {
    bool operator==(const KeyCaptureLost&) const = default;
  };
  using Value = std::variant<Trigger, Scanned, Key, Configure, MouseDown, Performed, KeyCaptureLost>;

  Value value = MouseDown{};

  static Event trigger(TriggerGate gate, SessionMode mode = {}, std::optional<Alphabet> letters = std::nullopt) {
    return {Trigger{gate, mode, std::move(letters)}};
  }
  static Event scanned(ScanID id, std::vector<Candidate<Target>> candidates) {
    return {Scanned{id, std::move(candidates)}};
  }
  static Event key(KeyInput input) { return {Key{input}}; }
  static Event configure(UserSettings settings) { return {Configure{settings}}; }
  static Event mouseDown() { return {MouseDown{}}; }
  static Event performed() { return {Performed{}}; }
  static Event keyCaptureLost() { return {KeyCaptureLost{}}; }

  bool operator==(const Event&) const = default;
};

/// An output of the hint machine, carried out by the driver in list order.
template <typename Target>
struct Effect {
  /// Start a scan; send `scanned` with this number when it finishes.
  struct StartScan {
    ScanID id;
    bool operator==(const StartScan&) const = default;
  };
  /// Stop the running scan, if any; a result still arriving for it is stale.
  struct CancelScan {
    bool operator==(const CancelScan&) const = default;
  };
  /// Switch the keyboard capture on or off.
  struct CaptureKeys {
    bool on = false;
    bool operator==(const CaptureKeys&) const = default;
  };
  /// Draw the board's labels, or remove all labels when there is no board.
  struct Render {
    std::optional<Board<Target>> board;
    bool operator==(const Render&) const = default;
  };
  /// Act on the element, then send `performed`.
  struct Perform {
    Target target;
    HintAction action = HintAction::press;
    /// For a drag, which starts at `target`: where it drops.
    std::optional<GlobalPoint> dropAt;
    bool operator==(const Perform&) const = default;
  };
  struct Alert {
    glintkey::Alert alert;
    bool operator==(const Alert&) const = default;
  };
  /// Apply the settings: the trigger chord and all that derives from it.
  struct ApplySettings {
    UserSettings settings;
    bool operator==(const ApplySettings&) const = default;
  };
  using Value = std::variant<StartScan, CancelScan, CaptureKeys, Render, Perform, Alert, ApplySettings>;

  Value value = CancelScan{};

  static Effect startScan(ScanID id) { return {StartScan{id}}; }
  static Effect cancelScan() { return {CancelScan{}}; }
  static Effect captureKeys(bool on) { return {CaptureKeys{on}}; }
  /// `render(std::nullopt)` removes every label.
  static Effect render(std::optional<Board<Target>> board) { return {Render{std::move(board)}}; }
  static Effect perform(Target target, HintAction action = HintAction::press,
                        std::optional<GlobalPoint> dropAt = std::nullopt) {
    return {Perform{std::move(target), action, dropAt}};
  }
  static Effect alert(glintkey::Alert alert) { return {Alert{alert}}; }
  static Effect applySettings(UserSettings settings) { return {ApplySettings{settings}}; }

  bool operator==(const Effect&) const = default;
};

namespace hint_detail {

/// Ascending order that stays a strict weak order when a coordinate is NaN
/// (those sort last), so a malformed frame cannot break the sort.
inline bool coordinateBefore(double a, double b) {
  if (std::isnan(a)) return false;
  if (std::isnan(b)) return true;
  return a < b;
}

}  // namespace hint_detail

/// The pure state machine of a hint session. The driver feeds it one event at
/// a time and carries out the returned effects in order before the next
/// event. Copying a machine copies its whole state.
template <typename Target>
class HintMachine {
 public:
  using Effects = std::vector<Effect<Target>>;

  explicit HintMachine(Alphabet alphabet) : alphabet_(std::move(alphabet)) {}

  const Phase<Target>& phase() const { return phase_; }
  const Alphabet& alphabet() const { return alphabet_; }
  /// What the running session does with a label; the standard mode when idle.
  const SessionMode& mode() const { return mode_; }

  /// Applies one event and returns the effects in the order they must be
  /// carried out. An event without a rule in the current phase changes
  /// nothing and returns no effects. Settings that arrive during a session
  /// are held back and applied, last, by the send that returns to idle;
  /// settings that carry label letters bring them in then.
  Effects send(Event<Target> event) {
    Effects effects = std::visit(
        [&](auto& phase) -> Effects {
          if (auto* configure = std::get_if<typename Event<Target>::Configure>(&event.value)) {
            return this->configure(phase, configure->settings);
          }
          return this->handle(phase, event);
        },
        phase_.value);
    if (phase_.isIdle()) mode_ = SessionMode{};
    if (phase_.isIdle() && pending_) {
      effects.push_back(Effect<Target>::applySettings(*pending_));
      takeLetters(*pending_);
      pending_.reset();
    }
    return effects;
  }

 private:
  using E = Effect<Target>;
  using Ev = Event<Target>;
  using Idle = typename Phase<Target>::Idle;
  using Scanning = typename Phase<Target>::Scanning;
  using Showing = typename Phase<Target>::Showing;
  using Performing = typename Phase<Target>::Performing;

  Effects configure(const Idle&, const UserSettings& settings) {
    takeLetters(settings);
    return {E::applySettings(settings)};
  }
  void takeLetters(const UserSettings& settings) {
    if (settings.letters) alphabet_ = *settings.letters;
  }
  template <typename P>
  Effects configure(const P&, const UserSettings& settings) {
    pending_ = settings;  // the latest settings win
    return {};
  }

  Effects handle(Idle&, Ev& event) {
    const auto* trigger = std::get_if<typename Ev::Trigger>(&event.value);
    if (!trigger) return {};
    if (const std::optional<Alert> alert = trigger->gate.blockingAlert()) return {E::alert(*alert)};
    mode_ = trigger->mode;
    if (trigger->letters) alphabet_ = *trigger->letters;
    return startSessionScan();
  }

  Effects startSessionScan() {
    const ScanID id(++scansStarted_);
    phase_ = Phase<Target>::scanning(id);
    return {E::captureKeys(true), E::startScan(id)};
  }

  /// Tab and Return change the session's mode; true when `key` was one.
  bool changesMode(const KeyInput& key) {
    if (std::holds_alternative<KeyInput::NextAction>(key.value)) {
      mode_.action = nextSessionAction(mode_.action);
      return true;
    }
    if (std::holds_alternative<KeyInput::ToggleRepeat>(key.value)) {
      mode_.repeat = !mode_.repeat;
      return true;
    }
    return false;
  }

  Effects handle(Scanning& scanning, Ev& event) {
    if (auto* scanned = std::get_if<typename Ev::Scanned>(&event.value)) {
      if (scanned->id != scanning.id) return {};  // a cancelled or earlier scan
      if (scanned->candidates.empty()) {
        phase_ = Phase<Target>::idle();
        return {E::captureKeys(false), E::alert(Alert::noHints)};
      }
      Board<Target> board = makeBoard(std::move(scanned->candidates));
      board.mode = mode_;
      phase_ = Phase<Target>::showing(board);
      return {E::render(std::move(board))};
    }
    // The mode may be chosen before the labels are up; they show it.
    if (const auto* key = std::get_if<typename Ev::Key>(&event.value); key && changesMode(key->input))
      return {};
    if (!endsSession(event)) return {};
    phase_ = Phase<Target>::idle();
    if (std::holds_alternative<typename Ev::KeyCaptureLost>(event.value)) {
      return {E::cancelScan(), E::captureKeys(false), E::alert(Alert::keyCaptureLost)};
    }
    return {E::cancelScan(), E::captureKeys(false)};
  }

  Effects handle(Showing& showing, Ev& event) {
    if (const auto* key = std::get_if<typename Ev::Key>(&event.value)) {
      Board<Target>& board = showing.board;
      if (const auto* letter = std::get_if<KeyInput::Letter>(&key->input.value)) {
        return type(board, letter->character, letter->held);
      }
      if (std::holds_alternative<KeyInput::Backspace>(key->input.value)) {
        // With nothing typed, Backspace takes back a drag's start.
        if (board.typed.empty() && board.dragFrom) {
          board.dragFrom.reset();
          return {E::render(board)};
        }
        if (board.typed.empty()) return {};
        removeLastUtf8Character(board.typed);
        return {E::render(board)};
      }
      if (changesMode(key->input)) {
        // Another action forgets a drag's start.
        if (mode_.action != HintAction::drag) board.dragFrom.reset();
        board.mode = mode_;
        return {E::render(board)};
      }
    }
    if (!endsSession(event)) return {};
    phase_ = Phase<Target>::idle();
    if (std::holds_alternative<typename Ev::KeyCaptureLost>(event.value)) {
      return {E::render(std::nullopt), E::captureKeys(false), E::alert(Alert::keyCaptureLost)};
    }
    return {E::render(std::nullopt), E::captureKeys(false)};
  }

  Effects handle(Performing&, Ev& event) {
    if (!std::holds_alternative<typename Ev::Performed>(event.value)) return {};
    // Repeating, the screen is read again for the next label.
    if (mode_.repeat) return startSessionScan();
    phase_ = Phase<Target>::idle();
    return {};
  }

  /// A trigger, Escape, a mouse press or the loss of the capture closes a
  /// scanning or showing session.
  static bool endsSession(const Ev& event) {
    if (const auto* key = std::get_if<typename Ev::Key>(&event.value)) {
      return std::holds_alternative<KeyInput::Escape>(key->input.value);
    }
    return std::holds_alternative<typename Ev::Trigger>(event.value) ||
           std::holds_alternative<typename Ev::MouseDown>(event.value) ||
           std::holds_alternative<typename Ev::KeyCaptureLost>(event.value);
  }

  Effects type(Board<Target>& board, char32_t c, Modifiers held) {
    std::string typed = board.typed;
    if (!appendUtf8(typed, c)) return {E::alert(Alert::noMatch)};
    // One pass; two matches already rule out performing.
    const Hint<Target>* only = nullptr;
    std::size_t matches = 0;
    for (const Hint<Target>& hint : board.hints) {
      if (!std::string_view(hint.label).starts_with(typed)) continue;
      only = &hint;
      if (++matches == 2) break;
    }
    if (matches == 0) return {E::alert(Alert::noMatch)};
    if (matches == 1 && only->label == typed) return complete(board, *only, held);
    board.typed = std::move(typed);
    return {E::render(board)};
  }

  /// The label of `hint` was typed whole, with `held` on its last letter.
  Effects complete(Board<Target>& board, const Hint<Target>& hint, Modifiers held) {
    if (board.dragFrom) {
      Target from = board.dragFrom->candidate.target;
      const GlobalPoint drop = hint.candidate.hitPoint();
      phase_ = Phase<Target>::performing(from);
      return {E::render(std::nullopt), E::captureKeys(false),
              E::perform(std::move(from), HintAction::drag, drop)};
    }
    const HintAction action = actionForHeld(held, mode_.action);
    if (action == HintAction::drag) {
      // The start is picked; the labels show again for the drop point.
      board.dragFrom = hint;
      board.typed.clear();
      return {E::render(board)};
    }
    Target target = hint.candidate.target;
    phase_ = Phase<Target>::performing(target);
    return {E::render(std::nullopt), E::captureKeys(false), E::perform(std::move(target), action)};
  }

  /// Sorts top to bottom, then left to right (stable for equal corners), and
  /// pairs the sorted candidates with as many labels.
  Board<Target> makeBoard(std::vector<Candidate<Target>> candidates) const {
    std::ranges::stable_sort(candidates, [](const Candidate<Target>& a, const Candidate<Target>& b) {
      if (hint_detail::coordinateBefore(a.frame.y, b.frame.y)) return true;
      if (hint_detail::coordinateBefore(b.frame.y, a.frame.y)) return false;
      return hint_detail::coordinateBefore(a.frame.x, b.frame.x);
    });
    std::vector<std::string> labels =
        LabelGenerator::labels(static_cast<std::int64_t>(candidates.size()), alphabet_);
    Board<Target> board;
    board.hints.reserve(candidates.size());
    for (std::size_t i = 0; i < candidates.size(); ++i) {
      board.hints.push_back(Hint<Target>{std::move(labels[i]), std::move(candidates[i])});
    }
    return board;
  }

  Phase<Target> phase_;
  Alphabet alphabet_;
  SessionMode mode_;
  std::optional<UserSettings> pending_;
  std::uint64_t scansStarted_ = 0;
};

// Readable forms for logs and test failure messages. A target is printed
// only when it can be streamed itself.

inline std::ostream& operator<<(std::ostream& os, Alert alert) { return os << alertName(alert); }

inline std::ostream& operator<<(std::ostream& os, const TriggerGate& gate) {
  if (const std::optional<Alert> alert = gate.blockingAlert()) return os << "blocked(" << *alert << ")";
  return os << "ready";
}

namespace hint_detail {

template <typename Target>
void printTarget(std::ostream& os, const Target& target) {
  if constexpr (requires { os << target; }) {
    os << target;
  } else {
    os << "<target>";
  }
}

inline void printKey(std::ostream& os, const KeyInput& key) {
  if (const auto* letter = std::get_if<KeyInput::Letter>(&key.value)) {
    std::string text;
    if (appendUtf8(text, letter->character)) {
      os << "letter(" << text;
      if (!letter->held.isEmpty()) os << " held " << static_cast<int>(letter->held.rawValue);
      os << ")";
    } else {
      os << "letter(U+" << std::hex << static_cast<std::uint32_t>(letter->character) << std::dec << ")";
    }
    return;
  }
  if (std::holds_alternative<KeyInput::Backspace>(key.value)) {
    os << "backspace";
  } else if (std::holds_alternative<KeyInput::NextAction>(key.value)) {
    os << "nextAction";
  } else if (std::holds_alternative<KeyInput::ToggleRepeat>(key.value)) {
    os << "toggleRepeat";
  } else {
    os << "escape";
  }
}

}  // namespace hint_detail

template <typename Target>
std::ostream& operator<<(std::ostream& os, const Candidate<Target>& c) {
  os << "{";
  hint_detail::printTarget(os, c.target);
  return os << " pid " << c.pid.raw() << " at (" << c.frame.x << ", " << c.frame.y << ", " << c.frame.width
            << ", " << c.frame.height << ")}";
}

template <typename Target>
std::ostream& operator<<(std::ostream& os, const Board<Target>& board) {
  os << "board(typed \"" << board.typed << "\", ";
  if (board.mode != SessionMode{})
    os << actionName(board.mode.action) << (board.mode.repeat ? ", repeat" : "") << ", ";
  if (board.dragFrom) os << "drag from " << board.dragFrom->label << ", ";
  os << "[";
  const char* separator = "";
  for (const Hint<Target>& hint : board.hints) {
    os << separator << hint.label << ": ";
    hint_detail::printTarget(os, hint.candidate.target);
    separator = ", ";
  }
  return os << "])";
}

template <typename Target>
std::ostream& operator<<(std::ostream& os, const Phase<Target>& phase) {
  using P = Phase<Target>;
  if (phase.isIdle()) return os << "idle";
  if (const std::optional<ScanID> id = phase.scanID()) return os << "scanning(" << id->raw() << ")";
  if (const Board<Target>* board = phase.board()) return os << "showing(" << *board << ")";
  os << "performing(";
  hint_detail::printTarget(os, std::get<typename P::Performing>(phase.value).target);
  return os << ")";
}

template <typename Target>
std::ostream& operator<<(std::ostream& os, const Event<Target>& event) {
  using Ev = Event<Target>;
  std::visit(
      [&os](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, typename Ev::Trigger>) {
          os << "trigger(" << e.gate;
          if (e.mode != SessionMode{})
            os << ", " << actionName(e.mode.action) << (e.mode.repeat ? ", repeat" : "");
          os << ")";
        } else if constexpr (std::is_same_v<T, typename Ev::Scanned>) {
          os << "scanned(" << e.id.raw() << ", " << e.candidates.size() << " candidates)";
        } else if constexpr (std::is_same_v<T, typename Ev::Key>) {
          os << "key(";
          hint_detail::printKey(os, e.input);
          os << ")";
        } else if constexpr (std::is_same_v<T, typename Ev::Configure>) {
          os << "configure(key " << e.settings.trigger.keyCode << " modifiers "
             << static_cast<int>(e.settings.trigger.modifiers.rawValue) << ")";
        } else if constexpr (std::is_same_v<T, typename Ev::MouseDown>) {
          os << "mouseDown";
        } else if constexpr (std::is_same_v<T, typename Ev::Performed>) {
          os << "performed";
        } else {
          os << "keyCaptureLost";
        }
      },
      event.value);
  return os;
}

template <typename Target>
std::ostream& operator<<(std::ostream& os, const Effect<Target>& effect) {
  using E = Effect<Target>;
  std::visit(
      [&os](const auto& e) {
        using T = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<T, typename E::StartScan>) {
          os << "startScan(" << e.id.raw() << ")";
        } else if constexpr (std::is_same_v<T, typename E::CancelScan>) {
          os << "cancelScan";
        } else if constexpr (std::is_same_v<T, typename E::CaptureKeys>) {
          os << "captureKeys(" << (e.on ? "true" : "false") << ")";
        } else if constexpr (std::is_same_v<T, typename E::Render>) {
          os << "render(";
          if (e.board) {
            os << *e.board;
          } else {
            os << "none";
          }
          os << ")";
        } else if constexpr (std::is_same_v<T, typename E::Perform>) {
          os << "perform(";
          hint_detail::printTarget(os, e.target);
          if (e.action != HintAction::press) os << ", " << actionName(e.action);
          if (e.dropAt) os << " to (" << e.dropAt->x << ", " << e.dropAt->y << ")";
          os << ")";
        } else if constexpr (std::is_same_v<T, typename E::Alert>) {
          os << "alert(" << e.alert << ")";
        } else {
          os << "applySettings(key " << e.settings.trigger.keyCode << " modifiers "
             << static_cast<int>(e.settings.trigger.modifiers.rawValue) << ")";
        }
      },
      effect.value);
  return os;
}

}  // namespace glintkey

template <>
struct std::hash<glintkey::TriggerGate> {
  std::size_t operator()(const glintkey::TriggerGate& gate) const {
    const std::optional<glintkey::Alert> alert = gate.blockingAlert();
    return glintkey::hashAll(gate.value.index(), alert ? static_cast<int>(*alert) + 1 : 0);
  }
};
