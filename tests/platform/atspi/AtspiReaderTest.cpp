/*
 * Runs the attribute reader against a test peer and checks the values it returns and, often, how
 * many bus calls it spent on them. Each test describes a tree of objects keyed by path, hands it
 * to an AtspiTestPeer, builds an AtspiPeerLane on that peer and reads through the lane's reader.
 * The peer counts calls by method name, which lets a test pin down what is shared between reads.
 * Setting the lane's deadline puts the reads that follow inside a scan, where earlier answers can
 * serve later ones.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "AtspiTestPeer.h"
#include "platform/atspi/AtspiReplies.h"
#include "platform/atspi/AtspiRole.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using Object = AtspiTestPeer::Object;
namespace Role = AtspiRole;
namespace State = AtspiState;

AXElement at(const char* path) { return {AtspiTestPeer::bus, path}; }

// Stands for an error in the slot of one attribute while the read as a whole succeeds. A read that
// fails outright is written as fail(...) instead.
AXValue error(int32_t code) { return AXValue{AXErrorValue{code}}; }

// Keeps the given order. Expected lists are compared in order, so the paths must be written in the
// order the reader should return them.
std::vector<AXElement> elements(std::initializer_list<const char*> paths) {
  std::vector<AXElement> out;
  for (const char* path : paths) out.push_back(at(path));
  return out;
}

// State::enabled alone is not enough for AXEnabled: "/off" below has it without sensitive and is
// expected to read as not enabled. The showing state is what makes AXHidden false.
const std::vector<uint32_t> shownAndEnabled = {State::showing, State::enabled, State::sensitive};

TEST(AtspiAttributeReader, EachElementsValuesComeFromOneReadOfAll) {
  AtspiTestPeer peer(
      {
          {AtspiTestPeer::root, {.role = Role::application, .children = {"/b"}}},
          {"/b",
           {.role = Role::pushButton,
            .states = shownAndEnabled,
            .x = 10,
            .y = 20,
            .width = 30,
            .height = 40,
            .parent = AtspiTestPeer::root,
            .children = {"/b/1", "/b/2"}}},
          {"/off", {.role = Role::pushButton, .states = {State::enabled}}},
      },
      {});
  AtspiPeerLane lane(peer);
  struct Case {
    std::string_view name;
    AXElement element;
    std::vector<std::string_view> attributes;
    AXResult<std::vector<AXValue>> expected;
  };
  const Case cases[] = {
      {"role and frame",
       at("/b"),
       {AXAttribute::role, AXAttribute::position, AXAttribute::size},
       std::vector<AXValue>{{std::string("AXButton")}, {AXPoint{10, 20}}, {AXSize{30, 40}}}},
      {"states",
       at("/b"),
       {AXAttribute::enabled, AXAttribute::hidden},
       std::vector<AXValue>{{true}, {false}}},
      {"not showing, not sensitive",
       at("/off"),
       {AXAttribute::enabled, AXAttribute::hidden},
       std::vector<AXValue>{{false}, {true}}},
      {"children", at("/b"), {AXAttribute::children}, std::vector<AXValue>{{elements({"/b/1", "/b/2"})}}},
      {"names with no value here",
       at("/b"),
       {AXAttribute::menuBar, "AXBogus"},
       std::vector<AXValue>{error(AXError::noValue), error(AXError::attributeUnsupported)}},
      {"an element that is gone", at("/gone"), {AXAttribute::role}, fail(AXError::invalidUIElement)},
      {"a handle that names nothing",
       {AtspiTestPeer::bus, "no path"},
       {AXAttribute::role},
       fail(AXError::invalidUIElement)},
  };
  // All seven cases go out in one readEach call, and answers match reads by index. The two
  // elements that fail therefore also show that a failure stays in its own entry and leaves the
  // others intact.
  std::vector<AXAttributeRead> reads;
  for (const auto& c : cases) reads.push_back({c.element, c.attributes});
  const auto answers = lane.reader.readEach(reads);
  ASSERT_EQ(answers.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    EXPECT_EQ(answers[i], cases[i].expected);
  }
  // Asked for only where a read needs it: the role for the reads of the
  // role and of children (which may be a notebook's tabs).
  EXPECT_EQ(peer.calls("GetRole"), 3);
  // Position and size of "/b" both come out of a single extents reply.
  EXPECT_EQ(peer.calls("GetExtents"), 1);
}

TEST(AtspiAttributeReader, SiblingMenuItemsAskTheirParentsRoleOnce) {
  std::map<std::string, Object> objects = {
      {"/bar", {.role = Role::menuBar}},
      {"/file", {.role = Role::menu, .parent = "/bar"}},
  };
  for (const char* item : {"/file/1", "/file/2", "/file/3"})
    objects[item] = {.role = Role::menuItem, .parent = "/file"};
  AtspiTestPeer peer(objects, {});
  AtspiPeerLane lane(peer);
  const auto items = elements({"/file/1", "/file/2", "/file/3"});
  const std::array<std::string_view, 1> role = {AXAttribute::role};
  const auto answers = lane.reader.readEach(
      std::vector<AXAttributeRead>{{items[0], role}, {items[1], role}, {items[2], role}});
  // The expected string is worked out from the item's role together with its parent's, which is
  // why the reader has to look up the parent at all.
  const std::string expected(axRoleString(Role::menuItem, {.parentRole = Role::menu}));
  for (const auto& answer : answers) EXPECT_EQ(answer, (std::vector<AXValue>{{expected}}));
  // Each item has to be asked who its parent is, as nothing tells beforehand that they are
  // siblings.
  EXPECT_EQ(peer.calls("Get:Parent"), 3);
  // Three items plus one shared question to "/file". Asking the parent anew for each item would
  // make six.
  EXPECT_EQ(peer.calls("GetRole"), 4);
}

TEST(AtspiAttributeReader, ANotebookListsTheChildrenOfItsSelectedTabOnly) {
  AtspiTestPeer peer(
      {
          {"/tabs", {.role = Role::pageTabList, .children = {"/tab1", "/tab2"}}},
          {"/tab1", {.role = Role::pageTab, .states = {State::selected}, .children = {"/page1"}}},
          {"/tab2", {.role = Role::pageTab, .children = {"/page2"}}},
      },
      {});
  AtspiPeerLane lane(peer);
  const std::array<std::string_view, 1> children = {AXAttribute::children};
  // The tabs come first, then the content of the selected one. "/page2" is absent because "/tab2"
  // lacks the selected state.
  EXPECT_EQ(lane.reader.read(at("/tabs"), children),
            (std::vector<AXValue>{{elements({"/tab1", "/tab2", "/page1"})}}));
}

TEST(AtspiVisibleRows, ShowingRowsAndOneCellPerRowOfCells) {
  // No collection queries here: every child's states and role are read.
  AtspiTestPeer peer(
      {
          {"/t", {.role = Role::table, .children = {"/head", "/r1", "/r2", "/c1", "/c2", "/c3"}}},
          {"/head", {.role = Role::columnHeader, .states = {State::showing}}},
          {"/r1", {.role = Role::tableRow, .states = {State::showing}}},
          {"/r2", {.role = Role::tableRow}},
          {"/c1", {.role = Role::tableCell, .states = {State::showing}, .y = 50, .width = 20, .height = 10}},
          {"/c2",
           {.role = Role::tableCell,
            .states = {State::showing},
            .x = 20,
            .y = 50,
            .width = 80,
            .height = 10,
            .name = "row two"}},
          {"/c3", {.role = Role::tableCell, .states = {State::showing}, .y = 60, .width = 20, .height = 10}},
      },
      {});
  AtspiPeerLane lane(peer);
  // Within a scan, the cells found standing for rows serve the walk's
  // next read of their role and frame.
  lane.connections.deadline = AtspiBus::Clock::now() + 5s;
  const std::array<std::string_view, 1> rows = {AXAttribute::visibleRows};
  // "/head" shows but is a header, and "/r2" is not showing, so both drop out. "/c1" and "/c2"
  // share y 50 and make one row, for which the named "/c2" stands; "/c3" at y 60 is a row by
  // itself.
  EXPECT_EQ(lane.reader.read(at("/t"), rows), (std::vector<AXValue>{{elements({"/r1", "/c2", "/c3"})}}));
  // Taken as baselines after the first read, so the test does not fix what finding the rows costs,
  // only that the next read adds nothing.
  const int rolesAsked = peer.calls("GetRole");
  const int framesAsked = peer.calls("GetExtents");
  const std::array<std::string_view, 2> roleAndSize = {AXAttribute::role, AXAttribute::size};
  // A cell standing for a row reads as AXRow although its own role is tableCell. The size remains
  // that of the cell, 80 wide, not the 100 of both cells together.
  EXPECT_EQ(lane.reader.read(at("/c2"), roleAndSize),
            (std::vector<AXValue>{{std::string("AXRow")}, {AXSize{80, 10}}}));
  EXPECT_EQ(peer.calls("GetRole"), rolesAsked);
  EXPECT_EQ(peer.calls("GetExtents"), framesAsked);
  // One for the role and one for the frame.
  EXPECT_EQ(lane.scanCache.servedTotal(), 2u);
  // Each serves once.
  EXPECT_TRUE(lane.reader.read(at("/c2"), roleAndSize));
  EXPECT_EQ(peer.calls("GetRole"), rolesAsked + 1);
}

/// A table at (0, 0, 200, 100) with a header row and `rows` rows of two
/// cells, 10 pixels high, the second cell named: rows past the ninth lie
/// below the table's extents, scrolled away.
std::map<std::string, Object> tableOfRows(int rows, std::vector<uint32_t> tableStates) {
  std::map<std::string, Object> objects;
  Object table{.role = Role::table, .states = std::move(tableStates), .width = 200, .height = 100};
  table.children.push_back("/head");
  objects["/head"] = {.role = Role::columnHeader, .states = {State::showing}, .width = 200, .height = 10};
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < 2; ++c) {
      const std::string path = "/cell/" + std::to_string(r) + "/" + std::to_string(c);
      table.children.push_back(path);
      // Row r starts at y 10 + 10r, so row 8 ends exactly at the table's lower edge of 100 and row
      // 9 starts there. Cells scrolled away still carry the showing state, which leaves their
      // position as the only sign that they are out of view.
      objects[path] = {.role = Role::tableCell,
                       .states = {State::showing},
                       .x = c * 100,
                       .y = 10 + r * 10,
                       .width = 100,
                       .height = 10,
                       .name = c == 1 ? "row " + std::to_string(r) : ""};
    }
  }
  // Moved in last, because the loop above is still adding child paths to it.
  objects["/t"] = std::move(table);
  return objects;
}

TEST(AtspiVisibleRows, BigAndSelfManagingTablesAreReadByWhatIsOnScreen) {
  // A table that makes its cells on demand, or one with many rows, is
  // never asked for its children: points down its visible part find the
  // rows on screen, one element each, the header left out.
  struct Case {
    const char* what;
    int rows;
    std::vector<uint32_t> states;
  };
  // The first table has only 41 children but manages its descendants. The second lacks that state
  // and has 301, so its size alone must keep it from being listed.
  const std::vector<Case> cases = {
      {"manages its descendants", 20, {State::showing, State::managesDescendants}},
      {"more rows than are listed", 150, {State::showing}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    AtspiTestPeer peer(tableOfRows(c.rows, c.states), {});
    AtspiPeerLane lane(peer);
    lane.connections.deadline = AtspiBus::Clock::now() + 5s;
    const std::array<std::string_view, 1> rows = {AXAttribute::visibleRows};
    const auto answer = lane.reader.read(at("/t"), rows);
    ASSERT_TRUE(answer);
    const auto* found = answer->front().elements();
    ASSERT_NE(found, nullptr);
    std::vector<AXElement> expected;
    // Nine rows fit below the header. Each is expected as its first cell, though the second one
    // has the name; this differs from the listed table in the test above, where the named cell
    // stands for the row.
    for (int r = 0; r < 9; ++r) expected.push_back(at(("/cell/" + std::to_string(r) + "/0").c_str()));
    EXPECT_EQ(*found, expected);
    EXPECT_EQ(peer.calls("GetChildren"), 0);
    EXPECT_EQ(peer.calls("GetMatches"), 0);
    // At most one probe per probeStep pixels of the table's height of 100, plus one.
    EXPECT_LE(peer.calls("GetAccessibleAtPoint"), 100 / AtspiVisibleRows::probeStep + 1);
  }
}

TEST(AtspiAttributeReader, TheChildrenOfAnElementThatManagesItsDescendantsAreNeverListed) {
  AtspiTestPeer peer(
      {
          {"/sheet",
           {.role = Role::table,
            .states = {State::showing, State::managesDescendants},
            .children = {"/cell"}}},
          {"/panel", {.role = Role::scrollPane, .states = {State::showing}, .children = {"/b"}}},
          {"/cell", {.role = Role::tableCell}},
          {"/b", {.role = Role::pushButton}},
      },
      {});
  AtspiPeerLane lane(peer);
  const std::array<std::string_view, 1> children = {AXAttribute::children};
  // The answer is an empty list and not an error, even though the peer holds "/cell" as a child.
  EXPECT_EQ(lane.reader.read(at("/sheet"), children), (std::vector<AXValue>{{std::vector<AXElement>{}}}));
  EXPECT_EQ(lane.reader.read(at("/panel"), children), (std::vector<AXValue>{{elements({"/b"})}}));
  // The one call belongs to "/panel"; "/sheet" caused none.
  EXPECT_EQ(peer.calls("GetChildren"), 1);
  // Within a scan the role read brings the states along, and the next
  // read lists the children without asking the states again.
  lane.connections.deadline = AtspiBus::Clock::now() + 5s;
  const std::array<std::string_view, 1> role = {AXAttribute::role};
  ASSERT_TRUE(lane.reader.read(at("/panel"), role));
  // Counted after the role read, so an unchanged number below means the children read found the
  // states already at hand.
  const int statesAsked = peer.calls("GetState");
  EXPECT_EQ(lane.reader.read(at("/panel"), children), (std::vector<AXValue>{{elements({"/b"})}}));
  EXPECT_EQ(peer.calls("GetState"), statesAsked);
}

TEST(AtspiAttributeReader, ALongListOfAToolkitSlowToListIsReadByTheRangeOnScreen) {
  // 3,000 buttons in a grid of 10 a row, 30 pixels a row; the toolkit
  // gives no place to those scrolled away. Rows 40 to 59 are on screen.
  std::map<std::string, Object> objects;
  Object grid{.role = Role::viewport, .states = {State::showing}, .width = 800, .height = 90000};
  std::vector<AXElement> onScreen;
  for (int i = 0; i < 3000; ++i) {
    const std::string path = "/b/" + std::to_string(i);
    grid.children.push_back(path);
    const int row = i / 10;
    // These are the buttons with index 400 to 599, 200 in all. Button 400 sits at (0, 0) and
    // button 599 at (720, 570).
    const bool shown = row >= 40 && row < 60;
    // Every button claims to be showing, so only offscreenCoordinate tells the scrolled ones
    // apart.
    objects[path] = {.role = Role::pushButton,
                     .states = shownAndEnabled,
                     .x = shown ? (i % 10) * 80 : offscreenCoordinate,
                     .y = shown ? (row - 40) * 30 : offscreenCoordinate,
                     .width = 80,
                     .height = 30};
    if (shown) onScreen.push_back(at(path.c_str()));
  }
  objects["/grid"] = std::move(grid);
  // The toolkit name and version are filled in here, unlike in the other tests, because the
  // behaviour under test depends on which toolkit answers.
  AtspiTestPeer peer(std::move(objects), {.toolkit = "GTK", .version = "3.24.41"});
  AtspiPeerLane lane(peer);
  lane.connections.deadline = AtspiBus::Clock::now() + 5s;
  const std::array<std::string_view, 1> children = {AXAttribute::children};
  const auto answer = lane.reader.read(at("/grid"), children);
  ASSERT_TRUE(answer);
  const auto* found = answer->front().elements();
  ASSERT_NE(found, nullptr);
  // Checks only that no visible button is missing. Neighbours outside the range may be returned
  // too, within the bound that follows.
  for (const auto& button : onScreen)
    EXPECT_NE(std::find(found->begin(), found->end(), button), found->end()) << button.path;
  // Near the visible ones only, and never the whole list.
  EXPECT_LT(found->size(), 3 * onScreen.size());
  EXPECT_EQ(peer.calls("GetChildren"), 0);
  // Far fewer lookups than the 3,000 children, so the range must be located without fetching them
  // one by one.
  EXPECT_LT(peer.calls("GetChildAtIndex"), 1200);
}

}  // namespace
}  // namespace glintkey
