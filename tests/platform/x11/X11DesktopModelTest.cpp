/*
 * Checks the functions that turn X11 data into the program's own model, with inputs built in the
 * tests as plain values. Raw property bytes are decoded first, into numbers, texts, process ids
 * and frame margins. Facts about windows then get a layer and are described as a list, which
 * WindowSnapshot parses back, so a change to either side of that exchange shows up here. The last
 * tests pick the dock's process and order the monitors. Malformed or missing input is expected to
 * give an absent value.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string_view>

#include "core/WindowSnapshot.h"
#include "platform/x11/X11DesktopModel.h"

namespace glintkey::x11 {
namespace {

// CARDINAL and STRING are predefined atoms whose numbers the X protocol fixes, so they can be
// written here without asking a server.
constexpr std::uint32_t kCardinal = 6;
constexpr std::uint32_t kString = 31;

// Builds a well-formed property of 32-bit items. `length` counts items, not bytes: {7, 8} gives
// length 2 and 8 bytes of data, in the machine's own byte order.
RawProperty words32(std::uint32_t type, std::vector<std::uint32_t> items) {
  RawProperty p{.type = type, .format = 32, .length = static_cast<std::uint32_t>(items.size()), .data = {}};
  p.data.resize(items.size() * 4);
  // An empty vector may hand out a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (!items.empty()) std::memcpy(p.data.data(), items.data(), p.data.size());
  return p;
}

// With 8-bit items, length and byte count are the same. Braced initializers run in order, so the
// size is read before the text is moved away.
RawProperty text8(std::uint32_t type, std::string text) {
  return {
      .type = type, .format = 8, .length = static_cast<std::uint32_t>(text.size()), .data = std::move(text)};
}

// Reads each property both as a CARDINAL number and as a STRING text. Type, format and length must
// all fit, so no case yields both.
TEST(X11PropertyTest, MalformedPropertiesReadAsAbsent) {
  struct Case {
    std::string_view name;
    std::optional<RawProperty> property;
    std::optional<std::uint32_t> word;
    std::optional<std::string> text;
  };
  // Still claims two items, which need 8 bytes, but holds only 7. The first item is whole, yet the
  // property must be refused entirely.
  RawProperty truncated = words32(kCardinal, {7, 8});
  truncated.data.pop_back();
  // The opposite mismatch: two items are claimed and only 4 bytes are there, so trusting `length`
  // would read past the data.
  RawProperty overlong = words32(kCardinal, {7});
  overlong.length = 2;
  const Case cases[] = {
      {"not set", std::nullopt, std::nullopt, std::nullopt},
      {"cardinal", words32(kCardinal, {4242}), 4242, std::nullopt},
      {"first of several", words32(kCardinal, {1, 2, 3}), 1, std::nullopt},
      {"no items", words32(kCardinal, {}), std::nullopt, std::nullopt},
      {"other type", words32(kString, {4242}), std::nullopt, std::nullopt},
      {"8-bit data", text8(kCardinal, "abcd"), std::nullopt, std::nullopt},
      {"16-bit data", RawProperty{.type = kCardinal, .format = 16, .length = 2, .data = "abcd"}, std::nullopt,
       std::nullopt},
      {"data shorter than length", truncated, std::nullopt, std::nullopt},
      {"length beyond data", overlong, std::nullopt, std::nullopt},
      {"string", text8(kString, "abc"), std::nullopt, "abc"},
      {"empty string", text8(kString, ""), std::nullopt, ""},
      {"string of another type", text8(kCardinal, "abc"), std::nullopt, std::nullopt},
      {"string in 32-bit items", words32(kString, {0x00636261}), std::nullopt, std::nullopt},
      {"string with length mismatch", RawProperty{.type = kString, .format = 8, .length = 5, .data = "abc"},
       std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(firstWord(c.property, kCardinal), c.word);
    // An empty string is a present value and differs from an absent one, whereas a number property
    // without items has no first word and reads as absent.
    EXPECT_EQ(bytes(c.property, kString), c.text);
  }
}

// 0x7fffffff is the largest id accepted. From 0x80000000 on, the value would turn negative as a
// signed 32-bit number, and 0 names no process.
TEST(X11PropertyTest, ProcessIdsMustBePositiveSigned32Bit) {
  EXPECT_EQ(processID(std::nullopt), std::nullopt);
  EXPECT_EQ(processID(0u), std::nullopt);
  EXPECT_EQ(processID(1u), PID(1));
  EXPECT_EQ(processID(0x7fffffffu), PID(0x7fffffff));
  EXPECT_EQ(processID(0x80000000u), std::nullopt);
  EXPECT_EQ(processID(0xffffffffu), std::nullopt);
}

TEST(X11PropertyTest, FrameExtentsAreFourCardinals) {
  struct Case {
    std::string_view name;
    std::optional<RawProperty> property;
    std::optional<FrameExtents> expected;
  };
  // The four margins differ so that a swapped pair is noticed. Four zeros are a valid answer, not
  // an absent one. The 8-bit case has 16 bytes, as many as four words, so only its format gives it
  // away.
  const Case cases[] = {
      {"not set", std::nullopt, std::nullopt},
      {"left, right, top, bottom", words32(kCardinal, {26, 27, 23, 30}),
       FrameExtents{.left = 26, .right = 27, .top = 23, .bottom = 30}},
      {"no margins", words32(kCardinal, {0, 0, 0, 0}), FrameExtents{}},
      {"three items", words32(kCardinal, {26, 27, 23}), std::nullopt},
      {"five items", words32(kCardinal, {26, 27, 23, 30, 1}), std::nullopt},
      {"other type", words32(kString, {26, 27, 23, 30}), std::nullopt},
      {"8-bit data", text8(kCardinal, std::string(16, 'a')), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(frameExtents(c.property), c.expected);
  }
}

// WM_CLASS holds two nul-terminated strings, the instance and then the class. The class is taken
// unless it is empty or missing, then the instance; with neither there is no name.
TEST(X11PropertyTest, ApplicationClassPrefersTheClassOverTheInstance) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view name;
    std::string_view wmClass;
    std::optional<std::string> expected;
  };
  // The `sv` suffix keeps the embedded nuls. Converted from a plain literal, "gimp\0Gimp\0" would
  // end at the first nul and lose its class.
  const Case cases[] = {
      {"instance and class", "gimp\0Gimp\0"sv, "Gimp"},
      {"class without trailing nul", "gimp\0Gimp"sv, "Gimp"},
      {"empty class", "gimp\0\0"sv, "gimp"},
      {"instance only", "gimp"sv, "gimp"},
      {"class only", "\0Gimp\0"sv, "Gimp"},
      {"both empty", "\0\0"sv, std::nullopt},
      {"empty", ""sv, std::nullopt},
      {"extra strings ignored", "a\0B\0c\0"sv, "B"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(applicationClass(c.wmClass), c.expected);
  }
}

TEST(X11PropertyTest, Latin1BecomesUtf8) {
  // A Latin-1 byte from 0x80 up becomes two bytes: 0xe9 gives 0xc0 + 3 = 0xc3 and 0x80 + 0x29 =
  // 0xa9. The space also ends the hex escape before it.
  EXPECT_EQ(latin1ToUtf8("caf\xe9 \xff"), "caf\xc3\xa9 \xc3\xbf");
  EXPECT_EQ(latin1ToUtf8("plain"), "plain");
}

TEST(X11LayerTest, LayerFollowsTypeRedirectAndOwner) {
  const PID self(500);
  struct Case {
    std::string_view name;
    WindowFacts facts;
    int layer;
  };
  // Being a dock outweighs override-redirect. Our own process id matters only for
  // override-redirect windows: it lifts them to the overlay layer, while a managed window of ours
  // stays normal.
  const Case cases[] = {
      {"managed window", {.pid = PID(42)}, Layer::normal},
      {"our own managed window", {.pid = self}, Layer::normal},
      {"dock", {.pid = PID(42), .isDock = true}, Layer::dock},
      {"override-redirect dock", {.overrideRedirect = true, .pid = PID(42), .isDock = true}, Layer::dock},
      {"popup of another process", {.overrideRedirect = true, .pid = PID(42)}, Layer::popup},
      {"popup of an unknown process", {.overrideRedirect = true}, Layer::popup},
      {"our own panel", {.overrideRedirect = true, .pid = self}, Layer::overlay},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(layerOf(c.facts, self), c.layer);
  }
  // Popups hide what lies behind them but are never planned as windows.
  EXPECT_GT(Layer::popup, WindowLayer::status);
  EXPECT_LT(Layer::popup, WindowLayer::overlay);
}

// The descriptions are read by the window model: what it parses back is the
// contract between the two.
TEST(X11DescribeTest, WindowModelReadsTheDescriptionsBack) {
  const PID self(500);
  // The third entry is the desktop window, which the snapshot drops. From there on indices shift
  // by one: facts[3] is read back as windows[2], and facts[6] as windows[5].
  const std::vector<WindowFacts> facts = {
      {.client = 0xffffffffu,
       .frame = {10, 20, 300, 200},
       .pid = PID(42),
       .className = "Gedit",
       .opacity = 0x80000000u},
      {.client = 0x1400007, .frame = {-5, 0, 50, 40}, .pid = std::nullopt},
      {.client = 0x1600001, .frame = {0, 0, 1920, 1080}, .pid = PID(43), .isDesktop = true},
      {.client = 0x1800002, .overrideRedirect = true, .frame = {5, 5, 80, 20}, .pid = self, .opacity = 0},
      {.client = 0x1a00003, .frame = {0, 1050, 1920, 30}, .pid = PID(44), .isDock = true},
      {.client = 0x1c00004, .frame = {40, 40, 200, 100}, .pid = PID(42), .isModal = true},
      {.client = 0x1e00005,
       .overrideRedirect = true,
       .frame = {60, 60, 90, 120},
       .pid = PID(42),
       .isMenu = true},
  };
  const auto snapshot = WindowSnapshot::fromWindowList(describeAll(facts, self));
  ASSERT_EQ(snapshot.windows.size(), 6u);  // the desktop window is left out
  EXPECT_FALSE(snapshot.windows[0].isModal || snapshot.windows[0].isMenu);
  EXPECT_TRUE(snapshot.windows[4].isModal);
  EXPECT_FALSE(snapshot.windows[4].isMenu);
  EXPECT_TRUE(snapshot.windows[5].isMenu);
  // This window is override-redirect and belongs to another process, which alone would make it a
  // popup; being a menu gives it the menu layer instead.
  EXPECT_EQ(snapshot.windows[5].layer, WindowLayer::popUpMenu);

  const WindowInfo& translucent = snapshot.windows[0];
  // The largest 32-bit id has to come back whole, not as a negative number.
  EXPECT_EQ(translucent.id, WindowID(0xffffffffu));
  EXPECT_EQ(translucent.owner, PID(42));
  EXPECT_EQ(translucent.ownerName, "Gedit");
  EXPECT_EQ(translucent.layer, 0);
  EXPECT_EQ(translucent.bounds, GlobalRect(10, 20, 300, 200));
  // Opacity is a fraction of the 32-bit range: 0x80000000 / 0xffffffff lies about 1.2e-10 above
  // one half, hence the tolerance.
  EXPECT_NEAR(translucent.alpha, 0.5, 1e-9);

  const WindowInfo& unknownOwner = snapshot.windows[1];
  // An unknown process becomes owner 0 with an empty name, and an unset opacity means fully
  // opaque. Such a window still hides what lies behind it.
  EXPECT_EQ(unknownOwner.owner, PID(0));
  EXPECT_EQ(unknownOwner.ownerName, "");
  EXPECT_EQ(unknownOwner.alpha, 1.0);
  EXPECT_EQ(unknownOwner.bounds, GlobalRect(-5, 0, 50, 40));
  EXPECT_TRUE(unknownOwner.occludes(self));

  const WindowInfo& panel = snapshot.windows[2];
  EXPECT_EQ(panel.layer, WindowLayer::overlay);
  EXPECT_EQ(panel.alpha, 0.0);
  // Our panel is recognised by owner and layer even when it is fully transparent.
  EXPECT_TRUE(panel.isOverlayPanel(self));

  EXPECT_EQ(snapshot.windows[3].layer, WindowLayer::dock);
}

TEST(X11DescribeTest, DockIsTheFrontmostDockWindowWithAKnownOwner) {
  // Listed front to back. Window 2 is the frontmost dock but has no known owner, so window 3
  // supplies the dock's process and window 4 is not reached.
  const std::vector<WindowFacts> windows = {
      {.client = 1, .pid = PID(10)},
      {.client = 2, .pid = std::nullopt, .isDock = true},
      {.client = 3, .pid = PID(30), .isDock = true},
      {.client = 4, .pid = PID(40), .isDock = true},
  };
  // The outer parentheses keep the macro from splitting its arguments at the comma inside the
  // braces.
  EXPECT_EQ(appFacts(PID(10), windows), (RunningAppFacts{.frontmost = PID(10), .dock = PID(30)}));
  EXPECT_EQ(appFacts(std::nullopt, {}), RunningAppFacts{});
}

TEST(X11DisplaysTest, PrimaryMonitorComesFirst) {
  const Monitor left{.name = 301, .primary = false, .bounds = {-1280, 0, 1280, 1024}};
  const Monitor main{.name = 302, .primary = true, .bounds = {0, 0, 1920, 1080}};
  const Monitor right{.name = 303, .primary = false, .bounds = {1920, 0, 1920, 1080}};
  const GlobalRect root{0, 0, 3200, 1080};
  struct Case {
    std::string_view name;
    std::vector<Monitor> monitors;
    std::optional<GlobalRect> root;
    std::vector<Display> expected;
  };
  // The primary is moved, not swapped: {left, right, main} becomes main, left, right, where a swap
  // would give main, right, left. The root window counts only when no monitor is listed, and then
  // gets id 0.
  const Case cases[] = {
      {"primary moves to the front, the rest keep their order",
       {left, right, main},
       root,
       {{DisplayID(302), main.bounds}, {DisplayID(301), left.bounds}, {DisplayID(303), right.bounds}}},
      {"no primary keeps server order",
       {right, left},
       root,
       {{DisplayID(303), right.bounds}, {DisplayID(301), left.bounds}}},
      {"no monitors: the root", {}, root, {{DisplayID(0), root}}},
      {"nothing known", {}, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(displaysFrom(c.monitors, c.root), c.expected);
  }
}

}  // namespace
}  // namespace glintkey::x11
