// automation/: the automation messages and their JSON form, the wire between a controlling process and the
// program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/Geometry.h"
#include "core/Records.h"

// The request and reply records of the automation channel. They are the
// wire's own plain values: numbers keep the widths they have on the wire and
// free-text fields stay strings, so a driver never needs the core to read them.

namespace glintkey {

/// A rectangle in global top-left-origin points.
struct RectDump {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static RectDump from(const GlobalRect& r) { return {r.x, r.y, r.width, r.height}; }
  GlobalRect globalRect() const { return {x, y, width, height}; }
  bool operator==(const RectDump&) const = default;
};

/// One label on screen.
struct HintDump {
  std::string label;
  int32_t pid = 0;
  std::string surface;
  RectDump frame;
  bool operator==(const HintDump&) const = default;
};

/// The trigger chord: a virtual key code and a modifier bit set.
struct TriggerDump {
  uint16_t keyCode = 0;
  uint8_t modifiers = 0;

  static TriggerDump from(HotKey k) { return {k.keyCode, k.modifiers.rawValue}; }
  HotKey hotKey() const { return {keyCode, Modifiers{modifiers}}; }
  bool operator==(const TriggerDump&) const = default;
};

/// What one application's part of a scan read and found.
struct AppScanDump {
  int32_t pid = 0;
  bool extrasOnly = false;
  std::vector<std::string> roots;
  double durationMs = 0;
  int64_t nodesRead = 0;
  /// "budget", "unresponsive" or "nodeLimit"; absent when read to the end.
  std::optional<std::string> stop;
  int64_t candidates = 0;
  std::vector<int64_t> webAreaResults;
  /// Compared and hashed as a set of pairs: key order carries no meaning.
  std::map<std::string, std::string> webFlags;

  /// A status-item-only application whose time ran out before any root was read.
  bool wasStarved() const;
  /// Stopped at the node limit, or out of time without being starved.
  bool wasCutShort() const;
  bool operator==(const AppScanDump&) const = default;
};

/// One status item removed because another application's item had the same frame.
struct StatusItemDuplicateDump {
  RectDump frame;
  int32_t keptPid = 0;
  int32_t droppedPid = 0;
  bool operator==(const StatusItemDuplicateDump&) const = default;
};

/// Statistics of one whole scan.
struct ScanDump {
  double durationMs = 0;
  int64_t nodesRead = 0;
  int64_t candidatesBeforeOcclusion = 0;
  int64_t candidates = 0;
  std::vector<AppScanDump> apps;
  std::vector<StatusItemDuplicateDump> droppedStatusItems;
  bool operator==(const ScanDump&) const = default;
};

/// What the last action did.
struct PerformDump {
  int32_t pid = 0;
  std::string surface;
  std::string plan;
  std::string act;
  std::optional<bool> frontmostBefore;
  std::optional<bool> frontmostAfter;
  bool operator==(const PerformDump&) const = default;
};

/// The state a listener reports back after each request.
struct SessionSnapshot {
  std::string phase;
  std::string typed;
  std::vector<HintDump> hints;
  std::vector<RectDump> overlayPanels;
  bool accessibilityTrusted = false;
  bool triggerRegistered = false;
  TriggerDump trigger;
  std::optional<ScanDump> lastScan;
  std::optional<PerformDump> lastPerform;
  std::optional<RectDump> appWindow;
  /// While a session runs: the name of its action ("click", "right", ...)
  /// and whether labels come back after each one.
  std::optional<std::string> action{};
  std::optional<bool> repeat{};
  /// While a search runs: its text.
  std::optional<std::string> search{};
  bool operator==(const SessionSnapshot&) const = default;
};

/// One step of a `press` command. Compared and hashed over case, then payload.
struct AutomationInput {
  /// Opens labels as the chord does; `action` (a name such as "right" or
  /// "ctrl-click") and `repeat` choose what the session does with labels;
  /// `search` names words to look for: the one element they match is
  /// pressed, several get the labels. Without them it is a plain press of
  /// the chord.
  struct Trigger {
    std::optional<std::string> action{};
    std::optional<bool> repeat{};
    std::optional<std::string> search{};
    bool operator==(const Trigger&) const = default;
  };
  struct Escape {
    bool operator==(const Escape&) const = default;
  };
  struct Backspace {
    bool operator==(const Backspace&) const = default;
  };
  struct Letters {
    std::string text;
    bool operator==(const Letters&) const = default;
  };
  /// A click at a global top-left-origin point.
  struct Click {
    double x = 0;
    double y = 0;
    bool operator==(const Click&) const = default;
  };
  /// A key chord: a virtual key code and a modifier bit set.
  struct Chord {
    uint16_t keyCode = 0;
    uint8_t modifiers = 0;

    HotKey hotKey() const { return {keyCode, Modifiers{modifiers}}; }
    bool operator==(const Chord&) const = default;
  };
  using Value = std::variant<Trigger, Escape, Backspace, Letters, Click, Chord>;

  Value value = Trigger{};

  static AutomationInput trigger() { return {Trigger{}}; }
  static AutomationInput trigger(std::optional<std::string> action, std::optional<bool> repeat,
                                 std::optional<std::string> search = std::nullopt) {
    return {Trigger{std::move(action), repeat, std::move(search)}};
  }
  static AutomationInput escape() { return {Escape{}}; }
  static AutomationInput backspace() { return {Backspace{}}; }
  static AutomationInput letters(std::string text) { return {Letters{std::move(text)}}; }
  static AutomationInput click(double x, double y) { return {Click{x, y}}; }
  static AutomationInput chord(uint16_t keyCode, uint8_t modifiers) { return {Chord{keyCode, modifiers}}; }
  static AutomationInput chord(HotKey k) { return chord(k.keyCode, k.modifiers.rawValue); }
  bool operator==(const AutomationInput&) const = default;
};

/// What a request asks for. Compared and hashed over case, then payload.
struct AutomationCommand {
  struct Status {
    bool operator==(const Status&) const = default;
  };
  struct Press {
    std::vector<AutomationInput> inputs;
    bool operator==(const Press&) const = default;
  };
  /// A new trigger chord: by name as the program shows it ("Ctrl+Super+K"),
  /// read in the running program's keyboard layout, or, when `chord` is
  /// empty, by its stored numbers (virtual key code and modifier bits).
  struct Configure {
    uint16_t triggerKeyCode = 0;
    uint8_t triggerModifiers = 0;
    std::string chord;

    HotKey trigger() const { return {triggerKeyCode, Modifiers{triggerModifiers}}; }
    bool operator==(const Configure&) const = default;
  };
  struct OpenWindow {
    bool operator==(const OpenWindow&) const = default;
  };
  using Value = std::variant<Status, Press, Configure, OpenWindow>;

  Value value = Status{};

  static AutomationCommand status() { return {Status{}}; }
  static AutomationCommand press(std::vector<AutomationInput> inputs) { return {Press{std::move(inputs)}}; }
  static AutomationCommand configure(uint16_t triggerKeyCode, uint8_t triggerModifiers) {
    return {Configure{triggerKeyCode, triggerModifiers, {}}};
  }
  static AutomationCommand configure(HotKey k) { return configure(k.keyCode, k.modifiers.rawValue); }
  static AutomationCommand configure(std::string chordName) { return {Configure{0, 0, std::move(chordName)}}; }
  static AutomationCommand openWindow() { return {OpenWindow{}}; }
  bool operator==(const AutomationCommand&) const = default;
};

/// One request; `replyPath` says where the requester wants the reply and is
/// carried unchanged.
struct AutomationRequest {
  std::string id;
  AutomationCommand command;
  std::string replyPath;
  bool operator==(const AutomationRequest&) const = default;
};

/// The answer to the request with the same `id`.
struct AutomationReply {
  std::string id;
  /// A failure description; absent when the request succeeded.
  std::optional<std::string> error;
  SessionSnapshot snapshot;
  bool operator==(const AutomationReply&) const = default;
};

}  // namespace glintkey

#define GLINTKEY_WIRE_HASH(Type)                           \
  template <>                                              \
  struct std::hash<glintkey::Type> {                       \
    std::size_t operator()(const glintkey::Type& v) const; \
  };
GLINTKEY_WIRE_HASH(RectDump)
GLINTKEY_WIRE_HASH(HintDump)
GLINTKEY_WIRE_HASH(TriggerDump)
GLINTKEY_WIRE_HASH(AppScanDump)
GLINTKEY_WIRE_HASH(StatusItemDuplicateDump)
GLINTKEY_WIRE_HASH(ScanDump)
GLINTKEY_WIRE_HASH(PerformDump)
GLINTKEY_WIRE_HASH(SessionSnapshot)
GLINTKEY_WIRE_HASH(AutomationInput)
GLINTKEY_WIRE_HASH(AutomationCommand)
GLINTKEY_WIRE_HASH(AutomationRequest)
GLINTKEY_WIRE_HASH(AutomationReply)
#undef GLINTKEY_WIRE_HASH
