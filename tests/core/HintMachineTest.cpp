/*
 * Drives the hint session state machine by sending events and comparing the returned effects and
 * the resulting phase. A session runs from idle through scanning and showing to performing, and
 * back to idle; cancelling or an empty scan returns to idle early. The machine does no work
 * itself, so the tests play the outside world: they read the scan number from a StartScan effect
 * and send it back with the scan result. Effects are compared as ordered lists, which makes their
 * order part of the contract. Settings that arrive during a session are held until it ends.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/HintMachine.h"

namespace glintkey {
namespace {

// Targets are plain names here: the machine only copies and compares them.
using Target = std::string;
using Machine = HintMachine<Target>;
using Ev = Event<Target>;
using Fx = Effect<Target>;
using Effects = std::vector<Fx>;
using P = Phase<Target>;
using Cands = std::vector<Candidate<Target>>;

// Process, surface and size are the same for all candidates, so differences in board order can
// come only from the corner.
Candidate<Target> candidate(std::string name, double x, double y) {
  return {.target = std::move(name),
          .pid = PID(42),
          .surface = Surface::window(WindowID(7)),
          .frame = {x, y, 30, 20}};
}

Ev letter(char32_t c) { return Ev::key(KeyInput::letter(c)); }
Ev backspace() { return Ev::key(KeyInput::backspace()); }
Ev escape() { return Ev::key(KeyInput::escape()); }

// Two distinct settings are needed to tell "the latest wins" from "the first wins".
const UserSettings kSettingsA{HotKey{0, Modifiers::of({Modifiers::command(), Modifiers::option()})}};
const UserSettings kSettingsB{HotKey{11, Modifiers::control()}};

// Throws instead of returning a dummy number, because a test that carried on with a wrong scan
// number would have its results dropped as stale and fail in a confusing place.
ScanID startedScan(const Effects& effects) {
  for (const Fx& fx : effects) {
    if (const auto* start = std::get_if<Fx::StartScan>(&fx.value)) return start->id;
  }
  throw std::runtime_error("no startScan effect");
}

// Three candidates in scan order; sorted they are "top", "middle", "bottom".
const Cands kThree = {candidate("bottom", 0, 300), candidate("top", 50, 10), candidate("middle", 0, 100)};

// A machine brought into one phase by ordinary events. Every setup first runs
// one cancelled scan, so a stale scan number exists.
struct Session {
  Machine machine{Alphabet::standard()};
  std::optional<ScanID> stale;
  std::optional<ScanID> current;

  // The order matches the constructor, which walks forward and returns as soon as the requested
  // phase is reached.
  enum class Start { idle, scanning, showing, performing };

  explicit Session(Start start) {
    stale = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
    machine.send(escape());
    // For an idle start, current stays the number of the cancelled scan. The idle table row can
    // then dereference it and send a result that no running scan is waiting for.
    current = stale;
    if (start == Start::idle) return;
    // This second scan has a number different from stale, which is what lets the later phases tell
    // a late result from a current one.
    current = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
    if (start == Start::scanning) return;
    machine.send(Ev::scanned(*current, kThree));  // labels s (top), a (middle), d (bottom)
    if (start == Start::showing) return;
    // The letter completes the one-letter label "a", so the machine is now performing "middle".
    machine.send(letter(U'a'));
  }

  // Valid only while labels are showing; in a phase without a board the pointer is null and must
  // not be dereferenced.
  Board<Target> board() const { return *machine.phase().board(); }
};

using Start = Session::Start;

// The board built from kThree with the standard alphabet.
Board<Target> threeBoard(std::string typed = "") {
  // Written out by hand and not taken from the machine, so that sorting and labelling are checked
  // against independent values: y = 10, 100 and 300 receive s, a and d.
  return {{{"s", candidate("top", 50, 10)},
           {"a", candidate("middle", 0, 100)},
           {"d", candidate("bottom", 0, 300)}},
          std::move(typed)};
}

// Each row starts a fresh session in one phase, sends one event and checks both outputs. The ready
// trigger from idle is not a row here, since the scan number test covers it.
TEST(HintMachine, TransitionTableOverEveryPhaseAndEvent) {
  using PhaseOf = std::function<P(const Session&)>;
  using EventOf = std::function<Ev(const Session&)>;
  // Events and phases are functions of the session because scan numbers exist only once the
  // session has been built.
  const PhaseOf unchanged = [](const Session& s) { return s.machine.phase(); };
  const PhaseOf idle = [](const Session&) { return P::idle(); };
  const EventOf triggerReady = [](const Session&) { return Ev::trigger(TriggerGate::ready()); };
  const EventOf triggerBlocked = [](const Session&) {
    return Ev::trigger(TriggerGate::blocked(Alert::secureInputActive));
  };
  const EventOf scannedCurrent = [](const Session& s) { return Ev::scanned(*s.current, kThree); };
  const EventOf scannedCurrentEmpty = [](const Session& s) { return Ev::scanned(*s.current, {}); };
  // Carries real candidates, so a drop can be due only to the old number and not to an empty
  // result.
  const EventOf scannedStale = [](const Session& s) { return Ev::scanned(*s.stale, kThree); };
  const EventOf typeS = [](const Session&) { return letter(U's'); };
  const EventOf typeF = [](const Session&) { return letter(U'f'); };
  const EventOf pressBackspace = [](const Session&) { return backspace(); };
  const EventOf pressEscape = [](const Session&) { return escape(); };
  const EventOf configure = [](const Session&) { return Ev::configure(kSettingsA); };
  const EventOf mouseDown = [](const Session&) { return Ev::mouseDown(); };
  const EventOf performed = [](const Session&) { return Ev::performed(); };
  const EventOf captureLost = [](const Session&) { return Ev::keyCaptureLost(); };

  const Effects none;
  // While scanning nothing has been drawn, so closing cancels the scan. While showing the scan is
  // over, so closing clears the labels instead. Both then release the keyboard.
  const Effects closeScan = {Fx::cancelScan(), Fx::captureKeys(false)};
  const Effects closeLabels = {Fx::render(std::nullopt), Fx::captureKeys(false)};

  struct Case {
    std::string_view name;
    Start from;
    EventOf event;
    PhaseOf phase;
    Effects effects;
  };
  // Any trigger during scanning or showing acts as a cancel, and a blocked one raises no alert
  // then. During performing nothing but the performed event changes the phase. For a full label,
  // the labels are cleared and the keys released before perform is emitted, so the action does not
  // run with the overlay up or the keyboard captured.
  const Case cases[] = {
      {"idle: blocked trigger alerts",
       Start::idle,
       triggerBlocked,
       unchanged,
       {Fx::alert(Alert::secureInputActive)}},
      {"idle: configure applies at once", Start::idle, configure, unchanged, {Fx::applySettings(kSettingsA)}},
      {"idle: scanned is dropped", Start::idle, scannedCurrent, unchanged, none},
      {"idle: letter", Start::idle, typeS, unchanged, none},
      {"idle: backspace", Start::idle, pressBackspace, unchanged, none},
      {"idle: escape", Start::idle, pressEscape, unchanged, none},
      {"idle: mouse down", Start::idle, mouseDown, unchanged, none},
      {"idle: performed", Start::idle, performed, unchanged, none},
      {"idle: capture lost", Start::idle, captureLost, unchanged, none},

      {"scanning: ready trigger cancels", Start::scanning, triggerReady, idle, closeScan},
      {"scanning: blocked trigger cancels", Start::scanning, triggerBlocked, idle, closeScan},
      {"scanning: escape cancels", Start::scanning, pressEscape, idle, closeScan},
      {"scanning: mouse down cancels", Start::scanning, mouseDown, idle, closeScan},
      {"scanning: capture lost cancels and alerts",
       Start::scanning,
       captureLost,
       idle,
       {Fx::cancelScan(), Fx::captureKeys(false), Fx::alert(Alert::keyCaptureLost)}},
      {"scanning: empty result",
       Start::scanning,
       scannedCurrentEmpty,
       idle,
       {Fx::captureKeys(false), Fx::alert(Alert::noHints)}},
      {"scanning: result shows the sorted, labelled board",
       Start::scanning,
       scannedCurrent,
       [](const Session&) { return P::showing(threeBoard()); },
       {Fx::render(threeBoard())}},
      {"scanning: stale result is dropped", Start::scanning, scannedStale, unchanged, none},
      {"scanning: letter is swallowed", Start::scanning, typeS, unchanged, none},
      {"scanning: backspace is swallowed", Start::scanning, pressBackspace, unchanged, none},
      {"scanning: configure is held back", Start::scanning, configure, unchanged, none},
      {"scanning: performed", Start::scanning, performed, unchanged, none},

      {"showing: ready trigger closes", Start::showing, triggerReady, idle, closeLabels},
      {"showing: blocked trigger closes", Start::showing, triggerBlocked, idle, closeLabels},
      {"showing: escape closes", Start::showing, pressEscape, idle, closeLabels},
      {"showing: mouse down closes", Start::showing, mouseDown, idle, closeLabels},
      {"showing: capture lost closes and alerts",
       Start::showing,
       captureLost,
       idle,
       {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::alert(Alert::keyCaptureLost)}},
      {"showing: backspace with nothing typed", Start::showing, pressBackspace, unchanged, none},
      {"showing: full label performs",
       Start::showing,
       typeS,
       [](const Session&) { return P::performing("top"); },
       {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform("top")}},
      {"showing: unmatched letter alerts", Start::showing, typeF, unchanged, {Fx::alert(Alert::noMatch)}},
      {"showing: configure is held back", Start::showing, configure, unchanged, none},
      {"showing: current scan result again", Start::showing, scannedCurrent, unchanged, none},
      {"showing: stale scan result", Start::showing, scannedStale, unchanged, none},
      {"showing: performed", Start::showing, performed, unchanged, none},

      {"performing: performed ends the session", Start::performing, performed, idle, none},
      {"performing: ready trigger", Start::performing, triggerReady, unchanged, none},
      {"performing: blocked trigger", Start::performing, triggerBlocked, unchanged, none},
      {"performing: scanned", Start::performing, scannedCurrent, unchanged, none},
      {"performing: letter", Start::performing, typeS, unchanged, none},
      {"performing: backspace", Start::performing, pressBackspace, unchanged, none},
      {"performing: escape", Start::performing, pressEscape, unchanged, none},
      {"performing: mouse down", Start::performing, mouseDown, unchanged, none},
      {"performing: capture lost", Start::performing, captureLost, unchanged, none},
      {"performing: configure is held back", Start::performing, configure, unchanged, none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.from);
    // Must be taken before the event is sent: for unchanged rows it reads the live phase, and
    // reading it afterwards would compare the phase with itself.
    const P expected = c.phase(session);
    EXPECT_EQ(session.machine.send(c.event(session)), c.effects);
    EXPECT_EQ(session.machine.phase(), expected);
  }
}

// Covers the start of a session as well: keys are captured before the scan starts, so letters
// typed during the scan already reach the machine.
TEST(HintMachine, ScanNumbersCountUpAndStaleResultsAreDropped) {
  Machine machine(Alphabet::standard());
  const Effects first = machine.send(Ev::trigger(TriggerGate::ready()));
  const ScanID one = startedScan(first);
  EXPECT_EQ(one.raw(), 1u);
  EXPECT_EQ(first, (Effects{Fx::captureKeys(true), Fx::startScan(one)}));
  EXPECT_EQ(machine.phase(), P::scanning(one));

  machine.send(Ev::trigger(TriggerGate::ready()));  // cancels
  const ScanID two = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
  EXPECT_EQ(two.raw(), 2u);
  // The first scan's result arrives after the second scan began. It has no effect and does not end
  // the wait for number two.
  EXPECT_EQ(machine.send(Ev::scanned(one, kThree)), Effects{});
  EXPECT_EQ(machine.phase(), P::scanning(two));

  // A blocked trigger starts nothing and does not use up a number.
  machine.send(escape());
  // The machine is idle here, so the blocked trigger raises its alert and goes no further. The
  // next ready trigger therefore gets 3, not 4.
  machine.send(Ev::trigger(TriggerGate::blocked(Alert::needsAccessibility)));
  EXPECT_EQ(startedScan(machine.send(Ev::trigger(TriggerGate::ready()))).raw(), 3u);
}

TEST(HintMachine, TypingNarrowsThenPerformsAndBackspaceWidens) {
  // Alphabet "ab" labels three candidates b, aa, ab.
  const Alphabet ab = *Alphabet::make("ab");
  // The y values already ascend, so sorting leaves this order alone and the labels can be matched
  // to candidates by index.
  const Cands cands = {candidate("one", 0, 0), candidate("two", 0, 10), candidate("three", 0, 20)};
  // No label is the start of another: "b" stands alone, while "a" serves only as a prefix for "aa"
  // and "ab". That is why a complete label can perform at once without waiting for more keys.
  const Board<Target> fresh{{{"b", cands[0]}, {"aa", cands[1]}, {"ab", cands[2]}}, ""};
  Board<Target> typedA = fresh;
  typedA.typed = "a";

  struct Case {
    std::string_view name;
    std::vector<Ev> keys;  // sent after the board shows; only the last one is checked
    Effects effects;
    P phase;
  };
  // A rejected letter leaves typed as it was, whether empty or "a". The value 0xD800 is a
  // surrogate, which cannot be written as a character literal, hence the cast; it must be refused
  // like any other unmatched letter and not break the conversion to text.
  const Case cases[] = {
      {"a prefix keeps every hint and marks the typed letter",
       {letter(U'a')},
       {Fx::render(typedA)},
       P::showing(typedA)},
      {"completing a label performs it",
       {letter(U'a'), letter(U'b')},
       {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform("three")},
       P::performing("three")},
      {"backspace removes the typed letter",
       {letter(U'a'), backspace()},
       {Fx::render(fresh)},
       P::showing(fresh)},
      {"a letter that extends no label is not added",
       {letter(U'a'), letter(U'c')},
       {Fx::alert(Alert::noMatch)},
       P::showing(typedA)},
      {"uppercase is not folded here", {letter(U'B')}, {Fx::alert(Alert::noMatch)}, P::showing(fresh)},
      {"a non-ASCII letter matches nothing",
       {letter(U'\u00e4')},
       {Fx::alert(Alert::noMatch)},
       P::showing(fresh)},
      {"a value that is no character matches nothing",
       {letter(static_cast<char32_t>(0xD800))},
       {Fx::alert(Alert::noMatch)},
       P::showing(fresh)},
      {"a one-letter label performs at once",
       {letter(U'b')},
       {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform("one")},
       P::performing("one")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Machine machine(ab);
    const ScanID id = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
    // Stops the test if the board is not the expected one, since the key results below would then
    // mean nothing.
    ASSERT_EQ(machine.send(Ev::scanned(id, cands)), Effects{Fx::render(fresh)});
    Effects last;
    for (const Ev& key : c.keys) last = machine.send(key);
    EXPECT_EQ(last, c.effects);
    EXPECT_EQ(machine.phase(), c.phase);
  }
}

// If the rejected f were kept, the next key would make "fa" and match nothing. Performing "middle"
// proves that the typed text really stayed empty.
TEST(HintMachine, DefaultAlphabetUnmatchedLetterLeavesTypedEmpty) {
  Session session(Start::showing);
  EXPECT_EQ(session.machine.send(letter(U'f')), Effects{Fx::alert(Alert::noMatch)});
  EXPECT_EQ(session.board().typed, "");
  EXPECT_EQ(session.machine.send(letter(U'a')),
            (Effects{Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform("middle")}));
}

// Held settings are emitted as the last effect of whichever event returns the machine to idle,
// after cleanup and alerts. There is one slot, so a second configure replaces the first.
TEST(HintMachine, SettingsChangedDuringASessionApplyLastWhenItEnds) {
  // Taken from a throwaway session. Numbering starts afresh in each machine and the setup steps
  // are fixed, so the sessions built in the loop below have the same current number.
  const ScanID running = *Session(Start::scanning).current;
  struct Case {
    std::string_view name;
    Start from;
    std::vector<Ev> events;  // the last one is checked
    Effects effects;
  };
  const Case cases[] = {
      {"showing, then escape",
       Start::showing,
       {Ev::configure(kSettingsA), escape()},
       {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::applySettings(kSettingsA)}},
      {"performing, latest of two wins",
       Start::performing,
       {Ev::configure(kSettingsA), Ev::configure(kSettingsB), Ev::performed()},
       {Fx::applySettings(kSettingsB)}},
      {"scanning, then the capture is lost",
       Start::scanning,
       {Ev::configure(kSettingsA), Ev::keyCaptureLost()},
       {Fx::cancelScan(), Fx::captureKeys(false), Fx::alert(Alert::keyCaptureLost),
        Fx::applySettings(kSettingsA)}},
      {"scanning, then a mouse press",
       Start::scanning,
       {Ev::configure(kSettingsA), Ev::mouseDown()},
       {Fx::cancelScan(), Fx::captureKeys(false), Fx::applySettings(kSettingsA)}},
      {"held from scanning through showing to performing and back",
       Start::scanning,
       {Ev::configure(kSettingsB), Ev::scanned(running, kThree), letter(U's'), Ev::performed()},
       {Fx::applySettings(kSettingsB)}},
      {"an empty scan ends the session",
       Start::scanning,
       {Ev::configure(kSettingsA), Ev::scanned(running, {})},
       {Fx::captureKeys(false), Fx::alert(Alert::noHints), Fx::applySettings(kSettingsA)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Session session(c.from);
    Effects last;
    for (const Ev& event : c.events) last = session.machine.send(event);
    EXPECT_EQ(last, c.effects);
    // Applied once: the next idle event does not apply the settings again.
    EXPECT_EQ(session.machine.send(Ev::mouseDown()), Effects{});
  }
}

// Covers the moves that keep a session going: scan to labels, and labels to performing. Neither
// may release the held settings, so their effect lists look just as they would without the
// configure event.
TEST(HintMachine, SettingsHeldBackAreNotAppliedWhileTheSessionGoesOn) {
  Session session(Start::scanning);
  EXPECT_EQ(session.machine.send(Ev::configure(kSettingsA)), Effects{});
  EXPECT_EQ(session.machine.send(Ev::scanned(*session.current, kThree)), Effects{Fx::render(threeBoard())});
  EXPECT_EQ(session.machine.send(letter(U's')),
            (Effects{Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform("top")}));
}

// Runs one scan through a new machine and returns the targets in board order, checking on the way
// that labels are handed out in the generator's order. It uses EXPECT and not ASSERT because
// ASSERT needs a function that returns void.
std::vector<std::string> targetsInLabelOrder(const Cands& cands) {
  Machine machine(Alphabet::standard());
  const ScanID id = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
  machine.send(Ev::scanned(id, cands));
  std::vector<std::string> targets;
  const Board<Target>* board = machine.phase().board();
  // An empty scan or a dropped result leaves no board; the empty list then shows up as a mismatch
  // in the caller.
  if (!board) return targets;
  const std::vector<std::string> labels = LabelGenerator::labels(std::ssize(cands), Alphabet::standard());
  for (std::size_t i = 0; i < board->hints.size(); ++i) {
    EXPECT_EQ(board->hints[i].label, labels[i]);
    targets.push_back(board->hints[i].candidate.target);
  }
  return targets;
}

TEST(HintMachine, BoardIsSortedTopToBottomThenLeftToRightAndStable) {
  // Comparisons with NaN are false in both directions, so a plain coordinate comparison would
  // break the strict weak ordering that standard sorting requires.
  const double nan = std::nan("");
  // Enough equal corners, interleaved with others, that an unstable sort
  // would reorder them.
  Cands equalCorners;
  std::vector<std::string> equalOrder;
  for (int i = 0; i < 40; ++i) {
    const std::string name = "e" + std::to_string(i);
    // Odd numbers get x = 5 and even ones x = 7, all on the same row. The expected order is
    // therefore e1, e3 up to e39, followed by e0, e2 up to e38.
    equalCorners.push_back(candidate(name, i % 2 ? 5 : 7, 5));
    if (i % 2 == 0) continue;
    equalOrder.push_back(name);
  }
  for (int i = 0; i < 40; i += 2) equalOrder.push_back("e" + std::to_string(i));
  struct Case {
    std::string_view name;
    Cands scan;
    std::vector<std::string> labelOrder;
  };
  // Rows are compared by exact y before x: a corner at (900, 50) comes before one at (0, 51),
  // although it is only one unit higher. The NaN candidate comes first in its scan, so ending up
  // last shows it was moved there and not just left in place.
  const Case cases[] = {
      {"same row is labelled left to right",
       {candidate("right", 200, 50), candidate("left", 10, 50)},
       {"left", "right"}},
      {"higher beats further left",
       {candidate("low-left", 0, 51), candidate("high-right", 900, 50)},
       {"high-right", "low-left"}},
      {"equal corners keep scan order", equalCorners, equalOrder},
      {"negative coordinates sort before zero",
       {candidate("origin", 0, 0), candidate("above", 0, -20), candidate("left", -5, 0)},
       {"above", "left", "origin"}},
      {"a malformed frame sorts last without disturbing the rest",
       {candidate("nan", nan, nan), candidate("b", 5, 9), candidate("a", 5, 1)},
       {"a", "b", "nan"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(targetsInLabelOrder(c.scan), c.labelOrder);
  }
}

TEST(HintMachine, LargeBoardLabelsEveryCandidateAndReachesEachByTyping) {
  Cands cands;
  // Lays out a grid of 20 columns and 10 rows; the divisions are on integers. Candidate 45 is in
  // column 5 of row 2, at x = 200 and y = 60.
  for (int i = 0; i < 200; ++i)
    cands.push_back(candidate("e" + std::to_string(i), i % 20 * 40.0, i / 20 * 30.0));
  Machine machine(Alphabet::standard());
  const ScanID id = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
  machine.send(Ev::scanned(id, cands));
  const Board<Target> board = *machine.phase().board();
  // Reaching each target by its full label also shows that no label is a prefix of another.
  // Otherwise the shorter one would perform early, the remaining letters would be ignored, and the
  // phase would name the wrong target.
  for (const Hint<Target>& hint : board.hints) {
    SCOPED_TRACE(hint.label);
    Machine copy = machine;  // copies the whole session state
    Effects last;
    for (char c : hint.label) last = copy.send(letter(static_cast<char32_t>(c)));
    EXPECT_EQ(copy.phase(), P::performing(hint.candidate.target));
    EXPECT_EQ(last.back(), Fx::perform(hint.candidate.target));
  }
  // The copies have gone on to performing while the original still shows its full board with
  // nothing typed, so copies share no state with it.
  EXPECT_EQ(machine.phase(), P::showing(board));
}

TEST(Board, MatchingKeepsBoardOrder) {
  Board<Target> board = threeBoard();
  EXPECT_EQ(board.matching(), board.hints);
  // A hand-made board may hold both "s" and "sa", which puts two matches at indexes 0 and 3 with
  // non-matching hints between them. With nothing typed, all hints match.
  board.hints.push_back({"sa", candidate("extra", 0, 0)});
  board.typed = "s";
  EXPECT_EQ(board.matching(), (std::vector<Hint<Target>>{board.hints[0], board.hints[3]}));
  board.typed = "x";
  EXPECT_TRUE(board.matching().empty());
}

// The odd sizes make the centre fractional, 10 + 31 / 2 = 25.5 and 20 + 9 / 2 = 24.5, so rounding
// or integer division would be caught.
TEST(Candidate, AnchorIsTopLeftAndHitPointIsCentre) {
  const Candidate<Target> c{
      .target = "t", .pid = PID(1), .surface = Surface::dock(), .frame = {10, 20, 31, 9}};
  EXPECT_EQ(c.anchor(), (GlobalPoint{10, 20}));
  EXPECT_EQ(c.hitPoint(), (GlobalPoint{25.5, 24.5}));
}

TEST(TriggerGate, HashAndEqualityFollowCaseThenAlert) {
  const std::unordered_set<TriggerGate> gates = {
      TriggerGate::ready(),
      TriggerGate::ready(),
      TriggerGate::blocked(Alert::needsAccessibility),
      TriggerGate::blocked(Alert::secureInputActive),
      TriggerGate::blocked(Alert::secureInputActive),
  };
  // Five gates contain two duplicates, leaving ready and one blocked gate per alert. The set finds
  // duplicates only if equal gates also hash alike.
  EXPECT_EQ(gates.size(), 3u);
  EXPECT_NE(std::hash<TriggerGate>{}(TriggerGate::ready()),
            std::hash<TriggerGate>{}(TriggerGate::blocked(Alert::needsAccessibility)));
  EXPECT_EQ(std::unordered_set<Alert>({Alert::noHints, Alert::noMatch, Alert::noHints}).size(), 2u);
}

}  // namespace
}  // namespace glintkey
