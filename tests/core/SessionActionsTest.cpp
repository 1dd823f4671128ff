/*
 * Plays hint sessions against the state machine by sending it events and comparing the effects
 * that `send` returns, in order, with the phase and mode left behind. Showing takes a machine
 * through trigger and scan until its labels are up, so a test can begin by typing. The scan's id
 * ties the steps together: it comes out in a start-scan effect and goes back in with the results.
 * The last two tests leave the machine aside and check action names and how key presses become
 * input for it.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/HintAction.h"
#include "core/HintMachine.h"
#include "core/KeyRouting.h"
#include "core/VirtualKey.h"

namespace glintkey {
namespace {

using Target = std::string;
using Machine = HintMachine<Target>;
using Ev = Event<Target>;
using Fx = Effect<Target>;
using Effects = std::vector<Fx>;
using P = Phase<Target>;

const Modifiers kNone{};
const Modifiers kShift = Modifiers::shift();
const Modifiers kOption = Modifiers::option();
const Modifiers kControl = Modifiers::control();
const Modifiers kCommand = Modifiers::command();

// Each frame is 40 by 20 with its left edge at 0, so its centre is (20, y + 10). The drag test
// relies on this for its expected drop point.
Candidate<Target> candidate(std::string name, double y) {
  return {.target = std::move(name),
          .pid = PID(42),
          .surface = Surface::window(WindowID(7)),
          .frame = {0, y, 40, 20}};
}

// With the letters "ab", three candidates get "b" (top), "aa" (middle) and
// "ab" (bottom): one one-letter and two two-letter labels.
const std::vector<Candidate<Target>> kThree = {candidate("top", 0), candidate("middle", 100),
                                               candidate("bottom", 200)};

Ev letter(char32_t c, Modifiers held = {}) { return Ev::key(KeyInput::letter(c, held)); }
Ev tab() { return Ev::key(KeyInput::nextAction()); }
Ev returnKey() { return Ev::key(KeyInput::toggleRepeat()); }

// Returns the id from the first start-scan effect, which the test must hand back in the scanned
// event.
ScanID startedScan(const Effects& effects) {
  for (const Fx& fx : effects) {
    if (const auto* start = std::get_if<Fx::StartScan>(&fx.value)) return start->id;
  }
  // Throwing ends the test here as a failure. GoogleTest's fatal assertions can't be used because
  // the function returns a value.
  throw std::runtime_error("no startScan effect");
}

/// A machine with labels up, opened with `mode`.
struct Showing {
  // Must stay declared above `scan`: members are initialised in declaration order, and the
  // initialiser of `scan` already sends an event to the machine.
  Machine machine{*Alphabet::make("ab")};
  ScanID scan;

  explicit Showing(SessionMode mode = {})
      : scan(startedScan(machine.send(Ev::trigger(TriggerGate::ready(), mode)))) {
    // Answers the scan with the id the machine gave out, which brings up the three labels and
    // completes the setup.
    machine.send(Ev::scanned(scan, kThree));
  }
  // Returns a copy, so a test can edit it into the board it expects without touching the machine.
  // Call it only while the phase holds a board, since the result is dereferenced unchecked.
  Board<Target> board() const { return *machine.phase().board(); }
};

// The full effect list for a finished choice. Effects are compared as a vector, so the order
// counts: labels are removed and the keyboard is released before the action is performed. `drop`
// stays empty except when a drag ends.
Effects performs(Target target, HintAction action, std::optional<GlobalPoint> drop = std::nullopt) {
  return {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform(std::move(target), action, drop)};
}

// Each row types "a" and then "b", which completes the label "ab" and so picks "bottom". The two
// letters carry separate modifiers, to show that the action is decided by what is held when the
// label is completed. With nothing held there, the session's own action applies.
TEST(SessionActions, TheModifierOnTheLastLetterChoosesTheAction) {
  struct Case {
    std::string_view name;
    SessionMode mode;
    Modifiers first;
    Modifiers last;
    HintAction expected;
  };
  const Case cases[] = {
      {"nothing held presses", {}, kNone, kNone, HintAction::press},
      {"shift right-clicks", {}, kNone, kShift, HintAction::rightClick},
      {"control control-clicks", {}, kNone, kControl, HintAction::controlClick},
      {"alt double-clicks", {}, kNone, kOption, HintAction::doubleClick},
      {"control wins over shift", {}, kNone, Modifiers::of({kControl, kShift}), HintAction::controlClick},
      {"alt wins over shift", {}, kNone, Modifiers::of({kOption, kShift}), HintAction::doubleClick},
      {"a modifier on an earlier letter means nothing", {}, kControl, kNone, HintAction::press},
      {"shift on the first letter, alt on the last", {}, kShift, kOption, HintAction::doubleClick},
      {"nothing held takes the session's action",
       {.action = HintAction::hover},
       kNone,
       kNone,
       HintAction::hover},
      {"a modifier wins over the session's action",
       {.action = HintAction::copy},
       kNone,
       kShift,
       HintAction::rightClick},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Showing s(c.mode);
    s.machine.send(letter(U'a', c.first));
    EXPECT_EQ(s.machine.send(letter(U'b', c.last)), performs("bottom", c.expected));
    EXPECT_EQ(s.machine.phase(), P::performing("bottom"));
  }
}

// A plain session starts at press, so the first Tab gives right-click. Six steps reach copy, the
// seventh gives scroll and the eighth returns to press.
TEST(SessionActions, TabStepsTheActionRoundAndTheBoardShowsIt) {
  Showing s;
  const HintAction cycle[] = {HintAction::rightClick, HintAction::doubleClick, HintAction::middleClick,
                              HintAction::hover,      HintAction::drag,        HintAction::copy};
  for (HintAction expected : cycle) {
    SCOPED_TRACE(actionName(expected));
    // Copied before Tab is sent, so the comparison also proves that the action is the only thing
    // on the board that changes.
    Board<Target> board = s.board();
    board.mode.action = expected;
    EXPECT_EQ(s.machine.send(tab()), Effects{Fx::render(board)});
    EXPECT_EQ(s.machine.mode().action, expected);
  }
  // Scroll labels the scrollable areas (none here), click everything again.
  Board<Target> clicks = s.board();
  clicks.mode.action = HintAction::press;
  // A default board has no hints, which is what scroll shows here because the scan reported no
  // scrollable areas.
  Board<Target> areas;
  areas.mode.action = HintAction::scroll;
  EXPECT_EQ(s.machine.send(tab()), Effects{Fx::render(areas)});
  EXPECT_EQ(s.machine.send(tab()), Effects{Fx::render(clicks)});
  // Typed letters stay while the action changes.
  s.machine.send(letter(U'a'));
  // Steps from press to right-click with "a" already typed. The next "a" therefore completes "aa",
  // the middle candidate, and right-clicks it.
  s.machine.send(tab());
  EXPECT_EQ(s.board().typed, "a");
  EXPECT_EQ(s.machine.send(letter(U'a')), performs("middle", HintAction::rightClick));
}

// These two actions are not stops on the Tab round, yet a session can still be in one of them.
// Stepping on from there joins the round at its start.
TEST(SessionActions, TheModifierClicksStepBackToClick) {
  EXPECT_EQ(nextSessionAction(HintAction::controlClick), HintAction::press);
  EXPECT_EQ(nextSessionAction(HintAction::shiftClick), HintAction::press);
}

// During a scan there is no board to draw, so both keys give no effects and leave the phase as it
// was. The machine still remembers them, and the board that opens later has right-click and repeat
// set.
TEST(SessionActions, TabAndReturnBeforeTheLabelsAreUpShowOnThem) {
  Machine machine(*Alphabet::make("ab"));
  const ScanID scan = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
  EXPECT_EQ(machine.send(tab()), Effects{});
  EXPECT_EQ(machine.send(returnKey()), Effects{});
  EXPECT_EQ(machine.phase(), P::scanning(scan));
  machine.send(Ev::scanned(scan, kThree));
  EXPECT_EQ(machine.phase().board()->mode, (SessionMode{.action = HintAction::rightClick, .repeat = true}));
}

// The mode belongs to one session. Once the action is reported as performed the machine is idle
// with a default mode, so a later trigger without a mode does not inherit middle-click.
TEST(SessionActions, ATriggerOpensWithItsModeAndTheNextSessionStartsPlain) {
  Showing s({.action = HintAction::middleClick});
  EXPECT_EQ(s.board().mode.action, HintAction::middleClick);
  EXPECT_EQ(s.machine.send(letter(U'b')), performs("top", HintAction::middleClick));
  s.machine.send(Ev::performed());
  EXPECT_EQ(s.machine.phase(), P::idle());
  EXPECT_EQ(s.machine.mode(), SessionMode{});
  const ScanID next = startedScan(s.machine.send(Ev::trigger(TriggerGate::ready())));
  s.machine.send(Ev::scanned(next, kThree));
  EXPECT_EQ(s.board().mode, SessionMode{});
}

// With repeat on, a performed action leads to a new scan instead of idle. Escape ends the round
// and also clears the repeat flag, so the next session does not repeat by itself.
TEST(SessionActions, RepeatScansAgainAfterEachActionUntilEscape) {
  Showing s;
  Board<Target> repeating = s.board();
  repeating.mode.repeat = true;
  EXPECT_EQ(s.machine.send(returnKey()), Effects{Fx::render(repeating)});

  EXPECT_EQ(s.machine.send(letter(U'b')), performs("top", HintAction::press));
  // The action done, the keyboard is taken again and the screen read anew.
  const Effects again = s.machine.send(Ev::performed());
  const ScanID next = startedScan(again);
  // The new scan gets a new id, one above the last, which keeps its results distinct from those of
  // the first scan.
  EXPECT_EQ(next.raw(), s.scan.raw() + 1);
  EXPECT_EQ(again, (Effects{Fx::captureKeys(true), Fx::startScan(next)}));
  EXPECT_EQ(s.machine.phase(), P::scanning(next));

  s.machine.send(Ev::scanned(next, kThree));
  EXPECT_TRUE(s.board().mode.repeat);
  EXPECT_EQ(s.machine.send(Ev::key(KeyInput::escape())),
            (Effects{Fx::render(std::nullopt), Fx::captureKeys(false)}));
  EXPECT_EQ(s.machine.phase(), P::idle());
  EXPECT_EQ(s.machine.mode(), SessionMode{});
}

// Return is a switch: here it turns off the repeat that the session was opened with. The performed
// event then has no effects, because the keyboard was already released when the action was sent
// off.
TEST(SessionActions, ReturnAgainStopsRepeating) {
  Showing s({.repeat = true});
  s.machine.send(returnKey());
  s.machine.send(letter(U'b'));
  EXPECT_EQ(s.machine.send(Ev::performed()), Effects{});
  EXPECT_EQ(s.machine.phase(), P::idle());
}

// Settings that arrive during a session are held back and come out as the last effect when it
// ends, even if it has gone through another scan by then. Escape falls in the scanning phase here,
// so the machine cancels the scan instead of removing labels.
TEST(SessionActions, SettingsWaitForTheEndOfARepeatingSession) {
  const UserSettings settings{HotKey{11, Modifiers::control()}};
  Showing s({.repeat = true});
  s.machine.send(Ev::configure(settings));
  s.machine.send(letter(U'b'));
  const ScanID next = startedScan(s.machine.send(Ev::performed()));
  EXPECT_EQ(s.machine.send(Ev::key(KeyInput::escape())),
            (Effects{Fx::cancelScan(), Fx::captureKeys(false), Fx::applySettings(settings)}));
  EXPECT_NE(next, s.scan);
}

// A drag needs two labels. "aa" fixes the start at the middle candidate and performs nothing yet;
// "b" then picks the top one, whose frame {0, 0, 40, 20} has its centre at (20, 10), and that
// becomes the drop point.
TEST(SessionActions, DragPicksTheStartThenTheDropPoint) {
  Showing s({.action = HintAction::drag});
  Board<Target> picking = s.board();
  picking.dragFrom = Hint<Target>{"aa", candidate("middle", 100)};
  s.machine.send(letter(U'a'));
  // The first label shows the labels again, nothing typed, the start kept.
  EXPECT_EQ(s.machine.send(letter(U'a')), Effects{Fx::render(picking)});
  EXPECT_EQ(s.machine.phase(), P::showing(picking));
  // Modifiers on the drop label mean nothing.
  EXPECT_EQ(s.machine.send(letter(U'b', kShift)), performs("middle", HintAction::drag, GlobalPoint{20, 10}));
}

// Three ways out of a half-finished drag, each on its own machine so that no start point is
// carried over between them.
TEST(SessionActions, ADragsStartCanBeTakenBackOrLeft) {
  {
    SCOPED_TRACE("backspace with nothing typed takes the start back");
    Showing s({.action = HintAction::drag});
    const Board<Target> fresh = s.board();
    s.machine.send(letter(U'b'));
    EXPECT_EQ(s.machine.send(Ev::key(KeyInput::backspace())), Effects{Fx::render(fresh)});
    // With no start left to take back and no letters typed, backspace changes nothing and so draws
    // nothing.
    EXPECT_EQ(s.machine.send(Ev::key(KeyInput::backspace())), Effects{});
  }
  {
    SCOPED_TRACE("another action forgets the start");
    Showing s({.action = HintAction::drag});
    s.machine.send(letter(U'b'));
    // Tab steps from drag to copy and drops the start point, so the next "b" is a complete choice,
    // not a drop label.
    s.machine.send(tab());
    EXPECT_FALSE(s.board().dragFrom.has_value());
    EXPECT_EQ(s.machine.send(letter(U'b')), performs("top", HintAction::copy));
  }
  {
    SCOPED_TRACE("a modifier on the first label acts at once");
    Showing s({.action = HintAction::drag});
    EXPECT_EQ(s.machine.send(letter(U'b', kShift)), performs("top", HintAction::rightClick));
  }
}

// No session is open, so the settings take effect at once. Labels follow the same pattern as with
// "ab", letter for letter: "b", "aa", "ab" become "y", "xx", "xy".
TEST(SessionActions, LettersInTheSettingsLabelTheNextBoard) {
  Machine machine(Alphabet::standard());
  UserSettings settings{HotKey::commandShiftSpace()};
  settings.letters = *Alphabet::make("xy");
  EXPECT_EQ(machine.send(Ev::configure(settings)), Effects{Fx::applySettings(settings)});
  const ScanID scan = startedScan(machine.send(Ev::trigger(TriggerGate::ready())));
  machine.send(Ev::scanned(scan, kThree));
  std::vector<std::string> labels;
  for (const auto& hint : machine.phase().board()->hints) labels.push_back(hint.label);
  EXPECT_EQ(labels, (std::vector<std::string>{"y", "xx", "xy"}));
}

// Names must survive the trip to text and back. A word that is not a name gives nullopt instead of
// a default action, so the caller can tell that it was refused.
TEST(SessionActions, NamesRoundTripAndUnknownNamesAreRefused) {
  for (HintAction action : {HintAction::press, HintAction::rightClick, HintAction::doubleClick,
                            HintAction::middleClick, HintAction::hover, HintAction::drag, HintAction::copy,
                            HintAction::controlClick, HintAction::shiftClick}) {
    SCOPED_TRACE(actionName(action));
    EXPECT_EQ(actionNamed(actionName(action)), action);
  }
  EXPECT_EQ(actionNamed("ctrl-click"), HintAction::controlClick);
  EXPECT_EQ(actionNamed("Right"), std::nullopt);
  EXPECT_EQ(actionNamed(""), std::nullopt);
}

// One key press and the verdict expected for it. `isRepeat` marks a press produced by holding the
// key down, and `character` is empty for a key that types nothing, such as Escape.
struct RouteCase {
  std::string_view name;
  uint16_t keyCode;
  Modifiers modifiers;
  bool isRepeat = false;
  std::optional<char32_t> character;
  TapVerdict expected;
};

// S is a letter of the standard alphabet and X is not, so the two show typed and refused letters.
constexpr uint16_t kKeyS = 1;
constexpr uint16_t kKeyX = 7;

TEST(SessionActions, RoutingCarriesTheModifiersAndTheModeKeys) {
  // Swallowed with no input attached: the press is kept from other programs and the machine hears
  // nothing of it.
  const TapVerdict eaten = TapVerdict::swallow();
  auto typed = [](char32_t c, Modifiers held = {}) { return TapVerdict::swallow(KeyInput::letter(c, held)); };
  // Auto-repeat is treated by key: held letters and Tab are eaten, while a held delete goes on
  // erasing. Shift, control or alt may go with a letter, but control with alt is a chord and types
  // nothing.
  const RouteCase cases[] = {
      {"the trigger passes", VirtualKey::space, Modifiers{3}, false, U' ', TapVerdict::passThrough()},
      {"escape closes whatever is held", VirtualKey::escape, kControl, false, std::nullopt,
       TapVerdict::swallow(KeyInput::escape())},
      {"a plain letter", kKeyS, kNone, false, U's', typed(U's')},
      {"shift is carried", kKeyS, kShift, false, U'S', typed(U's', kShift)},
      {"control is carried", kKeyS, kControl, false, U's', typed(U's', kControl)},
      {"alt is carried", kKeyS, kOption, false, U's', typed(U's', kOption)},
      {"control and shift are both carried", kKeyS, Modifiers::of({kControl, kShift}), false, U's',
       typed(U's', Modifiers::of({kControl, kShift}))},
      {"super never types", kKeyS, kCommand, false, U's', eaten},
      {"control with alt is a chord", kKeyS, Modifiers::of({kControl, kOption}), false, U's', eaten},
      {"a letter outside the alphabet with control", kKeyX, kControl, false, U'x', eaten},
      {"a held letter does not repeat", kKeyS, kControl, true, U's', eaten},
      {"tab steps the action", VirtualKey::tab, kNone, false, U'\t',
       TapVerdict::swallow(KeyInput::nextAction())},
      {"shift tab too", VirtualKey::tab, kShift, false, U'\t', TapVerdict::swallow(KeyInput::nextAction())},
      {"control tab is eaten", VirtualKey::tab, kControl, false, U'\t', eaten},
      {"tab on auto-repeat is eaten", VirtualKey::tab, kNone, true, U'\t', eaten},
      {"return switches repeating", VirtualKey::returnKey, kNone, false, U'\r',
       TapVerdict::swallow(KeyInput::toggleRepeat())},
      {"keypad enter too", VirtualKey::keypadEnter, kNone, false, U'\r',
       TapVerdict::swallow(KeyInput::toggleRepeat())},
      {"alt return is eaten", VirtualKey::returnKey, kOption, false, U'\r', eaten},
      {"delete erases", VirtualKey::deleteKey, kNone, true, U'\b',
       TapVerdict::swallow(KeyInput::backspace())},
      {"control delete does not", VirtualKey::deleteKey, kControl, false, U'\b', eaten},
  };
  // The hot key and alphabet are the same for each row, so only the key press itself can change
  // the verdict.
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyRouting::routeWithActions(c.keyCode, c.modifiers, c.isRepeat, c.character,
                                           HotKey::commandShiftSpace(), Alphabet::standard()),
              c.expected);
  }
}

}  // namespace
}  // namespace glintkey
