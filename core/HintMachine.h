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
#include "core/TextFold.h"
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
  /// An area was picked for scrolling: the scroll keys move it until Escape,
  /// and the keyboard stays captured meanwhile.
  struct Scrolling {
    Target target;
    /// The area's visible frame, where the wheel turns.
    GlobalRect frame;
    bool operator==(const Scrolling&) const = default;
  };
  using Value = std::variant<Idle, Scanning, Showing, Performing, Scrolling>;

  Value value = Idle{};

  static Phase idle() { return {Idle{}}; }
  static Phase scanning(ScanID id) { return {Scanning{id}}; }
  static Phase showing(Board<Target> board) { return {Showing{std::move(board)}}; }
  static Phase performing(Target target) { return {Performing{std::move(target)}}; }
  static Phase scrolling(Target target, GlobalRect frame) { return {Scrolling{std::move(target), frame}}; }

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
  /// The area being scrolled; null otherwise.
  const Scrolling* scrolled() const { return std::get_if<Scrolling>(&value); }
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
    /// The frontmost window, when the scan knows it: a single scrollable
    /// area there is scrolled without a label.
    std::optional<WindowID> frontWindow{};
    bool operator==(const Scanned&) const = default;
  };
  /// The words of the elements a `readTexts` effect asked for, one string
  /// per element in its order (name, description and text together).
  struct TextsRead {
    std::uint64_t id = 0;
    std::vector<std::string> texts;
    bool operator==(const TextsRead&) const = default;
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
  using Value =
      std::variant<Trigger, Scanned, Key, Configure, MouseDown, Performed, KeyCaptureLost, TextsRead>;

  Value value = MouseDown{};

  static Event trigger(TriggerGate gate, SessionMode mode = {}, std::optional<Alphabet> letters = std::nullopt) {
    return {Trigger{gate, mode, std::move(letters)}};
  }
  static Event scanned(ScanID id, std::vector<Candidate<Target>> candidates,
                       std::optional<WindowID> frontWindow = std::nullopt) {
    return {Scanned{id, std::move(candidates), frontWindow}};
  }
  static Event textsRead(std::uint64_t id, std::vector<std::string> texts) {
    return {TextsRead{id, std::move(texts)}};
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
  /// Read the words (name, description, text) of these elements and send
  /// `textsRead` with this number and one string per element, in order.
  struct ReadTexts {
    std::uint64_t id = 0;
    std::vector<Target> targets;
    bool operator==(const ReadTexts&) const = default;
  };
  /// Turn the wheel over the area at its visible centre by `step`; without a
  /// step the area was just picked and the scroll keys are now live.
  struct Scroll {
    Target target;
    GlobalRect frame;
    std::optional<ScrollStep> step;
    bool operator==(const Scroll&) const = default;
  };
  using Value = std::variant<StartScan, CancelScan, CaptureKeys, Render, Perform, Alert, ApplySettings,
                             ReadTexts, Scroll>;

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
  static Effect readTexts(std::uint64_t id, std::vector<Target> targets) {
    return {ReadTexts{id, std::move(targets)}};
  }
  static Effect scroll(Target target, GlobalRect frame, std::optional<ScrollStep> step = std::nullopt) {
    return {Scroll{std::move(target), frame, step}};
  }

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
  /// How keys are to be routed now: as label letters, as a search's text
  /// while it is typed, or as scroll keys while an area is scrolled.
  KeyContext keyContext() const {
    if (phase_.scrolled() != nullptr) return KeyContext::scrolling;
    if (const Board<Target>* board = phase_.board(); board && board->search && board->search->typing) {
      return KeyContext::searchText;
    }
    return KeyContext::labels;
  }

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
  using Scrolling = typename Phase<Target>::Scrolling;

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
    candidates_.clear();
    texts_.reset();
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
      candidates_ = std::move(scanned->candidates);
      frontWindow_ = scanned->frontWindow;
      Board<Target> board = boardForMode();
      if (board.hints.empty()) {
        phase_ = Phase<Target>::idle();
        return {E::captureKeys(false), E::alert(Alert::noHints)};
      }
      return present(std::move(board));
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
    Board<Target>& board = showing.board;
    if (const auto* read = std::get_if<typename Ev::TextsRead>(&event.value)) return textsRead(board, *read);
    if (const auto* key = std::get_if<typename Ev::Key>(&event.value)) {
      const KeyInput& input = key->input;
      // Escape first leaves a search, back to every label.
      if (std::holds_alternative<KeyInput::Escape>(input.value) && board.search) {
        leaveSearch(board);
        return {E::render(board)};
      }
      if (board.search && board.search->typing) {
        if (std::optional<Effects> effects = editSearch(board, input)) return std::move(*effects);
      }
      if (std::holds_alternative<KeyInput::StartSearch>(input.value)) {
        if (board.dragFrom || mode_.action == HintAction::scroll) return {};
        if (board.search) {
          // After Return took several matches, `/` edits the text again.
          board.search->typing = true;
          board.typed.clear();
          return {E::render(board)};
        }
        return startSearch(board, "", false);
      }
      if (const auto* letter = std::get_if<KeyInput::Letter>(&input.value)) {
        return type(board, letter->character, letter->held);
      }
      if (std::holds_alternative<KeyInput::Backspace>(input.value)) {
        // With nothing typed, Backspace takes back a drag's start, or goes
        // back to a search's text.
        if (board.typed.empty() && board.dragFrom) {
          board.dragFrom.reset();
          return {E::render(board)};
        }
        if (board.typed.empty() && board.search) {
          board.search->typing = true;
          return {E::render(board)};
        }
        if (board.typed.empty()) return {};
        removeLastUtf8Character(board.typed);
        return {E::render(board)};
      }
      const bool wasScrolling = mode_.action == HintAction::scroll;
      if (changesMode(input)) {
        // The scroll mode labels other elements: the board is made afresh.
        if (wasScrolling != (mode_.action == HintAction::scroll)) return present(boardForMode());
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

  Effects handle(Scrolling& scrolling, Ev& event) {
    if (const auto* key = std::get_if<typename Ev::Key>(&event.value)) {
      if (const auto* scroll = std::get_if<KeyInput::Scroll>(&key->input.value)) {
        return {E::scroll(scrolling.target, scrolling.frame, scroll->step)};
      }
    }
    if (!endsSession(event)) return {};
    phase_ = Phase<Target>::idle();
    if (std::holds_alternative<typename Ev::KeyCaptureLost>(event.value)) {
      return {E::captureKeys(false), E::alert(Alert::keyCaptureLost)};
    }
    return {E::captureKeys(false)};
  }

  /// The board of the last scan's candidates for the session's action: the
  /// scrollable areas in the scroll mode, everything else otherwise.
  Board<Target> boardForMode() const {
    const bool scrolling = mode_.action == HintAction::scroll;
    std::vector<Candidate<Target>> chosen;
    for (const Candidate<Target>& candidate : candidates_) {
      if (candidate.scrollable == scrolling && !(scrolling && fillsAnotherArea(candidate))) {
        chosen.push_back(candidate);
      }
    }
    Board<Target> board = makeBoard(std::move(chosen));
    board.mode = mode_;
    return board;
  }

  /// Whether `area` lies within another, larger or earlier scrollable area
  /// of the same surface and fills most of it: a scroll pane's viewport, the
  /// list inside it. One label stands for them all.
  bool fillsAnotherArea(const Candidate<Target>& area) const {
    const double size = area.frame.width * area.frame.height;
    for (const Candidate<Target>& other : candidates_) {
      if (&other == &area || !other.scrollable || other.surface != area.surface) continue;
      const double otherSize = other.frame.width * other.frame.height;
      if (otherSize < size || (otherSize == size && &other > &area)) continue;
      const GlobalRect overlap = area.frame.intersection(other.frame);
      if (overlap.width * overlap.height >= 0.95 * size && size >= 0.8 * otherSize) return true;
    }
    return false;
  }

  /// Shows `board`, or scrolls its area at once when it is the only one in
  /// the frontmost window; a search the session was opened with starts.
  Effects present(Board<Target> board) {
    if (mode_.action == HintAction::scroll) {
      if (const Hint<Target>* only = singleArea(board)) return scroll(*only);
    }
    phase_ = Phase<Target>::showing(std::move(board));
    Board<Target>& shown = std::get<Showing>(phase_.value).board;
    if (mode_.search && mode_.action != HintAction::scroll) {
      std::string text = *mode_.search;
      mode_.search.reset();  // once: a repeat's next labels are picked by hand
      shown.mode = mode_;
      return startSearch(shown, std::move(text), true);
    }
    return {E::render(shown)};
  }

  /// The one scrollable area of the frontmost window, or the only one of the
  /// board; null when there are several to choose from.
  const Hint<Target>* singleArea(const Board<Target>& board) const {
    const Hint<Target>* inFront = nullptr;
    int frontCount = 0;
    if (frontWindow_) {
      for (const Hint<Target>& hint : board.hints) {
        if (hint.candidate.surface.windowID() != frontWindow_) continue;
        inFront = &hint;
        ++frontCount;
      }
    }
    if (frontCount == 1) return inFront;
    if (frontCount == 0 && board.hints.size() == 1) return &board.hints.front();
    return nullptr;
  }

  Effects scroll(const Hint<Target>& hint) {
    Target target = hint.candidate.target;
    const GlobalRect frame = hint.candidate.frame;
    phase_ = Phase<Target>::scrolling(target, frame);
    return {E::render(std::nullopt), E::scroll(std::move(target), frame)};
  }

  /// Starts a search for `text` on the board's hints; `submitted` takes its
  /// matches as Return would, as soon as the words are known.
  Effects startSearch(Board<Target>& board, std::string text, bool submitted) {
    Search<Target> search;
    search.text = std::move(text);
    search.all = board.hints;
    board.search = std::move(search);
    board.typed.clear();
    refilter(board);
    Effects effects;
    if (!texts_) {
      board.search->submitted = submitted && TextFold::hasWords(TextFold::fold(board.search->text));
      effects.push_back(E::render(board));
      std::vector<Target> targets;
      targets.reserve(board.search->all.size());
      for (const Hint<Target>& hint : board.search->all) targets.push_back(hint.candidate.target);
      effects.push_back(E::readTexts(++textReads_, std::move(targets)));
      return effects;
    }
    if (!submitted) return {E::render(board)};
    return withRender(board, submit(board));
  }

  /// A key while a search's text is typed; none for keys that mean here
  /// what they mean on the labels.
  std::optional<Effects> editSearch(Board<Target>& board, const KeyInput& input) {
    Search<Target>& search = *board.search;
    if (const auto* letter = std::get_if<KeyInput::Letter>(&input.value)) {
      if (!appendUtf8(search.text, letter->character)) return Effects{E::alert(Alert::noMatch)};
      refilter(board);
      return Effects{E::render(board)};
    }
    if (std::holds_alternative<KeyInput::Backspace>(input.value)) {
      if (search.text.empty()) return Effects{};
      removeLastUtf8Character(search.text);
      refilter(board);
      return Effects{E::render(board)};
    }
    if (std::holds_alternative<KeyInput::Submit>(input.value)) return submit(board);
    return std::nullopt;
  }

  /// Return on a search: one match is acted on, several keep their labels
  /// for the letters to pick among, none beeps.
  Effects submit(Board<Target>& board) {
    Search<Target>& search = *board.search;
    const bool hasWords = TextFold::hasWords(TextFold::fold(search.text));
    if (hasWords && !texts_) {
      search.submitted = true;  // taken once the words are read
      return {};
    }
    search.submitted = false;
    if (hasWords && board.hints.empty()) return {E::alert(Alert::noMatch)};
    if (hasWords && board.hints.size() == 1) {
      const Hint<Target> only = board.hints.front();
      return complete(board, only, {});
    }
    search.typing = false;
    return {E::render(board)};
  }

  /// The words of a search's candidates arrived: they are kept for the
  /// session and the board shows the matches.
  Effects textsRead(Board<Target>& board, const typename Ev::TextsRead& read) {
    const std::size_t expected = board.search ? board.search->all.size() : board.hints.size();
    if (texts_ || read.id != textReads_ || read.texts.size() != expected) return {};
    std::vector<std::string> folded;
    folded.reserve(read.texts.size());
    for (const std::string& text : read.texts) folded.push_back(TextFold::fold(text));
    texts_ = std::move(folded);
    if (!board.search) return {};
    refilter(board);
    if (!board.search->submitted) return {E::render(board)};
    return withRender(board, submit(board));
  }

  /// `effects` after a render of `board`, unless they begin by taking the
  /// labels away (an action) or draw it themselves.
  static Effects withRender(const Board<Target>& board, Effects effects) {
    if (!effects.empty() && std::holds_alternative<typename E::Render>(effects.front().value)) return effects;
    effects.insert(effects.begin(), E::render(board));
    return effects;
  }

  /// The board's hints become the matches of the search's words, labelled
  /// afresh in board order; without words (or before the words are read,
  /// none) every hint with its own label.
  void refilter(Board<Target>& board) const {
    const Search<Target>& search = *board.search;
    board.typed.clear();
    const std::string query = TextFold::fold(search.text);
    if (!TextFold::hasWords(query)) {
      board.hints = search.all;
      return;
    }
    std::vector<const Candidate<Target>*> matches;
    if (texts_) {
      for (std::size_t i = 0; i < search.all.size(); ++i) {
        if (TextFold::containsEveryWord((*texts_)[i], query)) matches.push_back(&search.all[i].candidate);
      }
    }
    std::vector<std::string> labels =
        LabelGenerator::labels(static_cast<std::int64_t>(matches.size()), alphabet_);
    board.hints.clear();
    for (std::size_t i = 0; i < matches.size(); ++i) {
      board.hints.push_back(Hint<Target>{std::move(labels[i]), *matches[i]});
    }
  }

  static void leaveSearch(Board<Target>& board) {
    board.hints = std::move(board.search->all);
    board.search.reset();
    board.typed.clear();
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
      // The start is picked; the labels show again for the drop point, all
      // of them.
      board.dragFrom = hint;
      if (board.search) leaveSearch(board);
      board.typed.clear();
      return {E::render(board)};
    }
    if (action == HintAction::scroll) return scroll(hint);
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
  /// The accepted scan's candidates, for the board of each action.
  std::vector<Candidate<Target>> candidates_;
  std::optional<WindowID> frontWindow_;
  /// The folded words of a search's candidates (the board's hints before
  /// the search, in order), once read; kept for the session.
  std::optional<std::vector<std::string>> texts_;
  /// The number of the last words read asked for.
  std::uint64_t textReads_ = 0;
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
  } else if (std::holds_alternative<KeyInput::StartSearch>(key.value)) {
    os << "startSearch";
  } else if (std::holds_alternative<KeyInput::Submit>(key.value)) {
    os << "submit";
  } else if (const auto* scroll = std::get_if<KeyInput::Scroll>(&key.value)) {
    os << "scroll(" << static_cast<int>(scroll->step) << ")";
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
  if (board.search) {
    os << "search \"" << board.search->text << "\"" << (board.search->typing ? " typing" : "")
       << (board.search->submitted ? " submitted" : "") << " of " << board.search->all.size() << ", ";
  }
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
  if (const auto* scrolling = phase.scrolled()) {
    os << "scrolling(";
    hint_detail::printTarget(os, scrolling->target);
    return os << ")";
  }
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
        } else if constexpr (std::is_same_v<T, typename Ev::TextsRead>) {
          os << "textsRead(" << e.id << ", " << e.texts.size() << " texts)";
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
        } else if constexpr (std::is_same_v<T, typename E::ReadTexts>) {
          os << "readTexts(" << e.id << ", " << e.targets.size() << " targets)";
        } else if constexpr (std::is_same_v<T, typename E::Scroll>) {
          os << "scroll(";
          hint_detail::printTarget(os, e.target);
          if (e.step) os << ", step " << static_cast<int>(*e.step);
          os << ")";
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
