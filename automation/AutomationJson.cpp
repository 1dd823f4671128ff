/*
 * Converts the automation records to and from JSON text. Decoding parses the text, then overloads
 * of `read` walk the value by type, each handing its children a Path; the first fault is thrown as
 * a DecodeFailure, which `fromJson` catches and returns as an error. Encoding builds a JSON value
 * with the matching `write` overloads, searches it for numbers JSON cannot hold, then dumps it to
 * text. The two families must agree on keys, on which fields are optional and on the order of
 * union cases, or a record written here will not read back.
 */
#include "automation/AutomationJson.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <concepts>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

namespace glintkey {

// The path is empty for a fault at the root and for text that did not parse; the description then
// stands alone.
std::string DecodeError::message() const { return path.empty() ? description : path + ": " + description; }

std::string EncodeError::message() const { return path.empty() ? description : path + ": " + description; }

namespace {

using nlohmann::json;

// A position in the document. Kept as a chain of stack frames and spelled out
// only when something fails, so a successful decode builds no strings.
struct Path {
  // Null only at the root, which has no key or index of its own.
  const Path* parent = nullptr;
  // A view, not a copy: it points at a literal or at a key inside the document, and both must
  // outlive the Path.
  std::string_view key;
  std::size_t index = 0;
  bool isIndex = false;

  // The child points back at this object, so it is usable only while its parent is alive. The
  // nested `read` calls keep to that, as each parent sits in a frame further up the stack.
  Path child(std::string_view k) const { return {this, k, 0, false}; }
  Path at(std::size_t i) const { return {this, {}, i, true}; }

  std::string str() const {
    std::vector<const Path*> chain;
    // Walks from the innermost step outwards and leaves the root out, so the loop below goes
    // through the chain in reverse.
    for (const Path* p = this; p->parent != nullptr; p = p->parent) chain.push_back(p);
    std::string out;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      const Path& p = **it;
      if (p.isIndex) {
        out += '[' + std::to_string(p.index) + ']';
        continue;
      }
      // Dots go between keys only. The x of a click that is the third input of a request comes out
      // as `command.press._0[2].click.x`.
      if (!out.empty()) out += '.';
      out += p.key;
    }
    return out;
  }
};

// nlohmann's messages start with "[json.exception.<kind>.<n>] "; the rest is
// what a reader needs.
std::string withoutExceptionTag(std::string_view what) {
  // Both the prefix and the closing "] " must be there; otherwise the text is returned whole. The
  // 2 added below drops the bracket and the space.
  const auto end = what.find("] ");
  if (what.starts_with("[json.exception.") && end != std::string_view::npos) what.remove_prefix(end + 2);
  return std::string(what);
}

// ---------------------------------------------------------------------------
// Decoding. Faults travel as a private exception inside this file and become a
// DecodeError at the public entry points.

struct DecodeFailure {
  // A type of its own, so that `fromJson` can tell it from the library's exceptions and keep its
  // kind and path.
  DecodeError error;
};

// The path must be turned into text here: the throw unwinds the stack frames that its chain points
// into.
[[noreturn]] void failAt(DecodeError::Kind kind, const Path& path, std::string description) {
  throw DecodeFailure{DecodeError{kind, path.str(), std::move(description)}};
}

std::string_view foundName(const json& v) {
  switch (v.type()) {
    case json::value_t::null:
      return "null";
    case json::value_t::boolean:
      return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float:
      return "a number";
    case json::value_t::string:
      return "a string";
    case json::value_t::array:
      return "an array";
    case json::value_t::object:
      return "a dictionary";
    default:
      return "an unsupported value";
  }
}

// A value of the wrong JSON type: null gets its own kind, as for a missing value.
[[noreturn]] void mismatch(const json& v, const Path& path, std::string_view expected) {
  // Null in an optional field does not get this far, since `Fields::optional` takes it as absent.
  // A required field, an array element or a map value that is null does.
  if (v.is_null()) {
    failAt(DecodeError::Kind::valueNotFound, path,
           "Expected " + std::string(expected) + " value but found null instead.");
  }
  failAt(DecodeError::Kind::typeMismatch, path,
         "Expected to decode " + std::string(expected) + " but found " + std::string(foundName(v)) +
             " instead.");
}

// Returns a reference into `v`, so nothing is copied and the result lives only as long as `v`. The
// same goes for `asArray`.
const json::object_t& asObject(const json& v, const Path& path) {
  if (!v.is_object()) mismatch(v, path, "Dictionary");
  return v.get_ref<const json::object_t&>();
}

const json::array_t& asArray(const json& v, const Path& path) {
  if (!v.is_array()) mismatch(v, path, "Array");
  return v.get_ref<const json::array_t&>();
}

void read(const json& v, const Path& path, std::string& out) {
  if (!v.is_string()) mismatch(v, path, "String");
  out = v.get_ref<const std::string&>();
}

void read(const json& v, const Path& path, bool& out) {
  if (!v.is_boolean()) mismatch(v, path, "Bool");
  out = v.get<bool>();
}

// Takes integers as well: 3 reads as 3.0. Integers beyond 2^53 may be rounded.
void read(const json& v, const Path& path, double& out) {
  if (!v.is_number()) mismatch(v, path, "Double");
  out = v.get<double>();
}

template <typename I>
constexpr std::string_view integerName() {
  // These names appear only in error messages. A record field of another integer type needs its
  // own branch here.
  if constexpr (std::is_same_v<I, int32_t>) return "Int32";
  if constexpr (std::is_same_v<I, int64_t>) return "Int";
  if constexpr (std::is_same_v<I, uint16_t>) return "UInt16";
  if constexpr (std::is_same_v<I, uint8_t>) return "UInt8";
}

// Whole numbers only, range-checked before any conversion: nlohmann's own
// get<uint16_t>() would silently wrap 65536 to 0 and truncate 1.5 to 1.
template <typename I>
requires(std::integral<I> && !std::same_as<I, bool>) void read(const json& v, const Path& path, I& out) {
  // The parser stores a non-negative whole number as unsigned and a negative one as signed, so
  // both cases are needed. For `uint16_t`, 65536 arrives unsigned and -1 signed; both fail
  // `in_range`, leave the switch by `break` and are reported below it.
  switch (v.type()) {
    case json::value_t::number_integer: {
      const int64_t n = v.get<int64_t>();
      if (std::in_range<I>(n)) {
        out = static_cast<I>(n);
        return;
      }
      break;
    }
    case json::value_t::number_unsigned: {
      const uint64_t n = v.get<uint64_t>();
      if (std::in_range<I>(n)) {
        out = static_cast<I>(n);
        return;
      }
      break;
    }
    case json::value_t::number_float: {
      const double d = v.get<double>();
      // max() + 1.0 is exact for the narrow types and rounds to 2^63 for Int,
      // so "below it" is the right upper bound for all of them.
      const double below = static_cast<double>(std::numeric_limits<I>::max()) + 1.0;
      // A float counts when it is whole: 5.0 reads as 5, while 1.5 fails the `trunc` test. For
      // `uint16_t`, `below` is 65536.0, so 65535.0 passes and 65536.0 does not. The range has to
      // be tested before the cast, because casting an out-of-range double to an integer is
      // undefined behaviour.
      if (std::isfinite(d) && std::trunc(d) == d && d >= static_cast<double>(std::numeric_limits<I>::min()) &&
          d < below) {
        out = static_cast<I>(d);
        return;
      }
      break;
    }
    default:
      mismatch(v, path, integerName<I>());
  }
  // Only numbers get here, having the right JSON type but a value that does not fit; other types
  // left through `mismatch`.
  failAt(DecodeError::Kind::dataCorrupted, path,
         "Parsed JSON number <" + v.dump() + "> does not fit in " + std::string(integerName<I>()) + ".");
}

// Declared ahead because the records nest: a request reads a command, a command reads a list of
// inputs, and `Fields` calls `read` before the records' own overloads are defined.
template <typename T>
void read(const json& v, const Path& path, std::vector<T>& out);
void read(const json& v, const Path& path, std::map<std::string, std::string>& out);
void read(const json& v, const Path& path, RectDump& out);
void read(const json& v, const Path& path, HintDump& out);
void read(const json& v, const Path& path, TriggerDump& out);
void read(const json& v, const Path& path, AppScanDump& out);
void read(const json& v, const Path& path, StatusItemDuplicateDump& out);
void read(const json& v, const Path& path, ScanDump& out);
void read(const json& v, const Path& path, PerformDump& out);
void read(const json& v, const Path& path, SessionSnapshot& out);
void read(const json& v, const Path& path, AutomationInput& out);
void read(const json& v, const Path& path, AutomationCommand& out);
void read(const json& v, const Path& path, AutomationRequest& out);
void read(const json& v, const Path& path, AutomationReply& out);

template <typename T>
void read(const json& v, const Path& path, std::vector<T>& out) {
  const json::array_t& items = asArray(v, path);
  out.clear();
  out.reserve(items.size());
  for (std::size_t i = 0; i < items.size(); ++i) {
    // A fresh item for each element, so nothing carries over from the one before. One bad element
    // fails the whole decode, with its index in the path.
    T item{};
    read(items[i], path.at(i), item);
    out.push_back(std::move(item));
  }
}

void read(const json& v, const Path& path, std::map<std::string, std::string>& out) {
  out.clear();
  // `out[key]` creates the entry before its value is read. A failure can therefore leave a
  // half-filled map, which does no harm because `fromJson` drops the record when anything throws.
  for (const auto& [key, value] : asObject(v, path)) read(value, path.child(key), out[key]);
}

// The fields of one JSON object, read by key.
class Fields {
 public:
  // Fails at once when `v` is not an object. Keeps references to the object and to `path`, so both
  // must outlive it. Keys that are never asked for are ignored, not reported.
  Fields(const json& v, const Path& path) : object_(asObject(v, path)), path_(path) {}

  template <typename T>
  Fields& required(std::string_view key, T& out) {
    // Built before the lookup because the missing-key error names the path of the key that should
    // have been there.
    const Path at = path_.child(key);
    const auto it = object_.find(key);
    if (it == object_.end()) {
      failAt(DecodeError::Kind::keyNotFound, at,
             "No value associated with key \"" + std::string(key) + "\".");
    }
    read(it->second, at, out);
    return *this;
  }

  /// Absent and null both read as absent.
  template <typename T>
  Fields& optional(std::string_view key, std::optional<T>& out) {
    const auto it = object_.find(key);
    if (it == object_.end() || it->second.is_null()) {
      // Clears any earlier value, so absence in the document is what the caller sees.
      out.reset();
      return *this;
    }
    // A present value must still decode: a wrong type fails the whole decode instead of counting
    // as absent.
    T value{};
    read(it->second, path_.child(key), value);
    out = std::move(value);
    return *this;
  }

 private:
  const json::object_t& object_;
  const Path& path_;
};

// Serves both faults of `unionCase`: no known key, and more than one.
constexpr std::string_view kInvalidKeyCount = "Invalid number of keys found, expected one.";

// Finds the one key of a union object that names a case; keys naming no case
// are not counted. Returns the case's index in `names` and its payload.
template <std::size_t N>
std::pair<std::size_t, const json*> unionCase(const json& v, const Path& path,
                                              const std::array<std::string_view, N>& names) {
  const json::object_t& object = asObject(v, path);
  std::optional<std::size_t> found;
  const json* payload = nullptr;
  for (std::size_t i = 0; i < N; ++i) {
    const auto it = object.find(names[i]);
    if (it == object.end()) continue;
    // The loop goes on after a match so that a second one is noticed. With the command names,
    // `{"press": ...}` gives index 1, while `{"press": ..., "status": ...}` fails here.
    if (found) failAt(DecodeError::Kind::typeMismatch, path, std::string(kInvalidKeyCount));
    found = i;
    payload = &it->second;
  }
  if (!found) failAt(DecodeError::Kind::typeMismatch, path, std::string(kInvalidKeyCount));
  return {*found, payload};
}

// The order matters twice: `read` switches on the index, and `write` picks the name by the
// variant's `index()`. A new case must take the same position here, in the variant and in the
// switch.
constexpr std::array<std::string_view, 6> kInputCases = {"trigger", "escape", "backspace",
                                                         "letters", "click",  "chord"};
// Bound in the same way to the switch in `read` and to the order of the command variant.
constexpr std::array<std::string_view, 4> kCommandCases = {"status", "press", "configure", "openWindow"};

void read(const json& v, const Path& path, AutomationInput& out) {
  const auto [index, payload] = unionCase(v, path, kInputCases);
  // A named local because `Fields` keeps a reference to it; a temporary would be gone by the end
  // of the next statement.
  const Path at = path.child(kInputCases[index]);
  // Built for every case, even those without fields, so the payload has to be an object:
  // `{"escape": {}}` is accepted and `{"escape": null}` is refused.
  Fields fields(*payload, at);
  switch (index) {
    case 0: {
      AutomationInput::Trigger trigger;
      fields.optional("action", trigger.action)
          .optional("repeat", trigger.repeat)
          .optional("search", trigger.search);
      out = {std::move(trigger)};
      return;
    }
    case 1:
      out = AutomationInput::escape();
      return;
    case 2:
      out = AutomationInput::backspace();
      return;
    case 3: {
      AutomationInput::Letters letters;
      // The text sits under the key `_0`, as in `{"letters": {"_0": "ab"}}`; the list of a `press`
      // command does the same.
      fields.required("_0", letters.text);
      out = {std::move(letters)};
      return;
    }
    case 4: {
      AutomationInput::Click click;
      fields.required("x", click.x).required("y", click.y);
      out = {click};
      return;
    }
    // Index 5, "chord": `unionCase` returns no index past the end of the names.
    default: {
      AutomationInput::Chord chord;
      fields.required("keyCode", chord.keyCode).required("modifiers", chord.modifiers);
      out = {chord};
      return;
    }
  }
}

void read(const json& v, const Path& path, AutomationCommand& out) {
  const auto [index, payload] = unionCase(v, path, kCommandCases);
  const Path at = path.child(kCommandCases[index]);
  Fields fields(*payload, at);
  switch (index) {
    case 0:
      out = AutomationCommand::status();
      return;
    case 1: {
      AutomationCommand::Press press;
      fields.required("_0", press.inputs);
      out = {std::move(press)};
      return;
    }
    case 2: {
      AutomationCommand::Configure configure;
      // Read into a local optional because `configure.chord` is a plain string and could not tell
      // an absent key from an empty one.
      std::optional<std::string> chord;
      fields.optional("chord", chord);
      // The chord wins: when it is present, the key code and modifiers are not even looked at.
      // Without it, both are required.
      if (chord) {
        configure.chord = std::move(*chord);
      } else {
        fields.required("triggerKeyCode", configure.triggerKeyCode)
            .required("triggerModifiers", configure.triggerModifiers);
      }
      out = {std::move(configure)};
      return;
    }
    default:
      out = AutomationCommand::openWindow();
      return;
  }
}

// As in the records below, fields are read in the order listed, so of several faults the first
// listed is the one reported.
void read(const json& v, const Path& path, RectDump& out) {
  Fields(v, path)
      .required("x", out.x)
      .required("y", out.y)
      .required("width", out.width)
      .required("height", out.height);
}

// `frame` is a record of its own; a fault in it gets a longer path, such as `hints[0].frame.x`
// within a snapshot.
void read(const json& v, const Path& path, HintDump& out) {
  Fields(v, path)
      .required("label", out.label)
      .required("pid", out.pid)
      .required("surface", out.surface)
      .required("frame", out.frame);
}

void read(const json& v, const Path& path, TriggerDump& out) {
  Fields(v, path).required("keyCode", out.keyCode).required("modifiers", out.modifiers);
}

void read(const json& v, const Path& path, AppScanDump& out) {
  Fields(v, path)
      .required("pid", out.pid)
      .required("extrasOnly", out.extrasOnly)
      .required("roots", out.roots)
      .required("durationMs", out.durationMs)
      .required("nodesRead", out.nodesRead)
      .optional("stop", out.stop)
      .required("candidates", out.candidates)
      .required("webAreaResults", out.webAreaResults)
      .required("webFlags", out.webFlags);
}

void read(const json& v, const Path& path, StatusItemDuplicateDump& out) {
  Fields(v, path)
      .required("frame", out.frame)
      .required("keptPid", out.keptPid)
      .required("droppedPid", out.droppedPid);
}

void read(const json& v, const Path& path, ScanDump& out) {
  Fields(v, path)
      .required("durationMs", out.durationMs)
      .required("nodesRead", out.nodesRead)
      .required("candidatesBeforeOcclusion", out.candidatesBeforeOcclusion)
      .required("candidates", out.candidates)
      .required("apps", out.apps)
      .required("droppedStatusItems", out.droppedStatusItems);
}

void read(const json& v, const Path& path, PerformDump& out) {
  Fields(v, path)
      .required("pid", out.pid)
      .required("surface", out.surface)
      .required("plan", out.plan)
      .required("act", out.act)
      .optional("frontmostBefore", out.frontmostBefore)
      .optional("frontmostAfter", out.frontmostAfter);
}

// The required fields must be there in every snapshot, so making a new one required turns away
// text written without it. An optional field may be missing.
void read(const json& v, const Path& path, SessionSnapshot& out) {
  Fields(v, path)
      .required("phase", out.phase)
      .required("typed", out.typed)
      .required("hints", out.hints)
      .required("overlayPanels", out.overlayPanels)
      .required("accessibilityTrusted", out.accessibilityTrusted)
      .required("triggerRegistered", out.triggerRegistered)
      .required("trigger", out.trigger)
      .optional("lastScan", out.lastScan)
      .optional("lastPerform", out.lastPerform)
      .optional("appWindow", out.appWindow)
      .optional("action", out.action)
      .optional("repeat", out.repeat)
      .optional("search", out.search);
}

void read(const json& v, const Path& path, AutomationRequest& out) {
  Fields(v, path)
      .required("id", out.id)
      .required("command", out.command)
      .required("replyPath", out.replyPath);
}

void read(const json& v, const Path& path, AutomationReply& out) {
  // A missing `error` is how a reply tells that the request was carried out.
  Fields(v, path).required("id", out.id).optional("error", out.error).required("snapshot", out.snapshot);
}

// ---------------------------------------------------------------------------
// Encoding.

json write(const std::string& v) { return v; }
// A character pointer given to `write` would land here, since pointer to bool is a standard
// conversion and is preferred to building a std::string. Pass std::string values.
json write(bool v) { return v; }
json write(double v) { return v; }
// Without this overload an integer would be ambiguous, as it converts equally well to bool and to
// double.
template <typename I>
requires(std::integral<I> && !std::same_as<I, bool>) json write(I v) { return v; }

// These must stand above the vector template and `Object`, whose bodies call `write` by plain name
// and would not find a record's overload declared further down.
json write(const RectDump& v);
json write(const HintDump& v);
json write(const TriggerDump& v);
json write(const AppScanDump& v);
json write(const StatusItemDuplicateDump& v);
json write(const ScanDump& v);
json write(const PerformDump& v);
json write(const SessionSnapshot& v);
json write(const AutomationInput& v);
json write(const AutomationCommand& v);
json write(const AutomationRequest& v);
json write(const AutomationReply& v);

template <typename T>
json write(const std::vector<T>& values) {
  // Starts as an array so that an empty list is written as `[]`; a default json value would come
  // out as null, which `read` refuses.
  json out = json::array();
  for (const T& v : values) out.push_back(write(v));
  return out;
}

json write(const std::map<std::string, std::string>& values) {
  json out = json::object();
  for (const auto& [key, value] : values) out[key] = value;
  return out;
}

// Builds one JSON object; optional fields are left out when absent, never null.
class Object {
 public:
  template <typename T>
  Object& field(std::string_view key, const T& value) {
    out_[std::string(key)] = write(value);
    return *this;
  }
  template <typename T>
  Object& optional(std::string_view key, const std::optional<T>& value) {
    if (value) field(key, *value);
    return *this;
  }
  // Moves the object out, so it is called once, as the last step of the chain.
  json done() { return std::move(out_); }

 private:
  // An object from the start: a trigger with no options set is written as `{}`, which `read`
  // accepts.
  json out_ = json::object();
};

json unionJson(std::string_view caseName, json payload) {
  json out = json::object();
  out[std::string(caseName)] = std::move(payload);
  return out;
}

json write(const AutomationInput& v) {
  // One overload for each alternative: `std::visit` does not compile if a new alternative is left
  // without a matching one.
  struct Payload {
    json operator()(const AutomationInput::Trigger& p) const {
      return Object()
          .optional("action", p.action)
          .optional("repeat", p.repeat)
          .optional("search", p.search)
          .done();
    }
    json operator()(const AutomationInput::Escape&) const { return json::object(); }
    json operator()(const AutomationInput::Backspace&) const { return json::object(); }
    json operator()(const AutomationInput::Letters& p) const { return Object().field("_0", p.text).done(); }
    json operator()(const AutomationInput::Click& p) const {
      return Object().field("x", p.x).field("y", p.y).done();
    }
    json operator()(const AutomationInput::Chord& p) const {
      return Object().field("keyCode", p.keyCode).field("modifiers", p.modifiers).done();
    }
  };
  // The alternative's position picks the key: the one at index 4 is written as `{"click": {"x":
  // ..., "y": ...}}`.
  return unionJson(kInputCases[v.value.index()], std::visit(Payload{}, v.value));
}

json write(const AutomationCommand& v) {
  struct Payload {
    json operator()(const AutomationCommand::Status&) const { return json::object(); }
    json operator()(const AutomationCommand::Press& p) const { return Object().field("_0", p.inputs).done(); }
    json operator()(const AutomationCommand::Configure& p) const {
      // Mirrors the choice in `read`: a chord is written alone, and the key code and modifiers
      // only when there is none.
      if (!p.chord.empty()) return Object().field("chord", p.chord).done();
      return Object()
          .field("triggerKeyCode", p.triggerKeyCode)
          .field("triggerModifiers", p.triggerModifiers)
          .done();
    }
    json operator()(const AutomationCommand::OpenWindow&) const { return json::object(); }
  };
  return unionJson(kCommandCases[v.value.index()], std::visit(Payload{}, v.value));
}

json write(const RectDump& v) {
  return Object().field("x", v.x).field("y", v.y).field("width", v.width).field("height", v.height).done();
}

json write(const HintDump& v) {
  return Object()
      .field("label", v.label)
      .field("pid", v.pid)
      .field("surface", v.surface)
      .field("frame", v.frame)
      .done();
}

json write(const TriggerDump& v) {
  return Object().field("keyCode", v.keyCode).field("modifiers", v.modifiers).done();
}

json write(const AppScanDump& v) {
  return Object()
      .field("pid", v.pid)
      .field("extrasOnly", v.extrasOnly)
      .field("roots", v.roots)
      .field("durationMs", v.durationMs)
      .field("nodesRead", v.nodesRead)
      .optional("stop", v.stop)
      .field("candidates", v.candidates)
      .field("webAreaResults", v.webAreaResults)
      .field("webFlags", v.webFlags)
      .done();
}

json write(const StatusItemDuplicateDump& v) {
  return Object()
      .field("frame", v.frame)
      .field("keptPid", v.keptPid)
      .field("droppedPid", v.droppedPid)
      .done();
}

json write(const ScanDump& v) {
  return Object()
      .field("durationMs", v.durationMs)
      .field("nodesRead", v.nodesRead)
      .field("candidatesBeforeOcclusion", v.candidatesBeforeOcclusion)
      .field("candidates", v.candidates)
      .field("apps", v.apps)
      .field("droppedStatusItems", v.droppedStatusItems)
      .done();
}

json write(const PerformDump& v) {
  return Object()
      .field("pid", v.pid)
      .field("surface", v.surface)
      .field("plan", v.plan)
      .field("act", v.act)
      .optional("frontmostBefore", v.frontmostBefore)
      .optional("frontmostAfter", v.frontmostAfter)
      .done();
}

json write(const SessionSnapshot& v) {
  return Object()
      .field("phase", v.phase)
      .field("typed", v.typed)
      .field("hints", v.hints)
      .field("overlayPanels", v.overlayPanels)
      .field("accessibilityTrusted", v.accessibilityTrusted)
      .field("triggerRegistered", v.triggerRegistered)
      .field("trigger", v.trigger)
      .optional("lastScan", v.lastScan)
      .optional("lastPerform", v.lastPerform)
      .optional("appWindow", v.appWindow)
      .optional("action", v.action)
      .optional("repeat", v.repeat)
      .optional("search", v.search)
      .done();
}

json write(const AutomationRequest& v) {
  return Object().field("id", v.id).field("command", v.command).field("replyPath", v.replyPath).done();
}

json write(const AutomationReply& v) {
  return Object().field("id", v.id).optional("error", v.error).field("snapshot", v.snapshot).done();
}

// The first number JSON cannot hold, if any. Only ever walks values built by
// `write`, whose depth is fixed by the record types.
std::optional<EncodeError> findNonFinite(const json& v, const Path& path) {
  // Looked for by hand because `dump()` writes NaN and the infinities as null without complaint,
  // and the reader would then meet a null where a number belongs.
  if (v.is_number_float() && !std::isfinite(v.get<double>())) {
    return EncodeError{path.str(), "JSON cannot hold the number " + std::to_string(v.get<double>()) + "."};
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      // Stops at the first hit and passes it up unchanged, with the path already spelled out.
      if (auto e = findNonFinite(v[i], path.at(i))) return e;
    }
  }
  if (v.is_object()) {
    // Goes through the keys in the map's sorted order, so the first hit need not be the field
    // written first.
    for (const auto& [key, value] : v.get_ref<const json::object_t&>()) {
      if (auto e = findNonFinite(value, path.child(key))) return e;
    }
  }
  return std::nullopt;
}

// Lets the library judge: by default `dump()` throws on invalid UTF-8, so this verdict matches the
// one that failed the whole document. None means that the string can be written.
std::optional<std::string> utf8Fault(const std::string& s) {
  try {
    (void)json(s).dump();
    return std::nullopt;
  } catch (const json::exception& e) {
    return withoutExceptionTag(e.what());
  }
}

// The first string (key or value) that is not valid UTF-8; called only after
// writing the whole document failed, to say where.
std::optional<EncodeError> findBadString(const json& v, const Path& path) {
  if (v.is_string()) {
    if (auto fault = utf8Fault(v.get_ref<const std::string&>())) return EncodeError{path.str(), *fault};
  }
  if (v.is_array()) {
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (auto e = findBadString(v[i], path.at(i))) return e;
    }
  }
  if (v.is_object()) {
    for (const auto& [key, value] : v.get_ref<const json::object_t&>()) {
      const Path at = path.child(key);
      // Keys need the check too, since those of a string map come from the data and not from
      // literals in this code. The key is tested before its value.
      if (auto fault = utf8Fault(key)) return EncodeError{at.str(), "key " + *fault};
      if (auto e = findBadString(value, at)) return e;
    }
  }
  return std::nullopt;
}

}  // namespace

template <AutomationWireType T>
nlohmann::json toJson(const T& value) {
  // Builds the value without the checks of `encode`: numbers that are not finite and strings that
  // are not UTF-8 stay in it.
  return write(value);
}

template <AutomationWireType T>
Result<T, DecodeError> fromJson(const nlohmann::json& json) {
  try {
    T out{};
    // The temporary root Path lives until this call returns, which covers every child that points
    // at it.
    read(json, Path{}, out);
    return out;
  } catch (const DecodeFailure& failure) {
    return fail(failure.error);
  } catch (const nlohmann::json::exception& e) {
    // The library's exceptions carry no Path, so this error has an empty one.
    return fail(DecodeError{DecodeError::Kind::dataCorrupted, "", withoutExceptionTag(e.what())});
  }
}

template <AutomationWireType T>
Result<std::string, EncodeError> encode(const T& value) {
  const nlohmann::json json = write(value);
  // Has to run before `dump()`, which would not fail on such a number.
  if (auto error = findNonFinite(json, Path{})) return fail(std::move(*error));
  try {
    return json.dump();
  } catch (const nlohmann::json::exception& e) {
    // The document is walked a second time only after a failure, so a good one pays nothing for
    // the search.
    if (auto error = findBadString(json, Path{})) return fail(std::move(*error));
    return fail(EncodeError{"", withoutExceptionTag(e.what())});
  }
}

template <AutomationWireType T>
Result<T, DecodeError> decode(std::string_view text) {
  nlohmann::json json;
  try {
    // Takes exactly one JSON value; anything but whitespace after it is a parse error too.
    json = nlohmann::json::parse(text.begin(), text.end());
  } catch (const nlohmann::json::exception& e) {
    return fail(DecodeError{DecodeError::Kind::dataCorrupted, "",
                            "The given data was not valid JSON: " + withoutExceptionTag(e.what())});
  }
  return fromJson<T>(json);
}

// The templates are defined in this source file, so other files can link only against the types
// instantiated here. A new wire type needs a line in the list below.
#define GLINTKEY_WIRE_INSTANTIATE(Type)                                     \
  template nlohmann::json toJson<Type>(const Type&);                        \
  template Result<Type, DecodeError> fromJson<Type>(const nlohmann::json&); \
  template Result<std::string, EncodeError> encode<Type>(const Type&);      \
  template Result<Type, DecodeError> decode<Type>(std::string_view);
GLINTKEY_WIRE_INSTANTIATE(RectDump)
GLINTKEY_WIRE_INSTANTIATE(HintDump)
GLINTKEY_WIRE_INSTANTIATE(TriggerDump)
GLINTKEY_WIRE_INSTANTIATE(AppScanDump)
GLINTKEY_WIRE_INSTANTIATE(StatusItemDuplicateDump)
GLINTKEY_WIRE_INSTANTIATE(ScanDump)
GLINTKEY_WIRE_INSTANTIATE(PerformDump)
GLINTKEY_WIRE_INSTANTIATE(SessionSnapshot)
GLINTKEY_WIRE_INSTANTIATE(AutomationInput)
GLINTKEY_WIRE_INSTANTIATE(AutomationCommand)
GLINTKEY_WIRE_INSTANTIATE(AutomationRequest)
GLINTKEY_WIRE_INSTANTIATE(AutomationReply)
#undef GLINTKEY_WIRE_INSTANTIATE

}  // namespace glintkey
