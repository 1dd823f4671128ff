#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/Accessibility.h"

namespace glintkey::testing {

/// An in-memory accessibility interface: elements with attribute values set
/// by the test, and a log of every call in the order it was made, so tests
/// check what was asked as well as what came back.
///
/// An attribute that was never set answers `AXError::noValue`; an element
/// given a `failure` answers every call with it (an application that does
/// not answer, an element that has gone).
class FakeAccessibility final : public Accessibility {
 public:
  struct Node {
    std::map<std::string, AXResult<AXValue>, std::less<>> attributes;
    std::optional<AXResult<AXValue>> searchResult;
    AXResult<std::vector<std::string>> actions = std::vector<std::string>{};
    std::map<std::string, int32_t, std::less<>> actionResults;
    std::map<std::string, int32_t, std::less<>> setResults;
    AXResult<WindowID> window = WindowID(0);
    /// When set, every call on this element fails with it.
    std::optional<int32_t> failure;
  };

  /// One call as it was made: the operation, the element and the name
  /// (attribute or action; empty where the operation has none).
  struct Call {
    std::string operation;
    AXElement element;
    std::string name;
    bool operator==(const Call&) const = default;
  };

  std::unordered_map<AXElement, Node> nodes;
  std::map<int32_t, AXElement> applications;
  bool trusted = true;
  std::vector<Call> calls;
  /// Called with each call as it is made, before it is answered: lets a
  /// test change the tree between the requests of one read.
  std::function<void(const Call&)> onCall;
  /// Search predicates passed, in call order.
  std::vector<AXSearchPredicate> predicates;
  /// Attribute values written, in call order.
  std::vector<std::pair<std::string, bool>> writes;
  float systemWideTimeout = 0;
  std::unordered_map<AXElement, float> timeouts;
  /// Answers `pendingWebContent`; nothing pending when unset.
  std::function<WebContentPending(const AXElement&)> webContentPending;
  /// Elements whose attribute values `knownAttributeValues` gives, as if
  /// held from an earlier fetch; it is not a request and is not logged.
  std::unordered_set<AXElement> known;
  /// Every call deadline set, in order (none when cleared).
  std::vector<std::optional<std::chrono::steady_clock::time_point>> callDeadlines;

  Node& node(const AXElement& element) { return nodes[element]; }
  void set(const AXElement& element, std::string_view attribute, AXResult<AXValue> value) {
    nodes[element].attributes.insert_or_assign(std::string(attribute), std::move(value));
  }

  bool isProcessTrusted() override {
    record({"isProcessTrusted", {}, {}});
    return trusted;
  }
  void requestTrust() override { record({"requestTrust", {}, {}}); }
  void setSystemWideMessagingTimeout(float seconds) override { systemWideTimeout = seconds; }
  void setCallDeadline(std::optional<std::chrono::steady_clock::time_point> deadline) override {
    callDeadlines.push_back(deadline);
  }
  void setMessagingTimeout(const AXElement& application, float seconds) override {
    record({"setMessagingTimeout", application, {}});
    timeouts[application] = seconds;
  }
  AXElement applicationElement(PID pid) override {
    const auto found = applications.find(pid.raw());
    AXElement element = found != applications.end() ? found->second : AXElement{};
    record({"applicationElement", element, {}});
    return element;
  }

  AXResult<AXValue> copyAttributeValue(const AXElement& element, std::string_view attribute) override {
    record({"copyAttributeValue", element, std::string(attribute)});
    return attributeOf(element, attribute);
  }

  AXResult<std::vector<AXValue>> copyMultipleAttributeValues(
      const AXElement& element, std::span<const std::string_view> attributes) override {
    std::string names;
    for (auto name : attributes) names += (names.empty() ? "" : ",") + std::string(name);
    record({"copyMultipleAttributeValues", element, names});
    if (auto failed = failureOf(element)) return fail(*failed);
    std::vector<AXValue> values;
    for (auto name : attributes) {
      auto value = attributeOf(element, name);
      values.push_back(value ? *value : AXValue{AXErrorValue{value.error()}});
    }
    return values;
  }

  std::optional<std::vector<AXValue>> knownAttributeValues(
      const AXElement& element, std::span<const std::string_view> attributes) override {
    if (!known.contains(element)) return std::nullopt;
    std::vector<AXValue> values;
    for (auto name : attributes) {
      auto value = attributeOf(element, name);
      if (!value) return std::nullopt;
      values.push_back(*value);
    }
    return values;
  }

  AXResult<AXValue> copyParameterizedAttributeValue(const AXElement& element, std::string_view attribute,
                                                    const AXSearchPredicate& parameter) override {
    record({"copyParameterizedAttributeValue", element, std::string(attribute)});
    predicates.push_back(parameter);
    if (auto failed = failureOf(element)) return fail(*failed);
    const auto found = nodes.find(element);
    if (found == nodes.end() || !found->second.searchResult)
      return fail(AXError::parameterizedAttributeUnsupported);
    return *found->second.searchResult;
  }

  AXResult<std::vector<std::string>> copyActionNames(const AXElement& element) override {
    record({"copyActionNames", element, {}});
    if (auto failed = failureOf(element)) return fail(*failed);
    const auto found = nodes.find(element);
    if (found == nodes.end()) return fail(AXError::invalidUIElement);
    return found->second.actions;
  }

  AXResult<void> performAction(const AXElement& element, std::string_view action) override {
    record({"performAction", element, std::string(action)});
    if (auto failed = failureOf(element)) return fail(*failed);
    const auto found = nodes.find(element);
    if (found == nodes.end()) return fail(AXError::invalidUIElement);
    const auto result = found->second.actionResults.find(action);
    return axResultOf(result == found->second.actionResults.end() ? AXError::actionUnsupported
                                                                  : result->second);
  }

  AXResult<void> setAttributeValue(const AXElement& element, std::string_view attribute,
                                   bool value) override {
    record({"setAttributeValue", element, std::string(attribute)});
    writes.emplace_back(std::string(attribute), value);
    if (auto failed = failureOf(element)) return fail(*failed);
    const auto found = nodes.find(element);
    if (found == nodes.end()) return fail(AXError::invalidUIElement);
    const auto result = found->second.setResults.find(attribute);
    return axResultOf(result == found->second.setResults.end() ? AXError::attributeUnsupported
                                                               : result->second);
  }

  WebContentPending pendingWebContent(const AXElement& application) override {
    record({"pendingWebContent", application, {}});
    return webContentPending ? webContentPending(application) : WebContentPending::nothing;
  }

  void prepareApplication(const AXElement& application) override {
    record({"prepareApplication", application, {}});
  }
  void forgetApplication(const AXElement& application) override {
    record({"forgetApplication", application, {}});
  }

  AXResult<WindowID> windowNumber(const AXElement& window) override {
    record({"windowNumber", window, {}});
    return windowOf(window);
  }

  /// One call for all, recorded with the first window.
  std::vector<AXResult<WindowID>> windowNumbers(std::span<const AXElement> windows) override {
    record(
        {"windowNumbers", windows.empty() ? AXElement{} : windows.front(), std::to_string(windows.size())});
    std::vector<AXResult<WindowID>> numbers;
    for (const auto& window : windows) numbers.push_back(windowOf(window));
    return numbers;
  }

 private:
  void record(Call call) {
    calls.push_back(std::move(call));
    if (onCall) onCall(calls.back());
  }

  AXResult<WindowID> windowOf(const AXElement& window) const {
    if (auto failed = failureOf(window)) return fail(*failed);
    const auto found = nodes.find(window);
    if (found == nodes.end()) return fail(AXError::invalidUIElement);
    return found->second.window;
  }

  std::optional<int32_t> failureOf(const AXElement& element) const {
    const auto found = nodes.find(element);
    if (found == nodes.end()) return std::nullopt;
    return found->second.failure;
  }

  AXResult<AXValue> attributeOf(const AXElement& element, std::string_view attribute) const {
    const auto found = nodes.find(element);
    if (found == nodes.end()) return fail(AXError::invalidUIElement);
    if (found->second.failure) return fail(*found->second.failure);
    const auto value = found->second.attributes.find(attribute);
    if (value == found->second.attributes.end()) return fail(AXError::noValue);
    return value->second;
  }
};

}  // namespace glintkey::testing
