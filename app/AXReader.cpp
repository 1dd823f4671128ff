#include "app/AXReader.h"

#include <algorithm>
#include <array>
#include <span>

namespace glintkey {

namespace {

constexpr std::array<std::string_view, 4> factNames = {AXAttribute::role, AXAttribute::position,
                                                       AXAttribute::size, AXAttribute::enabled};

/// The facts and, in the same request, the plain children: a container's
/// children then need no request of their own.
constexpr std::array<std::string_view, 5> prefetchNames = {
    AXAttribute::role, AXAttribute::position, AXAttribute::size, AXAttribute::enabled, AXAttribute::children};

/// Larger lists are fetched in part; the rest is read one by one.
constexpr std::size_t maxPrefetch = 512;

/// The facts in the first four values of `values`.
Result<NodeFacts, ReadError> factsFrom(const AXResult<std::vector<AXValue>>& values, std::size_t expected) {
  if (!values) return fail(readError(values.error()));
  if (values->size() != expected) return fail(ReadError::unavailable);
  const auto* role = (*values)[0].string();
  if (!role) return fail(ReadError::unavailable);

  NodeFacts facts;
  facts.role = *role;
  const auto position = AXReader::unpackValue((*values)[1], AXValueType::point);
  const auto size = AXReader::unpackValue((*values)[2], AXValueType::size);
  if (position && size) {
    const auto& p = std::get<AXPoint>(*position);
    const auto& s = std::get<AXSize>(*size);
    // Kept exactly as reported: a negative size is not turned around, so an
    // element that reports one stays frameless instead of moving.
    facts.frame = GlobalRect{p.x, p.y, s.width, s.height};
  }
  const bool* enabled = (*values)[3].boolean();
  facts.isEnabled = enabled ? *enabled : true;
  return facts;
}

std::vector<AXElement> elementsOrEmpty(const std::optional<AXValue>& value) {
  if (!value) return {};
  if (const auto* elements = value->elements()) return *elements;
  return {};
}

/// The children as a plain read of them would answer.
Result<std::vector<AXElement>, ReadError> childrenFrom(const AXValue& value) {
  if (const auto* error = value.error()) {
    if (error->code == AXError::noValue) return std::vector<AXElement>{};
    return fail(readError(error->code));
  }
  return elementsOrEmpty(value);
}

}  // namespace

Result<NodeFacts, ReadError> AXReader::facts(const AXElement& element) {
  if (auto found = prefetched_.find(element); found != prefetched_.end()) {
    Result<NodeFacts, ReadError> facts = std::move(found->second);
    prefetched_.erase(found);
    return facts;
  }
  return factsFrom(ax_->copyMultipleAttributeValues(element, factNames), factNames.size());
}

void AXReader::prefetchFacts(const std::vector<AXElement>& elements) {
  const std::span<const AXElement> batch(elements.data(), std::min(elements.size(), maxPrefetch));
  if (batch.empty()) return;
  auto answers = ax_->copyMultipleAttributeValuesOfEach(batch, prefetchNames);
  for (std::size_t i = 0; i < batch.size() && i < answers.size(); ++i) {
    prefetched_.insert_or_assign(batch[i], factsFrom(answers[i], prefetchNames.size()));
    if (answers[i] && answers[i]->size() == prefetchNames.size())
      prefetchedChildren_.insert_or_assign(batch[i], childrenFrom(answers[i]->back()));
  }
}

Result<std::vector<AXElement>, ReadError> AXReader::children(const AXElement& element,
                                                             const ChildrenSource& source) {
  if (const auto* search = std::get_if<ChildrenSource::SearchPredicate>(&source.value)) {
    AXSearchPredicate predicate;
    predicate.searchKeys = search->keys;
    auto value = ax_->copyParameterizedAttributeValue(
        element, AXParameterizedAttribute::elementsForSearchPredicate, predicate);
    if (value) {
      auto matches = elementsOrEmpty(*value);
      prefetchFacts(matches);
      return matches;
    }
    if (value.error() == AXError::noValue) return std::vector<AXElement>{};
    if (value.error() == AXError::cannotComplete) return fail(ReadError::unresponsive);
    return fail(ReadError::unsupported);
  }
  const bool plain = std::holds_alternative<ChildrenSource::Children>(source.value);
  if (auto found = prefetchedChildren_.find(element); plain && found != prefetchedChildren_.end()) {
    auto children = std::move(found->second);
    prefetchedChildren_.erase(found);
    if (children) prefetchFacts(*children);
    return children;
  }
  const std::string_view attribute = std::holds_alternative<ChildrenSource::VisibleRows>(source.value)
                                         ? AXAttribute::visibleRows
                                         : AXAttribute::children;
  auto value = copyAttribute(attribute, element);
  if (!value) return fail(value.error());
  auto children = elementsOrEmpty(*value);
  prefetchFacts(children);
  return children;
}

Result<std::optional<AXValue>, ReadError> AXReader::copyAttribute(std::string_view attribute,
                                                                  const AXElement& element) {
  auto value = ax_->copyAttributeValue(element, attribute);
  if (value) return std::optional<AXValue>(std::move(value).value());
  if (value.error() == AXError::noValue) return std::optional<AXValue>();
  return fail(readError(value.error()));
}

std::vector<std::string> AXReader::actionNames(const AXElement& element) {
  auto names = ax_->copyActionNames(element);
  if (!names) return {};
  return std::move(names).value();
}

std::optional<std::variant<AXPoint, AXSize>> AXReader::unpackValue(const AXValue& value, AXValueType type) {
  if (type == AXValueType::point) {
    if (auto point = value.point()) return *point;
    return std::nullopt;
  }
  if (auto size = value.size()) return *size;
  return std::nullopt;
}

std::map<std::string, std::string> AXReader::enableWebAccessibility(const std::function<bool()>& shouldStop) {
  static constexpr std::string_view skipped = "skipped at the deadline";
  std::map<std::string, std::string> flags;
  for (std::string_view name : {AXAttribute::enhancedUserInterface, AXAttribute::manualAccessibility}) {
    const std::string key(name);
    if (shouldStop()) {
      flags[key] = skipped;
      continue;
    }
    auto current = ax_->copyAttributeValue(application_, name);
    if (!current && current.error() == AXError::cannotComplete) {
      flags[key] = "unresponsive";
      return flags;
    }
    if (current) {
      const bool* on = current->boolean();
      if (on && *on) {
        flags[key] = "already true";
        continue;
      }
    }
    if (shouldStop()) {
      flags[key] = skipped;
      continue;
    }
    const int32_t code = ax_->setAttributeValue(application_, name, true);
    flags[key] = code == AXError::success ? std::string("set true") : "set failed " + std::to_string(code);
  }
  return flags;
}

}  // namespace glintkey
