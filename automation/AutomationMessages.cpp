/*
 * Classifies how an application's scan ended and supplies the std::hash bodies for the wire
 * records. Each record's hash passes its fields to hashFields, which feeds them one by one into a
 * FieldHasher; a field that is itself a record goes back through its own std::hash, so a request
 * reaches its command, then the inputs of a press. The two unions hash the case index first and
 * then a payload hash chosen by std::visit. Results rest on std::hash, which promises stable
 * values only within one run, so they must not be stored or sent.
 */
#include "automation/AutomationMessages.h"

#include "core/Hashing.h"

namespace glintkey {

// An absent stop compares unequal to the text, so a scan read to the end gives false without the
// optional being dereferenced.
bool AppScanDump::wasStarved() const { return extrasOnly && stop == "budget" && roots.empty(); }

// With stop "budget", extrasOnly set and no roots this is false; with one root read it is true.
// "unresponsive" gives false here and in wasStarved.
bool AppScanDump::wasCutShort() const {
  if (stop == "nodeLimit") return true;
  return stop == "budget" && !wasStarved();
}

namespace {

// Folds fields into one hash in declaration order; lists, maps and optionals
// hash their length or presence first so that ("a", "") and ("", "a") differ.
class FieldHasher {
 public:
  template <typename T>
  FieldHasher& add(const T& value) {
    hashCombine(seed_, std::hash<T>{}(value));
    return *this;
  }
  template <typename T>
  FieldHasher& add(const std::vector<T>& values) {
    // The length marks where a list ends: {1},{2,3} feeds 1,1,2,2,3 while {1,2},{3} feeds
    // 2,1,2,1,3.
    add(values.size());
    for (const T& v : values) add(v);
    return *this;
  }
  template <typename T>
  FieldHasher& add(const std::optional<T>& value) {
    add(value.has_value());
    if (value) add(*value);
    return *this;
  }
  FieldHasher& add(const std::map<std::string, std::string>& values) {
    add(values.size());
    // std::map iterates in key order, so equal maps hash alike whatever order they were filled in.
    for (const auto& [key, value] : values) add(key).add(value);
    return *this;
  }
  std::size_t value() const { return seed_; }

 private:
  std::size_t seed_ = 0;
};

// The comma fold runs left to right, so argument order is part of the result.
template <typename... Ts>
std::size_t hashFields(const Ts&... fields) {
  FieldHasher h;
  (h.add(fields), ...);
  return h.value();
}

// A case added to the variant needs an overload here, or std::visit does not compile.
struct InputPayloadHash {
  std::size_t operator()(const AutomationInput::Trigger& p) const {
    return hashFields(p.action, p.repeat, p.search);
  }
  std::size_t operator()(const AutomationInput::Escape&) const { return 0; }
  std::size_t operator()(const AutomationInput::Backspace&) const { return 0; }
  std::size_t operator()(const AutomationInput::Letters& p) const { return hashFields(p.text); }
  std::size_t operator()(const AutomationInput::Click& p) const { return hashFields(p.x, p.y); }
  std::size_t operator()(const AutomationInput::Chord& p) const { return hashFields(p.keyCode, p.modifiers); }
};

struct CommandPayloadHash {
  std::size_t operator()(const AutomationCommand::Status&) const { return 0; }
  std::size_t operator()(const AutomationCommand::Press& p) const { return hashFields(p.inputs); }
  std::size_t operator()(const AutomationCommand::Configure& p) const {
    return hashFields(p.triggerKeyCode, p.triggerModifiers);
  }
  std::size_t operator()(const AutomationCommand::OpenWindow&) const { return 0; }
};

}  // namespace
}  // namespace glintkey

using namespace glintkey;

std::size_t std::hash<RectDump>::operator()(const RectDump& v) const {
  return hashFields(v.x, v.y, v.width, v.height);
}
std::size_t std::hash<HintDump>::operator()(const HintDump& v) const {
  return hashFields(v.label, v.pid, v.surface, v.frame);
}
std::size_t std::hash<TriggerDump>::operator()(const TriggerDump& v) const {
  return hashFields(v.keyCode, v.modifiers);
}
std::size_t std::hash<AppScanDump>::operator()(const AppScanDump& v) const {
  return hashFields(v.pid, v.extrasOnly, v.roots, v.durationMs, v.nodesRead, v.stop, v.candidates,
                    v.webAreaResults, v.webFlags);
}
std::size_t std::hash<StatusItemDuplicateDump>::operator()(const StatusItemDuplicateDump& v) const {
  return hashFields(v.frame, v.keptPid, v.droppedPid);
}
std::size_t std::hash<ScanDump>::operator()(const ScanDump& v) const {
  return hashFields(v.durationMs, v.nodesRead, v.candidatesBeforeOcclusion, v.candidates, v.apps,
                    v.droppedStatusItems);
}
std::size_t std::hash<PerformDump>::operator()(const PerformDump& v) const {
  return hashFields(v.pid, v.surface, v.plan, v.act, v.frontmostBefore, v.frontmostAfter);
}
std::size_t std::hash<SessionSnapshot>::operator()(const SessionSnapshot& v) const {
  return hashFields(v.phase, v.typed, v.hints, v.overlayPanels, v.accessibilityTrusted, v.triggerRegistered,
                    v.trigger, v.lastScan, v.lastPerform, v.appWindow, v.action, v.repeat, v.search);
}
std::size_t std::hash<AutomationInput>::operator()(const AutomationInput& v) const {
  // The index separates Escape (1) from Backspace (2), whose payloads both hash to 0.
  return hashFields(v.value.index(), std::visit(InputPayloadHash{}, v.value));
}
std::size_t std::hash<AutomationCommand>::operator()(const AutomationCommand& v) const {
  return hashFields(v.value.index(), std::visit(CommandPayloadHash{}, v.value));
}
std::size_t std::hash<AutomationRequest>::operator()(const AutomationRequest& v) const {
  return hashFields(v.id, v.command, v.replyPath);
}
std::size_t std::hash<AutomationReply>::operator()(const AutomationReply& v) const {
  return hashFields(v.id, v.error, v.snapshot);
}
