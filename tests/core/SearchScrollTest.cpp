/*
 * Drives a HintMachine with events and checks the effects it returns, the labels on its board and
 * the context for keys, then checks how KeyRouting turns key presses into the inputs the machine
 * takes. A session runs from the trigger to a StartScan effect, and the scan's result under the
 * same id brings up the labels. A search asks once for the words with ReadTexts, and a reply with
 * the same request number makes filtering possible. Effects are plain values that nothing carries
 * out here, so the tests compare them whole and in order.
 */
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/HintMachine.h"
#include "core/KeyRouting.h"
#include "core/TextFold.h"
#include "core/VirtualKey.h"

namespace glintkey {
namespace {

using Target = std::string;
using Machine = HintMachine<Target>;
using Ev = Event<Target>;
using Fx = Effect<Target>;
using Effects = std::vector<Fx>;
using P = Phase<Target>;

// Candidates share x and size, so y alone puts them top to bottom, the order in which labels are
// handed out.
Candidate<Target> candidate(std::string name, double y, bool scrollable = false,
                            WindowID window = WindowID(7)) {
  return {.target = std::move(name),
          .pid = PID(42),
          .surface = Surface::window(window),
          .frame = {0, y, 40, 20},
          .scrollable = scrollable};
}

Ev key(KeyInput input) { return Ev::key(input); }
Ev letter(char32_t c) { return key(KeyInput::letter(c)); }
Ev escape() { return key(KeyInput::escape()); }
Ev submit() { return key(KeyInput::submit()); }

// The machine chooses the id, and the scan's result has to carry it back. This throws because a
// fatal gtest assertion cannot be used in a function that returns a value, and it is called while
// Showing is being constructed.
ScanID startedScan(const Effects& effects) {
  for (const Fx& fx : effects) {
    if (const auto* start = std::get_if<Fx::StartScan>(&fx.value)) return start->id;
  }
  throw std::runtime_error("no startScan effect");
}

// What picking a target must return, in this order: the labels go, the keyboard is released, and
// then the target is acted on.
Effects performs(Target target) {
  return {Fx::render(std::nullopt), Fx::captureKeys(false), Fx::perform(std::move(target))};
}

/// The targets and labels of the board's hints, as "label:target" words.
std::string shown(const Board<Target>& board) {
  std::string text;
  for (const Hint<Target>& hint : board.hints) {
    if (!text.empty()) text += ' ';
    text += hint.label + ":" + hint.candidate.target;
  }
  return text;
}

// Four elements, top to bottom, with the words read for each; the letters
// "ab" label them aa, ab, ba, bb.
const std::vector<Candidate<Target>> kElements = {candidate("save", 0), candidate("open", 100),
                                                  candidate("saveAs", 200), candidate("cafe", 300)};
// One text per element in the order of kElements, since a reply is matched to the elements by
// position. The second line for "open" is a description that can be searched too.
const std::vector<std::string> kWords = {"Save file", "Open\nOpens a file", "Save As\u2026",
                                         "Caf\u00c9 menu"};

/// A machine with labels up over `kElements`.
struct Showing {
  // Must stay declared before scan: members are initialised in the order of declaration, and the
  // initialiser of scan already sends the trigger to the machine.
  Machine machine{*Alphabet::make("ab")};
  ScanID scan;

  explicit Showing(SessionMode mode = {}, std::vector<Candidate<Target>> elements = kElements,
                   std::optional<WindowID> front = std::nullopt)
      : scan(startedScan(machine.send(Ev::trigger(TriggerGate::ready(), mode)))) {
    // Keeps what the scan's result brought about, because a session opened with words or with a
    // single area to scroll acts at this point, before any key.
    last = machine.send(Ev::scanned(scan, std::move(elements), front));
  }
  // The pointer is not checked, so this may be called only while labels or a search are up, not
  // once the machine is performing, scrolling or idle.
  const Board<Target>& board() const { return *machine.phase().board(); }
  /// Starts a search and hands it the words.
  void search() {
    machine.send(key(KeyInput::startSearch()));
    // Request number 1 is the first that a new machine gives out, so this helper serves the first
    // search of a Showing.
    machine.send(Ev::textsRead(1, kWords));
  }
  Effects type(std::string_view text) {
    Effects effects;
    // Sends one event per byte, so the text must be ASCII, and returns only the effects of the
    // last letter.
    for (char c : text) effects = machine.send(letter(static_cast<unsigned char>(c)));
    return effects;
  }
  Effects last;
};

TEST(TextFold, FoldsCaseAndAccents) {
  // Folding can change the length, as when one sharp s becomes two letters, and it drops combining
  // accents and bytes that are not UTF-8. The literal with \xfe is split in two because the b
  // after it would otherwise be read as another hex digit of the escape.
  const struct {
    std::string_view in, out;
  } cases[] = {
      {"Save AS", "save as"},
      {"\u00dcn\u00efc\u00f6d\u00e9", "unicode"},
      {"Stra\u00dfe", "strasse"},
      {"\u0141\u00d3D\u0179", "lodz"},
      {"Cre\u0301me", "creme"},  // a combining acute accent
      {"\u00c6on \u0152uvre \u0132s", "aeon oeuvre ijs"},
      {"\u041f\u0420\u0418\u0412\u0415\u0422", "\u043f\u0440\u0438\u0432\u0435\u0442"},
      {"a\xff\xfe"
       "b",
       "ab"},  // bytes that are not UTF-8
      {"\u00d7 \u2192", "\u00d7 \u2192"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(TextFold::fold(c.in), c.out);
  }
}

TEST(TextFold, EveryWordAnywhere) {
  // A word may match anywhere and in any order: "as" is found in the second word and "sav" at the
  // start of the first.
  EXPECT_TRUE(TextFold::containsEveryWord("save as\u2026", "as sav"));
  // Text without words matches everything, as no word is missing; hasWords is what tells blank
  // text from a real search.
  EXPECT_TRUE(TextFold::containsEveryWord("anything", "  "));
  EXPECT_FALSE(TextFold::containsEveryWord("save file", "save as"));
  EXPECT_FALSE(TextFold::hasWords(" \t"));
}

TEST(Search, SlashReadsTheWordsOnceAndTypingFiltersWithFreshLabels) {
  Showing s;
  const Effects started = s.machine.send(key(KeyInput::startSearch()));
  ASSERT_EQ(started.size(), 2u);
  EXPECT_EQ(started[1], Fx::readTexts(1, {"save", "open", "saveAs", "cafe"}));
  EXPECT_EQ(s.machine.keyContext(), KeyContext::searchText);
  EXPECT_EQ(shown(s.board()), "aa:save ab:open ba:saveAs bb:cafe");  // nothing typed: all, as they were
  // Before the words are read nothing matches; once they are, the text does.
  s.type("sa");
  EXPECT_EQ(shown(s.board()), "");
  const Effects read = s.machine.send(Ev::textsRead(1, kWords));
  EXPECT_EQ(read, Effects{Fx::render(s.board())});
  // Labels are dealt anew among the matches: four elements need two letters each, two need only
  // one.
  EXPECT_EQ(shown(s.board()), "a:save b:saveAs");

  const struct {
    std::string_view name;
    std::u32string_view typed;  // '<' is Backspace
    std::string_view expected;
  } steps[] = {
      {"another word narrows", U"ve as", "a:saveAs"},
      {"words in any order", U"<<<<<<<as sav", "a:saveAs"},
      {"backspace widens", U"<<<<<<", "aa:save ab:open ba:saveAs bb:cafe"},
      {"the description counts", U"opens", "a:open"},
      {"case and accents do not count", U"<<<<<CAF\u00e9", "a:cafe"},
      {"nothing matches", U"<<<<zz", ""},
  };
  // The steps share one machine and build on each other, so their order matters. After "sa" the
  // first adds "ve as" to make "save as"; the seven backspaces of the next clear exactly those
  // seven characters before "as sav" is typed. A step changed in length needs the backspaces after
  // it changed too.
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    for (char32_t c : step.typed) s.machine.send(c == U'<' ? key(KeyInput::backspace()) : letter(c));
    EXPECT_EQ(shown(s.board()), step.expected);
  }
}

TEST(Search, ReturnWithNoneOneOrSeveralMatches) {
  {
    SCOPED_TRACE("none beeps and the text stays for editing");
    Showing s;
    s.search();
    s.type("zz");
    EXPECT_EQ(s.machine.send(submit()), Effects{Fx::alert(Alert::noMatch)});
    EXPECT_EQ(s.machine.keyContext(), KeyContext::searchText);
    EXPECT_EQ(s.board().search->text, "zz");
  }
  {
    SCOPED_TRACE("one is pressed");
    Showing s;
    s.search();
    // Both words occur only in the text of "open", one in its name and one in its description, so
    // a single match is left.
    s.type("file open");
    EXPECT_EQ(s.machine.send(submit()), performs("open"));
    EXPECT_EQ(s.machine.phase(), P::performing("open"));
  }
  {
    SCOPED_TRACE("several: letters pick among their labels");
    Showing s;
    s.search();
    s.type("save");
    const Effects effects = s.machine.send(submit());
    // Return with two matches presses nothing: the filtered board stays, and from here on letters
    // are read as labels instead of text.
    EXPECT_EQ(effects, Effects{Fx::render(s.board())});
    EXPECT_EQ(s.machine.keyContext(), KeyContext::labels);
    EXPECT_EQ(shown(s.board()), "a:save b:saveAs");
    EXPECT_EQ(s.machine.send(letter(U'b')), performs("saveAs"));
  }
  {
    SCOPED_TRACE("several, then Backspace goes back to the text");
    Showing s;
    s.search();
    s.type("save");
    s.machine.send(submit());
    s.machine.send(key(KeyInput::backspace()));
    EXPECT_EQ(s.machine.keyContext(), KeyContext::searchText);
    // The text was kept while labels were being picked, so this extends "save" to "save as" and
    // leaves one match.
    s.type(" as");
    EXPECT_EQ(s.machine.send(submit()), performs("saveAs"));
  }
}

TEST(Search, EscapeLeavesTheSearchThenCloses) {
  Showing s;
  // A copy, because the machine's own board changes with the search while this one is needed for
  // comparison later.
  const Board<Target> before = s.board();
  s.search();
  s.type("save");
  s.machine.send(submit());
  // One Escape leaves the whole search, even from picking among its labels, and restores the board
  // as it was. The second one closes the session.
  EXPECT_EQ(s.machine.send(escape()), Effects{Fx::render(before)});
  EXPECT_EQ(s.machine.keyContext(), KeyContext::labels);
  EXPECT_EQ(s.machine.send(escape()), (Effects{Fx::render(std::nullopt), Fx::captureKeys(false)}));
  EXPECT_TRUE(s.machine.phase().isIdle());
}

TEST(Search, TheWordsAreReadOncePerScanAndLateOrStaleRepliesAreDropped) {
  Showing s;
  s.search();
  s.machine.send(escape());
  // A second search in the same session asks nothing more.
  const Effects again = s.machine.send(key(KeyInput::startSearch()));
  // The one effect is the redraw; a second request for the words would make it two.
  EXPECT_EQ(again.size(), 1u);
  s.machine.send(escape());
  EXPECT_EQ(s.machine.send(Ev::textsRead(1, kWords)), Effects{});  // already known

  Showing fresh;
  fresh.machine.send(key(KeyInput::startSearch()));
  EXPECT_EQ(fresh.machine.send(Ev::textsRead(2, kWords)), Effects{});          // another request
  EXPECT_EQ(fresh.machine.send(Ev::textsRead(1, {"one", "two"})), Effects{});  // not one per element
  fresh.type("open");
  // Both replies were dropped, so the words are still unknown and even "open" finds nothing. Two
  // texts for four elements cannot be matched by position.
  EXPECT_EQ(shown(fresh.board()), "");
}

TEST(Search, ReturnBeforeTheWordsArriveIsTakenWhenTheyDo) {
  Showing s;
  s.machine.send(key(KeyInput::startSearch()));
  s.type("open");
  // The Return is remembered although it has no effect yet; the reply below then presses the match
  // without another key.
  EXPECT_EQ(s.machine.send(submit()), Effects{});
  EXPECT_EQ(s.machine.send(Ev::textsRead(1, kWords)), performs("open"));
}

TEST(Search, ASessionOpenedWithWordsPressesTheOneMatchOrShowsSeveral) {
  {
    Showing s(SessionMode{.search = "open"});
    // The second effect is the request for words, sent as soon as the scan is in. When they
    // arrive, the search is settled as if Return had been pressed.
    ASSERT_EQ(s.last.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<Fx::ReadTexts>(s.last[1].value));
    EXPECT_EQ(s.machine.send(Ev::textsRead(1, kWords)), performs("open"));
  }
  {
    Showing s(SessionMode{.search = "save"});
    const Effects effects = s.machine.send(Ev::textsRead(1, kWords));
    EXPECT_EQ(effects, Effects{Fx::render(s.board())});
    EXPECT_EQ(shown(s.board()), "a:save b:saveAs");
    EXPECT_EQ(s.machine.keyContext(), KeyContext::labels);
  }
  {
    Showing s(SessionMode{.search = "nowhere"});
    const Effects effects = s.machine.send(Ev::textsRead(1, kWords));
    // The board is drawn before the alert, and the context stays on the text, so the words can be
    // edited.
    EXPECT_EQ(effects, (Effects{Fx::render(s.board()), Fx::alert(Alert::noMatch)}));
    EXPECT_EQ(s.machine.keyContext(), KeyContext::searchText);
  }
}

TEST(Search, ADragStartPickedBySearchDropsAmongAllLabels) {
  Showing s(SessionMode{.action = HintAction::drag});
  s.search();
  s.type("open");
  EXPECT_EQ(s.machine.send(submit()).size(), 1u);
  // The first pick only sets where the drag starts. The search then ends, so the drop can go to
  // any of the four elements and not just to those that matched.
  EXPECT_FALSE(s.board().search.has_value());
  EXPECT_EQ(s.board().dragFrom->candidate.target, "open");
  EXPECT_EQ(shown(s.board()), "aa:save ab:open ba:saveAs bb:cafe");
}

// Two scrollable areas in window 7, one in window 8, and a button.
const std::vector<Candidate<Target>> kAreas = {candidate("button", 0), candidate("list", 50, true),
                                               candidate("page", 100, true),
                                               candidate("other", 150, true, WindowID(8))};

TEST(Scroll, LabelsGoOnTheScrollableAreasOnlyAndTheKeysScrollThePickedOne) {
  Showing s(SessionMode{.action = HintAction::scroll}, kAreas);
  // The button gets no label. With two letters for three areas, b stands alone and a begins the
  // other two labels, so no label is the start of another.
  EXPECT_EQ(shown(s.board()), "b:list aa:page ab:other");
  // The labels go but there is no captureKeys(false), since the keys that follow must still reach
  // the machine to scroll.
  EXPECT_EQ(s.machine.send(letter(U'b')),
            (Effects{Fx::render(std::nullopt), Fx::scroll("list", kAreas[1].frame)}));
  EXPECT_EQ(s.machine.phase(), P::scrolling("list", kAreas[1].frame));
  EXPECT_EQ(s.machine.keyContext(), KeyContext::scrolling);
  for (ScrollStep step : {ScrollStep::lineDown, ScrollStep::pageUp, ScrollStep::bottom}) {
    EXPECT_EQ(s.machine.send(key(KeyInput::scroll(step))),
              Effects{Fx::scroll("list", kAreas[1].frame, step)});
  }
  // Label letters and Return mean nothing here; the keyboard stays captured.
  EXPECT_EQ(s.machine.send(letter(U'a')), Effects{});
  EXPECT_EQ(s.machine.send(key(KeyInput::toggleRepeat())), Effects{});
  // No render is expected here, because the labels were already removed when the area was picked.
  EXPECT_EQ(s.machine.send(escape()), Effects{Fx::captureKeys(false)});
  EXPECT_TRUE(s.machine.phase().isIdle());
}

TEST(Scroll, TheOnlyAreaOfTheFrontWindowIsScrolledAtOnce) {
  const struct {
    std::string_view name;
    std::vector<Candidate<Target>> elements;
    std::optional<WindowID> front;
    std::optional<Target> scrolled;
  } cases[] = {
      {"one in the front window", kAreas, WindowID(8), "other"},
      {"two in the front window", kAreas, WindowID(7), std::nullopt},
      {"none in front, one in all", {kAreas[0], kAreas[3]}, WindowID(9), "other"},
      {"front unknown, one in all", {kAreas[0], kAreas[1]}, std::nullopt, "list"},
      {"none in front, several", kAreas, WindowID(9), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The front window is looked at first: window 8 has one area, which is scrolled, and window 7
    // has two, which get labels. Window 9 has none, so all areas count instead, and again a single
    // one is scrolled while several get labels.
    Showing s(SessionMode{.action = HintAction::scroll}, c.elements, c.front);
    if (c.scrolled) {
      ASSERT_EQ(s.last.size(), 2u);
      EXPECT_EQ(std::get<Fx::Scroll>(s.last[1].value).target, *c.scrolled);
      EXPECT_NE(s.machine.phase().scrolled(), nullptr);
    } else {
      EXPECT_NE(s.machine.phase().board(), nullptr);
    }
  }
}

TEST(Scroll, AnAreaThatFillsAnotherOfItsWindowSharesItsLabel) {
  const auto area = [](std::string name, GlobalRect frame, WindowID window = WindowID(7)) {
    Candidate<Target> c = candidate(std::move(name), 0, true, window);
    c.frame = frame;
    return c;
  };
  // A scroll pane, its viewport on the same frame, the list inside filling
  // it; a small list inside a larger pane; the same frame in another window.
  const std::vector<Candidate<Target>> areas = {
      area("pane", {0, 0, 400, 300}),      area("viewport", {0, 0, 400, 300}),
      area("list", {2, 2, 396, 296}),      area("page", {500, 0, 600, 800}),
      area("sidebar", {500, 0, 150, 400}), area("other", {0, 0, 400, 300}, WindowID(8)),
  };
  // Window 9 holds no area, so all of them are considered. The viewport has the pane's frame, and
  // the list covers 396 by 296 of its 400 by 300, about 98 percent, so both share the pane's
  // label. The sidebar covers an eighth of the page and keeps its own. The area in window 8 has
  // the pane's frame too, but sharing stops at the window, and it is labelled second because
  // labels follow position.
  Showing s(SessionMode{.action = HintAction::scroll}, areas, WindowID(9));
  EXPECT_EQ(shown(s.board()), "aa:pane ab:other ba:page bb:sidebar");
}

TEST(Scroll, TabIntoScrollLabelsTheAreasAndNoAreasCloseTheScan) {
  Showing s({}, kAreas, WindowID(7));
  EXPECT_EQ(shown(s.board()), "a:button");
  // Seven presses lead from the default action to scrolling, and the eighth below wraps around to
  // the default. Adding an action to the cycle changes this number.
  for (int i = 0; i < 7; ++i) s.machine.send(key(KeyInput::nextAction()));
  EXPECT_EQ(s.machine.mode().action, HintAction::scroll);
  EXPECT_EQ(shown(s.board()), "b:list aa:page ab:other");
  s.machine.send(key(KeyInput::nextAction()));
  EXPECT_EQ(shown(s.board()), "a:button");

  Showing none(SessionMode{.action = HintAction::scroll}, {kAreas[0]});
  // The button is not scrollable, so nothing is left to label; the keyboard is released and the
  // user is told.
  EXPECT_EQ(none.last, (Effects{Fx::captureKeys(false), Fx::alert(Alert::noHints)}));
}

TEST(Scroll, AMouseClickOrTheTriggerEndsScrollingAndLosingTheKeyboardSaysSo) {
  const struct {
    std::string_view name;
    Ev event;
    Effects expected;
  } cases[] = {
      {"mouse", Ev::mouseDown(), {Fx::captureKeys(false)}},
      {"trigger", Ev::trigger(TriggerGate::ready()), {Fx::captureKeys(false)}},
      {"lost", Ev::keyCaptureLost(), {Fx::captureKeys(false), Fx::alert(Alert::keyCaptureLost)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // With one area and no known front window the machine is scrolling as soon as the scan is in,
    // so no label has to be picked first.
    Showing s(SessionMode{.action = HintAction::scroll}, {kAreas[1]});
    ASSERT_NE(s.machine.phase().scrolled(), nullptr);
    EXPECT_EQ(s.machine.send(c.event), c.expected);
    EXPECT_TRUE(s.machine.phase().isIdle());
  }
}

// Routing.

const HotKey kTrigger{49, Modifiers::of({Modifiers::command(), Modifiers::shift()})};
constexpr uint16_t kKeySlash = 44;
constexpr uint16_t kKeyJ = 38;
constexpr uint16_t kKeyE = 14;

// One key press and the verdict expected for it. The key code is the physical key and character is
// what the layout types with it, empty for keys such as the arrows.
struct RouteCase {
  std::string_view name;
  uint16_t keyCode;
  Modifiers modifiers;
  bool isRepeat;
  std::optional<char32_t> character;
  TapVerdict expected;
};

TEST(SearchRouting, SlashStartsASearchOnTheLabels) {
  const Alphabet letters = *Alphabet::make("sadfjkl");
  const RouteCase cases[] = {
      {"slash", kKeySlash, {}, false, U'/', TapVerdict::swallow(KeyInput::startSearch())},
      {"shifted slash (QWERTZ)", 26, Modifiers::shift(), false, U'/',
       TapVerdict::swallow(KeyInput::startSearch())},
      {"control slash", kKeySlash, Modifiers::control(), false, U'/', TapVerdict::swallow()},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The character decides, not the key: code 26 with Shift starts a search because it types a
    // slash. Control with the slash key is swallowed without an input, so the machine hears
    // nothing.
    EXPECT_EQ(
        KeyRouting::routeWithActions(c.keyCode, c.modifiers, c.isRepeat, c.character, kTrigger, letters),
        c.expected);
  }
}

TEST(SearchRouting, EveryCharacterTheLayoutTypesIsText) {
  // Control and Option together are how AltGr arrives, and they type a character here. Control
  // alone makes a chord and must not add text.
  const Modifiers altGr = Modifiers::of({Modifiers::control(), Modifiers::option()});
  const RouteCase cases[] = {
      {"a label letter", kKeyJ, {}, false, U'j', TapVerdict::swallow(KeyInput::letter(U'j'))},
      {"capital kept", kKeyE, Modifiers::shift(), false, U'E', TapVerdict::swallow(KeyInput::letter(U'E'))},
      {"accented", kKeyE, {}, false, U'\u00e9', TapVerdict::swallow(KeyInput::letter(U'\u00e9'))},
      {"AltGr", kKeyE, altGr, false, U'\u20ac', TapVerdict::swallow(KeyInput::letter(U'\u20ac'))},
      {"slash is text", kKeySlash, {}, false, U'/', TapVerdict::swallow(KeyInput::letter(U'/'))},
      {"space", VirtualKey::space, {}, false, U' ', TapVerdict::swallow(KeyInput::letter(U' '))},
      {"control chord", kKeyE, Modifiers::control(), false, U'e', TapVerdict::swallow()},
      {"command chord", kKeyE, Modifiers::command(), false, U'e', TapVerdict::swallow()},
      {"auto-repeat", kKeyE, {}, true, U'e', TapVerdict::swallow()},
      {"control character", 99, {}, false, U'\x01', TapVerdict::swallow()},
      {"backspace on repeat",
       VirtualKey::deleteKey,
       {},
       true,
       std::nullopt,
       TapVerdict::swallow(KeyInput::backspace())},
      {"return", VirtualKey::returnKey, {}, false, U'\r', TapVerdict::swallow(KeyInput::submit())},
      {"keypad enter", VirtualKey::keypadEnter, {}, false, U'\r', TapVerdict::swallow(KeyInput::submit())},
      {"tab", VirtualKey::tab, {}, false, U'\t', TapVerdict::swallow(KeyInput::nextAction())},
      {"escape", VirtualKey::escape, {}, false, std::nullopt, TapVerdict::swallow(KeyInput::escape())},
      {"the trigger", kTrigger.keyCode, kTrigger.modifiers, false, U' ', TapVerdict::passThrough()},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Letters held down are swallowed without an input, while Backspace works on repeat so that
    // holding it clears the text. A plain space is text, but the same key with the trigger's
    // modifiers passes through. A character below the printable range, such as 1, adds nothing
    // even though the layout reports it.
    EXPECT_EQ(KeyRouting::routeIn(KeyContext::searchText, c.keyCode, c.modifiers, c.isRepeat, c.character,
                                  kTrigger, Alphabet::standard()),
              c.expected);
  }
}

TEST(ScrollRouting, TheScrollKeys) {
  const auto step = [](ScrollStep s) { return TapVerdict::swallow(KeyInput::scroll(s)); };
  const RouteCase cases[] = {
      {"j", kKeyJ, {}, false, U'j', step(ScrollStep::lineDown)},
      {"j held down", kKeyJ, {}, true, U'j', step(ScrollStep::lineDown)},
      {"k", 40, {}, false, U'k', step(ScrollStep::lineUp)},
      {"Down", VirtualKey::downArrow, {}, false, std::nullopt, step(ScrollStep::lineDown)},
      {"Up", VirtualKey::upArrow, {}, false, std::nullopt, step(ScrollStep::lineUp)},
      {"d", 2, {}, false, U'd', step(ScrollStep::halfPageDown)},
      {"u", 32, {}, false, U'u', step(ScrollStep::halfPageUp)},
      {"Space", VirtualKey::space, {}, false, U' ', step(ScrollStep::pageDown)},
      {"Shift+Space", VirtualKey::space, Modifiers::shift(), false, U' ', step(ScrollStep::pageUp)},
      {"h", 4, {}, false, U'h', step(ScrollStep::left)},
      {"l", 37, {}, false, U'l', step(ScrollStep::right)},
      {"Left", VirtualKey::leftArrow, {}, false, std::nullopt, step(ScrollStep::left)},
      {"Right", VirtualKey::rightArrow, {}, false, std::nullopt, step(ScrollStep::right)},
      {"Home", VirtualKey::home, {}, false, std::nullopt, step(ScrollStep::top)},
      {"End", VirtualKey::end, {}, false, std::nullopt, step(ScrollStep::bottom)},
      {"j on a layout where that key types another letter", kKeyJ, {}, false, U'c', TapVerdict::swallow()},
      {"control j", kKeyJ, Modifiers::control(), false, U'j', TapVerdict::swallow()},
      {"Return", VirtualKey::returnKey, {}, false, U'\r', TapVerdict::swallow()},
      {"Escape", VirtualKey::escape, {}, false, std::nullopt, TapVerdict::swallow(KeyInput::escape())},
      {"the trigger", kTrigger.keyCode, kTrigger.modifiers, false, U' ', TapVerdict::passThrough()},
  };
  for (const RouteCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Letter commands follow the character: the key that types j elsewhere does nothing where it
    // types c. Arrows, Home and End type no character and are known by key code. Repeats count
    // here, so holding j keeps scrolling, and Shift turns Space from a page down into a page up.
    EXPECT_EQ(KeyRouting::routeIn(KeyContext::scrolling, c.keyCode, c.modifiers, c.isRepeat, c.character,
                                  kTrigger, Alphabet::standard()),
              c.expected);
  }
}

}  // namespace
}  // namespace glintkey
