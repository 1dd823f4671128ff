/*
 * Answers the tree walk's reads of accessibility elements while keeping round trips few. A
 * children read hands its list to expect, which only queues it; the first facts call without a
 * stored answer makes fetch take queued elements along, asking them all for their role and then,
 * in a second request, for what each role's rule needs. The answers wait in prefetched_ and
 * prefetchedChildren_, and a read moves its entry out, so asking again goes back to the platform.
 * The frame, attribute and action reads go straight to the platform.
 */
#include "app/AXReader.h"

#include <algorithm>
#include <array>
#include <span>

namespace glintkey {

namespace {

/// What every element of a batch is asked first.
constexpr std::array<std::string_view, 1> firstNames = {AXAttribute::role};
/// Then, by its role's rule: a target, a container that walks its plain
/// children, any other container.
constexpr std::array<std::string_view, 3> targetNames = {AXAttribute::position, AXAttribute::size,
                                                         AXAttribute::enabled};
// The order of the names matters: fetch takes position and size from the first two values and the
// enabled state or the children from the third.
constexpr std::array<std::string_view, 3> frameAndChildrenNames = {AXAttribute::position, AXAttribute::size,
                                                                   AXAttribute::children};
constexpr std::array<std::string_view, 2> frameNames = {AXAttribute::position, AXAttribute::size};

/// Larger batches are fetched in parts.
constexpr std::size_t maxBatch = 512;

// Both parts must unpack or there is no frame at all: a position without a size gives nullopt.
std::optional<GlobalRect> frameFrom(const AXValue& positionValue, const AXValue& sizeValue) {
  const auto position = AXReader::unpackValue(positionValue, AXValueType::point);
  const auto size = AXReader::unpackValue(sizeValue, AXValueType::size);
  if (!position || !size) return std::nullopt;
  const auto& p = std::get<AXPoint>(*position);
  const auto& s = std::get<AXSize>(*size);
  // Kept exactly as reported: a negative size is not turned around, so an
  // element that reports one stays frameless instead of moving.
  return GlobalRect{p.x, p.y, s.width, s.height};
}

// A missing value and a value that is not a list both read as no elements, so callers cannot tell
// them from an empty list.
std::vector<AXElement> elementsOrEmpty(const std::optional<AXValue>& value) {
  if (!value) return {};
  if (const auto* elements = value->elements()) return *elements;
  return {};
}

/// The children as a plain read of them would answer.
Result<std::vector<AXElement>, ReadError> childrenFrom(const AXValue& value) {
  if (const auto* error = value.error()) {
    // No value means a childless element, just as copyAttribute treats it; other errors stay
    // failures.
    if (error->code == AXError::noValue) return std::vector<AXElement>{};
    return fail(readError(error->code));
  }
  return elementsOrEmpty(value);
}

}  // namespace

Result<NodeFacts, ReadError> AXReader::facts(const AXElement& element) {
  auto found = prefetched_.find(element);
  if (found == prefetched_.end()) {
    // Stores an answer or an error for each element of its batch, this one included, so the second
    // lookup finds an entry.
    fetch(element);
    found = prefetched_.find(element);
    if (found == prefetched_.end()) return fail(ReadError::unavailable);
  }
  // Moved out and erased, so a stored failure is also given only once and the next call fetches
  // afresh.
  Result<NodeFacts, ReadError> facts = std::move(found->second);
  prefetched_.erase(found);
  return facts;
}

void AXReader::expect(const std::vector<AXElement>& elements) {
  expected_.insert(expected_.end(), elements.begin(), elements.end());
}

void AXReader::fetch(const AXElement& element) {
  // The asked element leaves the queue and opens the batch, so it is read however long the queue
  // is, and not twice.
  std::erase(expected_, element);
  std::vector<AXElement> batch{element};
  std::size_t taken = 0;
  // With 1000 elements queued, reading the first leaves 999, of which 511 join it to fill the
  // batch of 512; the other 488 wait for the next element that has no stored answer.
  for (; taken < expected_.size() && batch.size() < maxBatch; ++taken) {
    if (!prefetched_.contains(expected_[taken])) batch.push_back(expected_[taken]);
  }
  // The count includes elements skipped because their answer is already waiting, so those leave
  // the queue too.
  expected_.erase(expected_.begin(), expected_.begin() + static_cast<std::ptrdiff_t>(taken));

  // The roles of all, then what each role's rule needs.
  auto first = ax_->copyMultipleAttributeValuesOfEach(batch, firstNames);
  std::vector<AXAttributeRead> reads;
  std::vector<NodeFacts> partial;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    // Answers are matched to elements by position; an element past the end of a short reply is
    // stored as unavailable.
    if (i >= first.size()) {
      prefetched_.insert_or_assign(batch[i], fail(ReadError::unavailable));
      continue;
    }
    const auto& answer = first[i];
    if (!answer) {
      prefetched_.insert_or_assign(batch[i], fail(readError(answer.error())));
      continue;
    }
    const std::string* role = answer->size() == firstNames.size() ? answer->front().string() : nullptr;
    if (!role) {
      prefetched_.insert_or_assign(batch[i], fail(ReadError::unavailable));
      continue;
    }
    // Starts without a frame and enabled. A role that is neither a hint nor a container is stored
    // just like this and costs no second request.
    NodeFacts facts{*role, std::nullopt, true};
    const RoleRule& rule = roles_->rule(facts.role);
    std::span<const std::string_view> names;
    if (rule.isHint()) {
      names = targetNames;
    } else if (const RoleRule::Container* container = rule.asContainer()) {
      const bool plain = std::holds_alternative<ChildrenSource::Children>(container->source.value);
      names = plain ? std::span<const std::string_view>(frameAndChildrenNames) : frameNames;
    } else {
      prefetched_.insert_or_assign(batch[i], std::move(facts));
      continue;
    }
    // Both vectors grow together, so reads[k] and partial[k] belong to the same element in the
    // loop below.
    reads.push_back({batch[i], names});
    partial.push_back(std::move(facts));
  }
  if (reads.empty()) return;

  auto second = ax_->copyAttributeValuesOfEach(reads);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const AXElement& e = reads[k].element;
    if (k >= second.size()) {
      prefetched_.insert_or_assign(e, fail(ReadError::unavailable));
      continue;
    }
    const auto& answer = second[k];
    if (!answer) {
      prefetched_.insert_or_assign(e, fail(readError(answer.error())));
      continue;
    }
    const std::vector<AXValue>& values = *answer;
    // The count is checked before the values are taken by index.
    if (values.size() != reads[k].attributes.size()) {
      prefetched_.insert_or_assign(e, fail(ReadError::unavailable));
      continue;
    }
    NodeFacts& facts = partial[k];
    facts.frame = frameFrom(values[0], values[1]);
    // The span still points at the array it was made from, so its address tells which rule chose
    // it. A container with another children source matches neither branch, as it asked for only
    // two values.
    if (reads[k].attributes.data() == targetNames.data()) {
      const bool* enabled = values[2].boolean();
      facts.isEnabled = enabled ? *enabled : true;
    } else if (reads[k].attributes.data() == frameAndChildrenNames.data()) {
      // The list is stored but its elements are not queued yet; that happens when children hands
      // it out, so a container that is not opened adds nothing to later batches.
      prefetchedChildren_.insert_or_assign(e, childrenFrom(values[2]));
    }
    prefetched_.insert_or_assign(e, std::move(facts));
  }
}

// Makes a fresh request each time: a prefetched answer for the element is neither used nor
// dropped.
Result<std::optional<GlobalRect>, ReadError> AXReader::frame(const AXElement& element) {
  auto values = ax_->copyMultipleAttributeValues(element, frameNames);
  if (!values) return fail(readError(values.error()));
  if (values->size() != frameNames.size()) return fail(ReadError::unavailable);
  return frameFrom((*values)[0], (*values)[1]);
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
      expect(matches);
      return matches;
    }
    if (value.error() == AXError::noValue) return std::vector<AXElement>{};
    if (value.error() == AXError::cannotComplete) return fail(ReadError::unresponsive);
    return fail(ReadError::unsupported);
  }
  const bool plain = std::holds_alternative<ChildrenSource::Children>(source.value);
  // Only a plain read may take the stored list, because fetch filled it from the children
  // attribute; a read of the visible rows leaves it in place.
  if (auto found = prefetchedChildren_.find(element); plain && found != prefetchedChildren_.end()) {
    auto children = std::move(found->second);
    prefetchedChildren_.erase(found);
    // A stored failure has no list to queue and is returned as it is.
    if (children) expect(*children);
    return children;
  }
  const std::string_view attribute = plain ? AXAttribute::children : AXAttribute::visibleRows;
  auto value = copyAttribute(attribute, element);
  if (!value) return fail(value.error());
  auto children = elementsOrEmpty(*value);
  expect(children);
  return children;
}

Result<std::optional<AXValue>, ReadError> AXReader::copyAttribute(std::string_view attribute,
                                                                  const AXElement& element) {
  auto value = ax_->copyAttributeValue(element, attribute);
  if (value) return std::optional<AXValue>(std::move(value).value());
  // Absence is a success holding an empty optional, which lets callers tell it from a failed read.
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
      // Going on instead of returning gives the second attribute its entry as well.
      continue;
    }
    auto current = ax_->copyAttributeValue(application_, name);
    // A timeout here ends the operation, so an attribute not yet reached has no entry in the map.
    // Other read failures fall through to the write.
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
    // Asked again because the read above may have used up the time that was left.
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
