/*
 * Feeds request lines to `AutomationDispatcher` and checks both the calls that reach the target
 * and the reply that comes back. The dispatcher decodes the line, calls the target, takes a
 * snapshot afterwards and encodes it with the request's `id`. A recording target stands at the far
 * end, so a request that fails to decode can be shown to have caused no call. The failure tests
 * check that a readable reply still comes back, whether the line is broken, the chord is refused
 * or the snapshot itself cannot be written.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "automation/AutomationDispatcher.h"
#include "automation/AutomationJson.h"

namespace glintkey {
namespace {

/// Records what the requests asked for, in order, and answers with a
/// snapshot whose phase counts the calls so far.
class RecordingTarget final : public AutomationTarget {
 public:
  std::vector<std::string> calls;
  // When set, `configure` fails with this text.
  std::optional<std::string> refusal;
  // Goes into the snapshot's panel; a value that is not finite makes the snapshot impossible to
  // write as JSON.
  double panelWidth = 10;

  SessionSnapshot snapshot() override {
    SessionSnapshot s;
    s.phase = "after " + std::to_string(calls.size());
    s.overlayPanels = {RectDump{0, 0, panelWidth, 10}};
    return s;
  }
  // Recorded as JSON text, so a row can spell the expected input just as it stands in the request.
  // The dereference relies on the input having an encoding, which holds for those decoded from
  // these requests.
  void press(const AutomationInput& input) override { calls.push_back("press " + *encode(input)); }
  void openWindow() override { calls.push_back("openWindow"); }
  Result<void, std::string> configure(HotKey chord) override {
    calls.push_back("configure " + std::to_string(chord.keyCode) + "/" +
                    std::to_string(chord.modifiers.rawValue));
    // Checked after the call is recorded, so a refused chord still appears in `calls`.
    if (refusal) return fail(*refusal);
    return ok();
  }
  /// Knows one name.
  Result<HotKey, std::string> chordNamed(std::string_view name) override {
    calls.push_back("name " + std::string(name));
    if (name == "Ctrl+Super+K") return HotKey{40, Modifiers{9}};
    return fail("no key is called \"" + std::string(name) + "\"");
  }
};

// Pastes both parts in unescaped. That is what lets rows send broken UTF-8 in the `id` or an
// object with two commands. The `id` starts at byte 7 of the line, counted from 0, a number the
// offsets in the error texts depend on.
std::string request(std::string_view id, std::string_view command) {
  return R"({"id":")" + std::string(id) + R"(","command":)" + std::string(command) +
         R"(,"replyPath":"/tmp/r"})";
}

// Uses EXPECT since ASSERT cannot be used in a function that returns a value. A reply that cannot
// be decoded fails here and then comes back empty, so the caller's checks can still run.
AutomationReply replyOf(const std::string& text) {
  EXPECT_EQ(text.find('\n'), std::string::npos) << "a reply is one line";
  auto reply = decode<AutomationReply>(text);
  EXPECT_TRUE(reply.hasValue()) << text;
  return reply.hasValue() ? reply.value() : AutomationReply{};
}

TEST(AutomationDispatcher, EachCommandReachesTheTargetAndTheReplyCarriesTheSnapshotAfterIt) {
  struct Case {
    std::string_view name;
    std::string command;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"status asks nothing", R"({"status":{}})", {}},
      {"press, each input in order",
       R"({"press":{"_0":[{"trigger":{}},{"letters":{"_0":"sa"}},{"backspace":{}},{"escape":{}}]}})",
       {R"(press {"trigger":{}})", R"(press {"letters":{"_0":"sa"}})", R"(press {"backspace":{}})",
        R"(press {"escape":{}})"}},
      {"configure", R"({"configure":{"triggerKeyCode":40,"triggerModifiers":9}})", {"configure 40/9"}},
      {"configure by name", R"({"configure":{"chord":"Ctrl+Super+K"}})", {"name Ctrl+Super+K", "configure 40/9"}},
      {"openWindow", R"({"openWindow":{}})", {"openWindow"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    AutomationDispatcher dispatcher(target);
    const AutomationReply reply = replyOf(dispatcher.handle(request("r1", c.command)));
    EXPECT_EQ(target.calls, c.calls);
    EXPECT_EQ(reply.id, "r1");
    EXPECT_EQ(reply.error, std::nullopt);
    // The number shows when the snapshot was taken. A chord given by name makes two calls, the
    // lookup and then `configure`, so its reply must say "after 2"; a snapshot taken too early
    // would give a lower number.
    EXPECT_EQ(reply.snapshot.phase, "after " + std::to_string(c.calls.size()));
  }
}

TEST(AutomationDispatcher, ARefusedChordIsTheReplysError) {
  RecordingTarget target;
  target.refusal = "Hold Ctrl, Alt or Super with the key.";
  AutomationDispatcher dispatcher(target);
  const AutomationReply reply =
      replyOf(dispatcher.handle(request("c", R"({"configure":{"triggerKeyCode":40,"triggerModifiers":2}})")));
  EXPECT_EQ(reply.error, "Hold Ctrl, Alt or Super with the key.");
  EXPECT_EQ(reply.id, "c");

  // A name that is not understood never reaches the recorder's check.
  target.calls.clear();
  const AutomationReply unread =
      replyOf(dispatcher.handle(request("d", R"({"configure":{"chord":"Hyper+K"}})")));
  EXPECT_EQ(unread.error, "no key is called \"Hyper+K\"");
  // The lookup is the single call: after an unknown name `configure` is not reached, and the error
  // is the lookup's own, not the `refusal` that is still set.
  EXPECT_EQ(target.calls, std::vector<std::string>{"name Hyper+K"});
}

TEST(AutomationDispatcher, WhatCannotBeReadGetsAnErrorAndDoesNothing) {
  struct Case {
    std::string_view name;
    std::string line;
    // Expected in the reply. It is empty where the line is not JSON, or where the `id` is missing,
    // not a string or not UTF-8; a fault elsewhere in the line must not lose it.
    std::string id;
    std::string error;
  };
  // The path of the faulty value stands before the message, and the text after "not valid JSON: "
  // is the JSON library's own. Offsets count bytes of the whole line from 0. With the `id` "u8",
  // the command starts at 7 + 2 + 12 = 21 and the bad byte is 35 further on, at 56. With "cut" the
  // command starts one later but its bad byte comes one earlier, so it is 56 again.
  const Case cases[] = {
      {"not JSON", "status please", "",
       "malformed request: The given data was not valid JSON: parse error at line 1, column 1: syntax error "
       "while parsing value - invalid literal; last read: 's'"},
      {"empty line", "", "",
       "malformed request: The given data was not valid JSON: parse error at line 1, column 1: syntax error "
       "while parsing value - unexpected end of input; expected '[', '{', or a literal"},
      {"an id but no command", R"({"id":"q","replyPath":""})", "q",
       "malformed request: command: No value associated with key \"command\"."},
      {"two commands at once", request("two", R"({"status":{},"openWindow":{}})"), "two",
       "malformed request: command: Invalid number of keys found, expected one."},
      {"an input of the wrong type", request("w", R"({"press":{"_0":[{"letters":{"_0":7}}]}})"), "w",
       "malformed request: command.press._0[0].letters._0: Expected to decode String but found a number "
       "instead."},
      {"an id that is not a string", R"({"id":7,"command":{"status":{}},"replyPath":""})", "",
       "malformed request: id: Expected to decode String but found a number instead."},
      // The bytes are named by offset, never echoed: the reply itself must
      // stay UTF-8.
      {"letters that are not UTF-8", request("u8", "{\"press\":{\"_0\":[{\"letters\":{\"_0\":\"a\xff\"}}]}}"),
       "u8", "malformed request: not valid UTF-8 at byte 56"},
      {"a truncated sequence", request("cut", "{\"press\":{\"_0\":[{\"letters\":{\"_0\":\"\xc3\"}}]}}"),
       "cut", "malformed request: not valid UTF-8 at byte 56"},
      {"an id that is not UTF-8", request("\xc0\xaf", R"({"status":{}})"), "",
       "malformed request: not valid UTF-8 at byte 7"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingTarget target;
    AutomationDispatcher dispatcher(target);
    const AutomationReply reply = replyOf(dispatcher.handle(c.line));
    EXPECT_EQ(reply.id, c.id);
    EXPECT_EQ(reply.error, c.error);
    // Nothing may be carried out from a line that is faulty in part, not even the two valid
    // commands given at once.
    EXPECT_TRUE(target.calls.empty());
    EXPECT_EQ(reply.snapshot.phase, "after 0") << "an error reply still carries the snapshot";
  }
}

TEST(AutomationDispatcher, OversizedAndUnwritableSnapshotsStillGetAReply) {
  RecordingTarget target;
  AutomationDispatcher dispatcher(target);
  // Called without any request text, for a line that was too long to be taken in.
  const AutomationReply oversized = replyOf(dispatcher.oversized());
  EXPECT_EQ(oversized.error, "request longer than 65536 bytes");
  EXPECT_EQ(oversized.snapshot.phase, "after 0");

  // JSON has no number for infinity, so encoding the snapshot fails although the request was fine.
  // The reply then carries an empty snapshot in its place and keeps the `id`, so the sender can
  // still match it.
  target.panelWidth = std::numeric_limits<double>::infinity();
  const AutomationReply unwritable = replyOf(dispatcher.handle(request("n", R"({"status":{}})")));
  EXPECT_EQ(unwritable.id, "n");
  ASSERT_TRUE(unwritable.error);
  // Checks the beginning alone; the rest comes from the encoder and may change without breaking
  // this test.
  EXPECT_TRUE(unwritable.error->starts_with("cannot write the snapshot: ")) << *unwritable.error;
  EXPECT_EQ(unwritable.snapshot, SessionSnapshot{});
}

}  // namespace
}  // namespace glintkey
