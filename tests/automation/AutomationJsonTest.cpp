/*
 * Pins the JSON form of the automation messages in both directions, since programs outside this
 * one read and write it. Values are encoded and compared with JSON written out by hand, and the
 * same JSON is decoded and compared with the values, so a mistake made alike in both directions
 * cannot hide. The middle tests cover number ranges and the optional fields. The last ones pin how
 * failures are reported: a `DecodeError` has a kind, a path to the faulty value and a description,
 * and the encoder names a path in the same way.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <string_view>

#include "automation/AutomationJson.h"

namespace glintkey {
namespace {

using nlohmann::json;

// Encodes to text and parses it again, so that tests compare JSON values and not bytes. After a
// failed encoding it returns a JSON null; the test has been marked as failed by then.
template <typename T>
json encodedJson(const T& value) {
  const auto text = encode(value);
  EXPECT_TRUE(text.hasValue()) << (text.hasValue() ? "" : text.error().message());
  return text.hasValue() ? json::parse(*text) : json();
}

// Returns the error of a decoding that must fail. If it succeeds, the test is marked as failed and
// an empty error is returned for the caller to compare. The type is the template's parameter, so
// one instance for each type can be stored in a table as a plain function pointer.
template <typename T>
DecodeError decodeErrorOf(std::string_view text) {
  const auto decoded = decode<T>(text);
  EXPECT_FALSE(decoded.hasValue()) << "decoded: " << text;
  return decoded.hasValue() ? DecodeError{} : decoded.error();
}

// A union is written as an object with one key naming the case and the payload in an object below
// it. A payload without a name of its own goes under `_0`, and a case without payload has an empty
// object.
TEST(AutomationJson, UnionsEncodeAndDecodeAsTheirTableRows) {
  struct InputCase {
    std::string_view name;
    AutomationInput value;
    std::string_view json;
  };
  const InputCase inputs[] = {
      {"trigger", AutomationInput::trigger(), R"({"trigger":{}})"},
      {"trigger with an action", AutomationInput::trigger("right", std::nullopt),
       R"({"trigger":{"action":"right"}})"},
      {"trigger repeating", AutomationInput::trigger(std::nullopt, true), R"({"trigger":{"repeat":true}})"},
      {"trigger with both", AutomationInput::trigger("ctrl-click", false),
       R"({"trigger":{"action":"ctrl-click","repeat":false}})"},
      {"trigger with a search", AutomationInput::trigger(std::nullopt, std::nullopt, "Save as\u2026"),
       R"({"trigger":{"search":"Save as\u2026"}})"},
      {"escape", AutomationInput::escape(), R"({"escape":{}})"},
      {"backspace", AutomationInput::backspace(), R"({"backspace":{}})"},
      {"letters", AutomationInput::letters("sa"), R"({"letters":{"_0":"sa"}})"},
      {"letters, non-ASCII", AutomationInput::letters("ä\"\\"), R"({"letters":{"_0":"ä\"\\"}})"},
      {"click", AutomationInput::click(12.5, -3), R"({"click":{"x":12.5,"y":-3.0}})"},
      {"chord", AutomationInput::chord(49, 3), R"({"chord":{"keyCode":49,"modifiers":3}})"},
      {"chord at the widest", AutomationInput::chord(65535, 255),
       R"({"chord":{"keyCode":65535,"modifiers":255}})"},
  };
  for (const InputCase& c : inputs) {
    SCOPED_TRACE(c.name);
    // Compared after parsing, so `-3` and `-3.0` count as equal and an escaped character equals
    // the plain one.
    EXPECT_EQ(encodedJson(c.value), json::parse(c.json));
    EXPECT_EQ(decode<AutomationInput>(c.json), c.value);
  }

  struct CommandCase {
    std::string_view name;
    AutomationCommand value;
    std::string_view json;
  };
  // `configure` has two forms under one name, told apart by their keys: a key code with modifiers,
  // or a `chord` given as text.
  const CommandCase commands[] = {
      {"status", AutomationCommand::status(), R"({"status":{}})"},
      {"press nothing", AutomationCommand::press({}), R"({"press":{"_0":[]}})"},
      {"press", AutomationCommand::press({AutomationInput::letters("sa"), AutomationInput::escape()}),
       R"({"press":{"_0":[{"letters":{"_0":"sa"}},{"escape":{}}]}})"},
      {"configure", AutomationCommand::configure(49, 3),
       R"({"configure":{"triggerKeyCode":49,"triggerModifiers":3}})"},
      {"configure by name", AutomationCommand::configure(std::string("Ctrl+Super+K")),
       R"({"configure":{"chord":"Ctrl+Super+K"}})"},
      {"openWindow", AutomationCommand::openWindow(), R"({"openWindow":{}})"},
  };
  for (const CommandCase& c : commands) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(encodedJson(c.value), json::parse(c.json));
    EXPECT_EQ(decode<AutomationCommand>(c.json), c.value);
  }
}

TEST(AutomationJson, ASessionsModeIsOptionalInTheSnapshot) {
  SessionSnapshot snapshot;
  snapshot.phase = "showing";
  // A snapshot without a mode must lack the keys altogether; it is not enough for them to be null
  // or empty.
  EXPECT_FALSE(encodedJson(snapshot).contains("action"));
  EXPECT_FALSE(encodedJson(snapshot).contains("search"));
  snapshot.action = "drag";
  snapshot.repeat = true;
  snapshot.search = "open";
  const json encoded = encodedJson(snapshot);
  EXPECT_EQ(encoded["search"], "open");
  EXPECT_EQ(encoded["action"], "drag");
  EXPECT_EQ(encoded["repeat"], true);
  // Goes through text and back, so the optional fields are shown to survive both ways.
  EXPECT_EQ(decode<SessionSnapshot>(encoded.dump()), snapshot);
  // An optional may be absent but not of the wrong type, and the error's path leads into the
  // payload of the case.
  EXPECT_EQ(decodeErrorOf<AutomationInput>(R"({"trigger":{"action":3}})").path, "trigger.action");
  EXPECT_EQ(decodeErrorOf<AutomationInput>(R"({"trigger":{"search":[]}})").path, "trigger.search");
}

// Unknown keys are passed over, so a sender may add some without breaking the reader. They do not
// count as a case either: `trigger` beside an unknown `tap` is one case, not two. An object with
// unknown keys alone therefore has no case and fails, as a later table shows.
TEST(AutomationJson, DecodingIgnoresWhatNamesNoCaseOrField) {
  struct Case {
    std::string_view name;
    std::string_view json;
    AutomationInput expected;
  };
  const Case cases[] = {
      {"a key naming no case is not counted", R"({"trigger":{},"tap":{}})", AutomationInput::trigger()},
      {"extra payload keys are ignored", R"({"escape":{"why":1}})", AutomationInput::escape()},
      {"extra labels beside the payload", R"({"chord":{"keyCode":1,"modifiers":2,"x":0}})",
       AutomationInput::chord(1, 2)},
      {"whitespace and key order", " {\n\"click\" : { \"y\" : 2 , \"x\" : 1 } }\t",
       AutomationInput::click(1, 2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode<AutomationInput>(c.json), c.expected);
  }
}

// The inputs of a `press` are keys typed one after another, so their order in the array has to be
// kept.
TEST(AutomationJson, RequestWithPressDecodesInOrder) {
  const auto request = decode<AutomationRequest>(
      R"({"id":"42","replyPath":"/tmp/reply.json",
          "command":{"press":{"_0":[{"letters":{"_0":"sa"}},{"escape":{}}]}}})");
  ASSERT_TRUE(request.hasValue()) << request.error().message();
  EXPECT_EQ(
      *request,
      (AutomationRequest{
          .id = "42",
          .command = AutomationCommand::press({AutomationInput::letters("sa"), AutomationInput::escape()}),
          .replyPath = "/tmp/reply.json",
      }));
}

// Comparing the whole document catches a key that is missing, misspelt or surplus. The optional
// `action`, `repeat` and `search` of the snapshot are left unset and so must be absent from the
// expected text; they have a test of their own.
TEST(AutomationJson, FullReplyHasExactlyTheFieldNames) {
  AutomationReply reply{
      .id = "r1",
      .error = "busy",
      .snapshot = {
          .phase = "showing",
          .typed = "s",
          .hints = {{.label = "sa", .pid = 7, .surface = "menuBar", .frame = {1, 2, 3, 4}}},
          .overlayPanels = {{0, 0, 1920, 1080}},
          .accessibilityTrusted = true,
          .triggerRegistered = false,
          .trigger = {49, 3},
          .lastScan =
              ScanDump{.durationMs = 30.25,
                       .nodesRead = 900,
                       .candidatesBeforeOcclusion = 120,
                       .candidates = 80,
                       .apps = {{.pid = 7,
                                 .extrasOnly = true,
                                 .roots = {"statusItems"},
                                 .durationMs = 2,
                                 .nodesRead = 30,
                                 .stop = "nodeLimit",
                                 .candidates = 4,
                                 .webAreaResults = {3, -1},
                                 .webFlags = {{"search", "collection"}}}},
                       .droppedStatusItems = {{.frame = {5, 6, 7, 8}, .keptPid = 7, .droppedPid = 9}}},
          .lastPerform = PerformDump{.pid = 7,
                                     .surface = "window",
                                     .plan = "press",
                                     .act = "pressed",
                                     .frontmostBefore = false,
                                     .frontmostAfter = true},
          .appWindow = RectDump{10, 20, 400, 300},
      }};
  // `webFlags` is a list of pairs in C++ but an object here: the pair of "search" and "collection"
  // becomes one key with its value.
  const json expected = json::parse(R"({
    "id": "r1", "error": "busy",
    "snapshot": {
      "phase": "showing", "typed": "s",
      "hints": [{"label": "sa", "pid": 7, "surface": "menuBar",
                 "frame": {"x": 1, "y": 2, "width": 3, "height": 4}}],
      "overlayPanels": [{"x": 0, "y": 0, "width": 1920, "height": 1080}],
      "accessibilityTrusted": true, "triggerRegistered": false,
      "trigger": {"keyCode": 49, "modifiers": 3},
      "lastScan": {
        "durationMs": 30.25, "nodesRead": 900, "candidatesBeforeOcclusion": 120, "candidates": 80,
        "apps": [{"pid": 7, "extrasOnly": true, "roots": ["statusItems"], "durationMs": 2,
                  "nodesRead": 30, "stop": "nodeLimit", "candidates": 4, "webAreaResults": [3, -1],
                  "webFlags": {"search": "collection"}}],
        "droppedStatusItems": [{"frame": {"x": 5, "y": 6, "width": 7, "height": 8},
                                "keptPid": 7, "droppedPid": 9}]},
      "lastPerform": {"pid": 7, "surface": "window", "plan": "press", "act": "pressed",
                      "frontmostBefore": false, "frontmostAfter": true},
      "appWindow": {"x": 10, "y": 20, "width": 400, "height": 300}}})");
  // Compared as JSON values, so 1 and 1.0 are the same number and key order is free.
  EXPECT_EQ(encodedJson(reply), expected);
  // Reads the handwritten JSON, so decoding is checked against the expected names and not just
  // against what the encoder wrote.
  EXPECT_EQ(fromJson<AutomationReply>(expected), reply);
  // The full way through text. Decoding has to bring back each field set above, including the
  // nested lists.
  EXPECT_EQ(decode<AutomationReply>(*encode(reply)), reply);
}

TEST(AutomationJson, AbsentOptionalsAreOmittedNotNull) {
  AutomationReply reply;
  reply.id = "r1";
  reply.snapshot.phase = "idle";
  // Not const, because nulls are written into it further down.
  json encoded = encodedJson(reply);
  EXPECT_FALSE(encoded.contains("error"));
  for (const char* key : {"lastScan", "lastPerform", "appWindow"}) {
    SCOPED_TRACE(key);
    EXPECT_FALSE(encoded["snapshot"].contains(key));
  }
  EXPECT_EQ(decode<AutomationReply>(encoded.dump()), reply);

  // One flag is set and the other is not: an unknown `frontmostBefore` must be left out rather
  // than written as `false`.
  PerformDump lastPerform;
  lastPerform.frontmostAfter = true;
  const json perform = encodedJson(lastPerform);
  EXPECT_FALSE(perform.contains("frontmostBefore"));
  EXPECT_EQ(perform["frontmostAfter"], true);
  EXPECT_FALSE(encodedJson(AppScanDump{}).contains("stop"));

  // A driver that writes null for an absent value is read as leaving it out.
  encoded["error"] = nullptr;
  encoded["snapshot"]["lastScan"] = nullptr;
  // Compared with the same `reply` as before, whose optionals are unset, so null and a missing key
  // come out alike.
  EXPECT_EQ(fromJson<AutomationReply>(encoded), reply);
}

// Numbers are range-checked against their field and must be whole for integer
// fields; JSON's 7.0 is the whole number 7.
TEST(AutomationJson, IntegerFieldsTakeWholeNumbersInRange) {
  struct Case {
    std::string_view name;
    std::string_view json;
    // Empty for a number that must be refused; `error` then holds the full message, path included.
    std::optional<TriggerDump> expected;
    std::string_view error;
  };
  // The limits are those of 16 and 8 bits: 65535 and 255 pass, 65536 and 256 do not. What counts
  // is the value and not its spelling, so `3e0` is read as 3. The last number is 2^64, too large
  // for any 64-bit integer; the JSON library keeps it as a floating-point number, which is why the
  // message shows it as 1.8446744073709552e+19.
  const Case cases[] = {
      {"largest key code", R"({"keyCode":65535,"modifiers":255})", TriggerDump{65535, 255}, ""},
      {"zero", R"({"keyCode":0,"modifiers":-0})", TriggerDump{0, 0}, ""},
      {"written as a float", R"({"keyCode":49.0,"modifiers":3e0})", TriggerDump{49, 3}, ""},
      {"key code one too large", R"({"keyCode":65536,"modifiers":0})", std::nullopt,
       "keyCode: Parsed JSON number <65536> does not fit in UInt16."},
      {"negative modifier", R"({"keyCode":1,"modifiers":-1})", std::nullopt,
       "modifiers: Parsed JSON number <-1> does not fit in UInt8."},
      {"modifier one too large", R"({"keyCode":1,"modifiers":256})", std::nullopt,
       "modifiers: Parsed JSON number <256> does not fit in UInt8."},
      {"fractional key code", R"({"keyCode":49.5,"modifiers":0})", std::nullopt,
       "keyCode: Parsed JSON number <49.5> does not fit in UInt16."},
      {"huge key code", R"({"keyCode":18446744073709551616,"modifiers":0})", std::nullopt,
       "keyCode: Parsed JSON number <1.8446744073709552e+19> does not fit in UInt16."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto decoded = decode<TriggerDump>(c.json);
    // A row with a value is done after the comparison; the checks below read the error, which such
    // a row does not have.
    if (c.expected) {
      EXPECT_EQ(decoded, *c.expected);
      continue;
    }
    ASSERT_FALSE(decoded.hasValue());
    EXPECT_EQ(decoded.error().kind, DecodeError::Kind::dataCorrupted);
    EXPECT_EQ(decoded.error().message(), c.error);
  }
}

TEST(AutomationJson, WideIntegerFieldsKeepTheirFullRange) {
  struct Case {
    std::string_view name;
    // Kept as text so that the digits reach the decoder just as written; a C++ number could not
    // hold the one past the largest or show the float spelling.
    std::string_view nodesRead;
    std::optional<int64_t> expected;
  };
  // 9223372036854775808 is 2^63, one more than the largest signed value, though it would fit an
  // unsigned one. The float rows matter because the largest value, 2^63 - 1, has no exact `double`
  // and rounds up to 2^63: a range check against that rounded limit would let 2^63 through. -2^63
  // is exact as a `double` and is in range.
  const Case cases[] = {
      {"largest", "9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"smallest", "-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"one past the largest", "9223372036854775808", std::nullopt},
      {"2^63 as a float", "9.223372036854775808e18", std::nullopt},
      {"-2^63 as a float", "-9.223372036854775808e18", std::numeric_limits<int64_t>::min()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The other required fields are filled in, so that `nodesRead` is the one thing that can fail;
    // the path check below depends on it.
    const std::string text =
        R"({"durationMs":1,"nodesRead":)" + std::string(c.nodesRead) +
        R"(,"candidatesBeforeOcclusion":0,"candidates":0,"apps":[],"droppedStatusItems":[]})";
    const auto decoded = decode<ScanDump>(text);
    if (!c.expected) {
      ASSERT_FALSE(decoded.hasValue());
      EXPECT_EQ(decoded.error().path, "nodesRead");
      EXPECT_EQ(decoded.error().kind, DecodeError::Kind::dataCorrupted);
      continue;
    }
    ASSERT_TRUE(decoded.hasValue()) << decoded.error().message();
    EXPECT_EQ(decoded->nodesRead, *c.expected);
  }
  // 2147483648 is 2^31, one more than a signed 32-bit process ID can hold. It must be refused and
  // not wrap round to a negative number.
  const auto pid = decode<HintDump>(R"({"label":"a","pid":2147483648,"surface":"dock",
                                        "frame":{"x":0,"y":0,"width":0,"height":0}})");
  ASSERT_FALSE(pid.hasValue());
  EXPECT_EQ(pid.error().message(), "pid: Parsed JSON number <2147483648> does not fit in Int32.");
}

TEST(AutomationJson, WrongShapesFailNamingTheField) {
  using Kind = DecodeError::Kind;
  struct Case {
    std::string_view name;
    // Which type to decode differs from row to row, so the row brings the matching instance of
    // `decodeErrorOf` along.
    DecodeError (*decodeAs)(std::string_view);
    std::string_view json;
    DecodeError expected;
  };
  // Shared by objects with no known case and with more than one; the text does not tell the two
  // apart.
  const std::string keyCount = "Invalid number of keys found, expected one.";
  // The kind tells the faults apart: a missing key is `keyNotFound`, a null in a required place is
  // `valueNotFound`, another JSON type is `typeMismatch`, and a number that does not fit is
  // `dataCorrupted`. Paths join names with dots and count list entries from 0, so
  // `command.press._0[1].chord.modifiers` lies in the second input. A fault of the outermost value
  // has an empty path. In the row with `"error":false` the empty snapshot is incomplete as well,
  // so it also pins that `error` is reported first.
  const Case cases[] = {
      {"two cases",
       decodeErrorOf<AutomationInput>,
       R"({"trigger":{},"escape":{}})",
       {Kind::typeMismatch, "", keyCount}},
      {"no case", decodeErrorOf<AutomationInput>, R"({})", {Kind::typeMismatch, "", keyCount}},
      {"only unknown keys",
       decodeErrorOf<AutomationCommand>,
       R"({"reboot":{}})",
       {Kind::typeMismatch, "", keyCount}},
      {"a case of the other union",
       decodeErrorOf<AutomationCommand>,
       R"({"trigger":{}})",
       {Kind::typeMismatch, "", keyCount}},
      {"union as a string",
       decodeErrorOf<AutomationCommand>,
       R"("status")",
       {Kind::typeMismatch, "", "Expected to decode Dictionary but found a string instead."}},
      {"empty payload not an object",
       decodeErrorOf<AutomationInput>,
       R"({"trigger":true})",
       {Kind::typeMismatch, "trigger", "Expected to decode Dictionary but found a boolean instead."}},
      {"payload null",
       decodeErrorOf<AutomationCommand>,
       R"({"status":null})",
       {Kind::valueNotFound, "status", "Expected Dictionary value but found null instead."}},
      {"unlabelled payload missing",
       decodeErrorOf<AutomationInput>,
       R"({"letters":{}})",
       {Kind::keyNotFound, "letters._0", R"(No value associated with key "_0".)"}},
      {"letters as an array",
       decodeErrorOf<AutomationInput>,
       R"({"letters":{"_0":["s"]}})",
       {Kind::typeMismatch, "letters._0", "Expected to decode String but found an array instead."}},
      {"click coordinate as text",
       decodeErrorOf<AutomationInput>,
       R"({"click":{"x":"1","y":2}})",
       {Kind::typeMismatch, "click.x", "Expected to decode Double but found a string instead."}},
      {"chord key code null",
       decodeErrorOf<AutomationInput>,
       R"({"chord":{"keyCode":null,"modifiers":0}})",
       {Kind::valueNotFound, "chord.keyCode", "Expected UInt16 value but found null instead."}},
      {"configure without modifiers",
       decodeErrorOf<AutomationCommand>,
       R"({"configure":{"triggerKeyCode":49}})",
       {Kind::keyNotFound, "configure.triggerModifiers",
        R"(No value associated with key "triggerModifiers".)"}},
      {"press payload not a list",
       decodeErrorOf<AutomationCommand>,
       R"({"press":{"_0":{"escape":{}}}})",
       {Kind::typeMismatch, "press._0", "Expected to decode Array but found a dictionary instead."}},
      {"bad input deep in a request",
       decodeErrorOf<AutomationRequest>,
       R"({"id":"1","replyPath":"","command":{"press":{"_0":[{"escape":{}},{"chord":{"keyCode":49}}]}}})",
       {Kind::keyNotFound, "command.press._0[1].chord.modifiers",
        R"(No value associated with key "modifiers".)"}},
      {"two cases deep in a request",
       decodeErrorOf<AutomationRequest>,
       R"({"id":"1","replyPath":"","command":{"press":{"_0":[{"escape":{},"backspace":{}}]}}})",
       {Kind::typeMismatch, "command.press._0[0]", keyCount}},
      {"request without reply path",
       decodeErrorOf<AutomationRequest>,
       R"({"id":"1","command":{"status":{}}})",
       {Kind::keyNotFound, "replyPath", R"(No value associated with key "replyPath".)"}},
      {"numeric request id",
       decodeErrorOf<AutomationRequest>,
       R"({"id":1,"command":{"status":{}},"replyPath":""})",
       {Kind::typeMismatch, "id", "Expected to decode String but found a number instead."}},
      {"request as a list",
       decodeErrorOf<AutomationRequest>,
       R"([])",
       {Kind::typeMismatch, "", "Expected to decode Dictionary but found an array instead."}},
      {"optional of the wrong type",
       decodeErrorOf<AutomationReply>,
       R"({"id":"1","error":false,"snapshot":{}})",
       {Kind::typeMismatch, "error", "Expected to decode String but found a boolean instead."}},
      {"flag given as text",
       decodeErrorOf<SessionSnapshot>,
       R"({"phase":"idle","typed":"","hints":[],"overlayPanels":[],"accessibilityTrusted":"true",
           "triggerRegistered":true,"trigger":{"keyCode":49,"modifiers":3}})",
       {Kind::typeMismatch, "accessibilityTrusted", "Expected to decode Bool but found a string instead."}},
      {"hint without frame",
       decodeErrorOf<SessionSnapshot>,
       R"({"phase":"idle","typed":"","hints":[{"label":"a","pid":1,"surface":"dock"}],"overlayPanels":[],
           "accessibilityTrusted":true,"triggerRegistered":true,"trigger":{"keyCode":49,"modifiers":3}})",
       {Kind::keyNotFound, "hints[0].frame", R"(No value associated with key "frame".)"}},
      {"web flag that is not text",
       decodeErrorOf<AppScanDump>,
       R"({"pid":1,"extrasOnly":false,"roots":[],"durationMs":0,"nodesRead":0,"candidates":0,
           "webAreaResults":[],"webFlags":{"search":1}})",
       {Kind::typeMismatch, "webFlags.search", "Expected to decode String but found a number instead."}},
      {"web area result not whole",
       decodeErrorOf<AppScanDump>,
       R"({"pid":1,"extrasOnly":false,"roots":[],"durationMs":0,"nodesRead":0,"candidates":0,
           "webAreaResults":[1,2.5],"webFlags":{}})",
       {Kind::dataCorrupted, "webAreaResults[1]", "Parsed JSON number <2.5> does not fit in Int."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Compares kind, path and description at once.
    EXPECT_EQ(c.decodeAs(c.json), c.expected);
  }
}

TEST(AutomationJson, TextThatIsNotJsonFailsClearly) {
  const std::string_view cases[] = {
      "",
      R"({"id":)",
      R"({"status":{}} trailing)",
      R"({"status":{},})",
      R"({'status':{}})",
      "{\"letters\":{\"_0\":\"\xff\"}}",
      R"({"letters":{"_0":"\ud800"}})",
      R"({"click":{"x":1e400,"y":0}})",
      R"({"click":{"x":NaN,"y":0}})",
  };
  for (std::string_view text : cases) {
    SCOPED_TRACE(text);
    const DecodeError error = decodeErrorOf<AutomationInput>(text);
    EXPECT_EQ(error.kind, DecodeError::Kind::dataCorrupted);
    // The text fails before any field is looked at, so there is no path to name.
    EXPECT_EQ(error.path, "");
    EXPECT_TRUE(error.description.starts_with("The given data was not valid JSON: ")) << error.description;
    EXPECT_FALSE(error.description.starts_with("[json.exception")) << error.description;
  }
}

// JSON has no form for NaN, infinity or text that is not UTF-8. The JSON library would write the
// two numbers as null, so the encoder has to refuse them itself, and it names the field in the
// same path style as decoding does.
TEST(AutomationJson, EncodingRefusesWhatJsonCannotHold) {
  AutomationReply reply;
  reply.snapshot.appWindow = RectDump{0, 0, NAN, 0};
  const auto nan = encode(reply);
  ASSERT_FALSE(nan.hasValue());
  EXPECT_EQ(nan.error().path, "snapshot.appWindow.width");

  // The first coordinate is valid, so the path must point at the second.
  const auto infinite = encode(AutomationInput::click(0, -INFINITY));
  ASSERT_FALSE(infinite.hasValue());
  EXPECT_EQ(infinite.error().path, "click.y");

  AutomationRequest request;
  // The bad text is in the second input, hence `[1]` in the path. The index in the message counts
  // bytes within that string, where "a" is 0 and the bad byte is 1, and not within the whole
  // document.
  request.command = AutomationCommand::press({AutomationInput::escape(), AutomationInput::letters("a\xff")});
  const auto badText = encode(request);
  ASSERT_FALSE(badText.hasValue());
  EXPECT_EQ(badText.error().message(), "command.press._0[1].letters._0: invalid UTF-8 byte at index 1: 0xFF");
}

}  // namespace
}  // namespace glintkey
