/*
 * Checks how planned windows are paired with handles, first by window number and then by exact
 * frame. Handles without a known number have their frames read one at a time, with a stop question
 * before each read, and frame matching happens only if that reading runs to its end. The table
 * test scripts both callbacks and logs their calls, so it pins down the order and number of reads
 * as well as the pairs. A second test checks that a pair carries the complete window.
 */
#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/WindowMatching.h"

namespace glintkey {
namespace {

using FrameRead = Result<std::optional<GlobalRect>, ReadError>;

// Equal in size to kB and different only in x, so a match on size alone would give wrong pairs.
constexpr GlobalRect kA{0, 0, 400, 300};
constexpr GlobalRect kB{500, 0, 400, 300};

WindowInfo window(uint32_t id, GlobalRect bounds) {
  return {.id = WindowID(id), .owner = PID(10), .ownerName = {}, .layer = 0, .alpha = 1, .bounds = bounds};
}

// A stop costs only the pairs that depend on frames. Windows identified by number still pair,
// because that needs no callback.
TEST(WindowMatchingPair, PairsByNumberThenByExactFrameUnderTheStopRules) {
  struct Case {
    std::string_view name;
    std::vector<WindowInfo> planned{};
    // An unordered map, and the first row lists window 2 before window 1; the expected pairs still
    // follow the planned order.
    std::unordered_map<WindowID, std::string> identified{};
    std::vector<std::string> unidentified{};
    // Needs an entry for each handle that gets read, because the callback looks it up with at(),
    // which throws on a missing key.
    std::map<std::string, FrameRead> frames{};
    /// The 1-based question on which `shouldStop` first answers true; 0 never.
    int stopOnAsk = 0;
    std::vector<std::pair<uint32_t, std::string>> pairs{};
    // Empty when reading ran to its end. Unsupported and unavailable reads do not set it; an
    // unresponsive read or a true stop question does.
    std::optional<StopReason> stop{};
    /// Every call made, in order: "?" for `shouldStop`, a handle for `frame`.
    std::vector<std::string> calls{};
  };
  // In the shared-handle row, "off" is half a unit too high at 300.5 and matches nothing, windows
  // 1 and 2 both take "a1" because it comes before "a2", and each of the four handles is read once
  // for three windows. In the stop predicate row, the frame of "a" equals window 1's and was read
  // before the second question stopped the work, yet window 1 stays unpaired.
  const Case cases[] = {
      {.name = "identified windows read no frame and ask nothing",
       .planned = {window(1, kA), window(2, kB)},
       .identified = {{WindowID(2), "two"}, {WindowID(1), "one"}},
       .unidentified = {"x"},
       .frames = {{"x", FrameRead(std::optional(kA))}},
       .pairs = {{1, "one"}, {2, "two"}},
       .calls = {}},
      {.name = "first exact frame wins, handles are shared, frames read once",
       .planned = {window(1, kA), window(2, kA), window(3, kB)},
       .unidentified = {"off", "a1", "a2", "b"},
       .frames = {{"off", FrameRead(std::optional(GlobalRect{0, 0, 400, 300.5}))},
                  {"a1", FrameRead(std::optional(kA))},
                  {"a2", FrameRead(std::optional(kA))},
                  {"b", FrameRead(std::optional(kB))}},
       .pairs = {{1, "a1"}, {2, "a1"}, {3, "b"}},
       .calls = {"?", "off", "?", "a1", "?", "a2", "?", "b"}},
      {.name = "no frame or a different frame gives no pair",
       .planned = {window(1, kA)},
       .unidentified = {"none", "b"},
       .frames = {{"none", FrameRead(std::optional<GlobalRect>())}, {"b", FrameRead(std::optional(kB))}},
       .pairs = {},
       .calls = {"?", "none", "?", "b"}},
      {.name = "unsupported and unavailable reads only skip that handle",
       .planned = {window(1, kA)},
       .unidentified = {"unsupported", "unavailable", "a"},
       .frames = {{"unsupported", FrameRead(fail(ReadError::unsupported))},
                  {"unavailable", FrameRead(fail(ReadError::unavailable))},
                  {"a", FrameRead(std::optional(kA))}},
       .pairs = {{1, "a"}},
       .calls = {"?", "unsupported", "?", "unavailable", "?", "a"}},
      {.name = "an unresponsive read ends reading; identified windows still pair",
       .planned = {window(1, kA), window(2, kB), window(3, kA)},
       .identified = {{WindowID(2), "two"}},
       .unidentified = {"slow", "a"},
       .frames = {{"slow", FrameRead(fail(ReadError::unresponsive))}, {"a", FrameRead(std::optional(kA))}},
       .pairs = {{2, "two"}},
       .stop = StopReason::unresponsive,
       .calls = {"?", "slow"}},
      {.name = "the stop predicate ends reading; frames read before it pair nothing",
       .planned = {window(1, kA), window(2, kB)},
       .identified = {{WindowID(2), "two"}},
       .unidentified = {"a", "b"},
       .frames = {{"a", FrameRead(std::optional(kA))}, {"b", FrameRead(std::optional(kB))}},
       .stopOnAsk = 2,
       .pairs = {{2, "two"}},
       .stop = StopReason::budget,
       .calls = {"?", "a", "?"}},
      {.name = "stop from the start reads nothing",
       .planned = {window(1, kA)},
       .unidentified = {"a"},
       .frames = {{"a", FrameRead(std::optional(kA))}},
       .stopOnAsk = 1,
       .pairs = {},
       .stop = StopReason::budget,
       .calls = {"?"}},
      {.name = "nothing unidentified: no pair, no stop",
       .planned = {window(1, kA)},
       .pairs = {},
       .calls = {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> calls;
    int asks = 0;
    // Logs the handle before answering, so failed reads show up in the call list too.
    const auto frame = [&](const std::string& handle) {
      calls.push_back(handle);
      return c.frames.at(handle);
    };
    // Stays true once the chosen question is reached. With stopOnAsk = 2 the first question lets
    // "a" be read and the second ends the reading, which gives the calls "?", "a", "?". With 0 it
    // never stops.
    const auto shouldStop = [&] {
      calls.push_back("?");
      ++asks;
      return c.stopOnAsk > 0 && asks >= c.stopOnAsk;
    };
    // This Result is the matcher's own template over the handle type, not the value-or-error
    // Result behind FrameRead.
    const WindowMatching::Result<std::string> result =
        WindowMatching::pair(c.planned, c.identified, c.unidentified, frame, shouldStop);
    std::vector<std::pair<uint32_t, std::string>> pairs{};
    // Reduces each window to its number to keep the rows short; the other fields are checked in
    // the next test.
    for (const auto& [w, handle] : result.pairs) pairs.emplace_back(w.id.raw(), handle);
    EXPECT_EQ(pairs, c.pairs);
    EXPECT_EQ(result.stop, c.stop);
    // Catches a skipped question, a repeated read or a read after the stop, none of which need
    // change the pairs.
    EXPECT_EQ(calls, c.calls);
  }
}

// Uses an owner name and an alpha of 0.8 so that a pair rebuilt from number and frame alone would
// not compare equal. The handles are ints here, which shows that the matcher does not depend on
// strings.
TEST(WindowMatchingPair, PairsCarryThePlannedWindowItself) {
  const WindowInfo planned{.id = WindowID(7),
                           .owner = PID(3),
                           .ownerName = "Mail",
                           .layer = 0,
                           .alpha = 0.8,
                           .bounds = {1, 2, 3, 4}};
  const auto result = WindowMatching::pair(
      std::vector<WindowInfo>{planned}, std::unordered_map<WindowID, int>{}, std::vector<int>{5},
      [](const int&) {
        // Equal to the planned bounds in all four numbers, as the exact match requires.
        return FrameRead(std::optional(GlobalRect{1, 2, 3, 4}));
      },
      [] { return false; });
  // Fatal, because the next check reads the first pair.
  ASSERT_EQ(result.pairs.size(), 1u);
  EXPECT_EQ(result.pairs[0], std::make_pair(planned, 5));
  EXPECT_EQ(result.stop, std::nullopt);
}

}  // namespace
}  // namespace glintkey
