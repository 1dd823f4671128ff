#include "app/scan/AXReader.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <unordered_set>

namespace glintkey {

namespace {

/// What every element of a batch is asked first.
constexpr std::array<std::string_view, 1> firstNames = {AXAttribute::role};

/// What an element is asked next, by its role's rule.
enum class Next : uint8_t {
  /// A target: frame and enabled state.
  target,
  /// A container that walks its plain children: frame and children.
  frameAndChildren,
  /// Any other container: the frame.
  frame,
};

// Each list ends with the hidden flag, which every element of a batch is
// asked, after what its rule needs.
constexpr std::array<std::string_view, 4> targetNames = {AXAttribute::position, AXAttribute::size,
                                                         AXAttribute::enabled, AXAttribute::hidden};
constexpr std::array<std::string_view, 4> frameAndChildrenNames = {
    AXAttribute::position, AXAttribute::size, AXAttribute::children, AXAttribute::hidden};
constexpr std::array<std::string_view, 3> containerFrameNames = {AXAttribute::position, AXAttribute::size,
                                                                 AXAttribute::hidden};
constexpr std::array<std::string_view, 2> frameNames = {AXAttribute::position, AXAttribute::size};
// What may be known without a request: enough to leave a hidden element or
// a disabled target unread.
constexpr std::array<std::string_view, 2> knownTargetNames = {AXAttribute::enabled, AXAttribute::hidden};
constexpr std::array<std::string_view, 1> knownContainerNames = {AXAttribute::hidden};

std::span<const std::string_view> namesFor(Next next) {
  switch (next) {
    case Next::target:
      return targetNames;
    case Next::frameAndChildren:
      return frameAndChildrenNames;
    case Next::frame:
      break;
  }
  return containerFrameNames;
}

/// The values of answer `i` when it holds `expected` of them; else why not.
Result<const std::vector<AXValue>*, ReadError> valuesAt(
    std::span<const AXResult<std::vector<AXValue>>> answers, std::size_t i, std::size_t expected) {
  if (i >= answers.size()) return fail(ReadError::unavailable);
  if (!answers[i]) return fail(readError(answers[i].error()));
  if (answers[i]->size() != expected) return fail(ReadError::unavailable);
  return &*answers[i];
}

/// Larger batches are fetched in parts.
constexpr std::size_t maxBatch = 512;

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

/// A frame of no area at a real place: such a container (a duplicate menu
/// bar of height 0, a closed pop-up list, a page not shown) draws nothing,
/// and neither does anything inside it, whatever the children say about
/// themselves. A missing frame, or a negative size, says nothing.
bool isEmptyAtAPlace(const std::optional<GlobalRect>& frame) {
  return frame && frame->width >= 0 && frame->height >= 0 && (frame->width == 0 || frame->height == 0);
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
  if (timedOutOnce_.contains(element) && mayRetry()) retryTimedOut();
  auto found = prefetched_.find(element);
  if (found == prefetched_.end()) {
    fetch(element);
    if (timedOutOnce_.contains(element) && mayRetry()) retryTimedOut();
    found = prefetched_.find(element);
    if (found == prefetched_.end()) return fail(ReadError::unavailable);
  }
  timedOutOnce_.erase(element);
  Result<NodeFacts, ReadError> facts = std::move(found->second);
  prefetched_.erase(found);
  return facts;
}

void AXReader::expect(const std::vector<AXElement>& elements) {
  expected_.insert(expected_.end(), elements.begin(), elements.end());
}

template <typename Read>
auto AXReader::retried(const Read& read) -> decltype(read()) {
  auto first = read();
  if (first || first.error() != ReadError::unresponsive || !mayRetry()) return first;
  auto second = read();
  // A retry the deadline cut short leaves the first timeout standing.
  if (!second && second.error() != ReadError::unresponsive && shouldStop_()) return first;
  return second;
}

void AXReader::fetch(const AXElement& element) {
  std::erase(expected_, element);
  std::vector<AXElement> batch{element};
  std::unordered_set<AXElement> inBatch{element};
  std::size_t taken = 0;
  for (; taken < expected_.size() && batch.size() < maxBatch; ++taken) {
    const AXElement& next = expected_[taken];
    if (!prefetched_.contains(next) && inBatch.insert(next).second) batch.push_back(next);
  }
  expected_.erase(expected_.begin(), expected_.begin() + static_cast<std::ptrdiff_t>(taken));
  fetchBatch(batch);
  for (const AXElement& e : batch) {
    if (timedOut(e)) timedOutOnce_.insert(e);
  }
}

bool AXReader::timedOut(const AXElement& element) const {
  const auto found = prefetched_.find(element);
  return found != prefetched_.end() && !found->second && found->second.error() == ReadError::unresponsive;
}

void AXReader::retryTimedOut() {
  // All of them in one batch: they are most likely one application's, and
  // it answers a batch as fast as one call.
  std::vector<AXElement> again;
  for (const AXElement& e : timedOutOnce_) {
    if (timedOut(e) && again.size() < maxBatch) again.push_back(e);
  }
  for (const AXElement& e : again) {
    timedOutOnce_.erase(e);
    prefetched_.erase(e);
  }
  fetchBatch(again);
  for (const AXElement& e : again) {
    auto found = prefetched_.find(e);
    if (found == prefetched_.end()) continue;
    // A retry the deadline cut short leaves the first timeout standing.
    if (!found->second && found->second.error() != ReadError::unresponsive && shouldStop_())
      found->second = fail(ReadError::unresponsive);
  }
}

void AXReader::fetchBatch(const std::vector<AXElement>& batch) {
  // The roles of all, then what each role's rule needs.
  const auto first = ax_->copyMultipleAttributeValuesOfEach(batch, firstNames);
  std::vector<AXAttributeRead> reads;
  struct Partial {
    NodeFacts facts;
    Next next;
  };
  std::vector<Partial> partial;
  for (std::size_t i = 0; i < batch.size(); ++i) {
    const auto values = valuesAt(first, i, firstNames.size());
    const std::string* role = values ? (*values)->front().string() : nullptr;
    if (!role) {
      prefetched_.insert_or_assign(batch[i], fail(values ? ReadError::unavailable : values.error()));
      continue;
    }
    NodeFacts facts{*role, std::nullopt, true};
    const RoleRule& rule = roles_->rule(facts.role);
    const RoleRule::Container* container = rule.asContainer();
    if (!rule.isHint() && !container) {
      prefetched_.insert_or_assign(batch[i], std::move(facts));
      continue;
    }
    const Next next = rule.isHint() ? Next::target
                      : std::holds_alternative<ChildrenSource::Children>(container->source.value)
                          ? Next::frameAndChildren
                          : Next::frame;
    // What is known already spares the requests it makes pointless: a
    // hidden element is dropped, and a disabled target is never kept, so
    // its frame is not needed.
    const std::span<const std::string_view> knownNames =
        next == Next::target ? std::span<const std::string_view>(knownTargetNames) : knownContainerNames;
    if (const auto known = ax_->knownAttributeValues(batch[i], knownNames);
        known && known->size() == knownNames.size()) {
      if (const bool* hidden = known->back().boolean(); hidden && *hidden) {
        prefetched_.insert_or_assign(batch[i], fail(ReadError::unavailable));
        continue;
      }
      if (const bool* enabled = known->front().boolean(); next == Next::target && enabled && !*enabled) {
        facts.isEnabled = false;
        prefetched_.insert_or_assign(batch[i], std::move(facts));
        continue;
      }
    }
    reads.push_back({batch[i], namesFor(next)});
    partial.push_back({std::move(facts), next});
  }
  if (reads.empty()) return;

  const auto second = ax_->copyAttributeValuesOfEach(reads);
  for (std::size_t k = 0; k < reads.size(); ++k) {
    const AXElement& e = reads[k].element;
    const auto values = valuesAt(second, k, reads[k].attributes.size());
    if (!values) {
      prefetched_.insert_or_assign(e, fail(values.error()));
      continue;
    }
    const std::vector<AXValue>& v = **values;
    // A hidden element is absent to the walk, as if it were not in the tree:
    // it and everything below it are dropped.
    if (const bool* hidden = v.back().boolean(); hidden && *hidden) {
      prefetched_.insert_or_assign(e, fail(ReadError::unavailable));
      continue;
    }
    auto& [facts, next] = partial[k];
    facts.frame = frameFrom(v[0], v[1]);
    if (next == Next::target) {
      const bool* enabled = v[2].boolean();
      facts.isEnabled = enabled ? *enabled : true;
    } else if (next == Next::frameAndChildren) {
      const bool drawsNothing = isEmptyAtAPlace(facts.frame) && facts.role != "AXApplication";
      prefetchedChildren_.insert_or_assign(e, drawsNothing ? std::vector<AXElement>{} : childrenFrom(v[2]));
    }
    prefetched_.insert_or_assign(e, std::move(facts));
  }
}

Result<std::optional<GlobalRect>, ReadError> AXReader::frame(const AXElement& element) {
  return retried([&]() -> Result<std::optional<GlobalRect>, ReadError> {
    const std::array<AXResult<std::vector<AXValue>>, 1> answer = {
        ax_->copyMultipleAttributeValues(element, frameNames)};
    const auto values = valuesAt(answer, 0, frameNames.size());
    if (!values) return fail(values.error());
    return frameFrom((**values)[0], (**values)[1]);
  });
}

std::vector<AXElement> AXReader::firstSeen(std::vector<AXElement> elements) {
  std::erase_if(elements, [this](const AXElement& e) { return !handedOut_.insert(e).second; });
  return elements;
}

Result<std::vector<AXElement>, ReadError> AXReader::children(const AXElement& element,
                                                             const ChildrenSource& source) {
  auto found = childrenOnce(element, source);
  if (!found) return found;
  auto children = firstSeen(std::move(found).value());
  expect(children);
  return children;
}

Result<std::vector<AXElement>, ReadError> AXReader::childrenOnce(const AXElement& element,
                                                                 const ChildrenSource& source) {
  if (const auto* search = std::get_if<ChildrenSource::SearchPredicate>(&source.value)) {
    AXSearchPredicate predicate;
    predicate.searchKeys = search->keys;
    return retried([&]() -> Result<std::vector<AXElement>, ReadError> {
      auto value = ax_->copyParameterizedAttributeValue(
          element, AXParameterizedAttribute::elementsForSearchPredicate, predicate);
      if (value) {
        return elementsOrEmpty(*value);
      }
      if (value.error() == AXError::noValue) return std::vector<AXElement>{};
      if (value.error() == AXError::cannotComplete) return fail(ReadError::unresponsive);
      return fail(ReadError::unsupported);
    });
  }
  const bool plain = std::holds_alternative<ChildrenSource::Children>(source.value);
  if (auto found = prefetchedChildren_.find(element); plain && found != prefetchedChildren_.end()) {
    return std::move(prefetchedChildren_.extract(found).mapped());
  }
  const std::string_view attribute = plain ? AXAttribute::children : AXAttribute::visibleRows;
  auto value = copyAttribute(attribute, element);
  if (!value) return fail(value.error());
  return elementsOrEmpty(*value);
}

Result<std::optional<AXValue>, ReadError> AXReader::copyAttribute(std::string_view attribute,
                                                                  const AXElement& element) {
  return retried([&]() -> Result<std::optional<AXValue>, ReadError> {
    auto value = ax_->copyAttributeValue(element, attribute);
    if (value) return std::optional<AXValue>(std::move(value).value());
    if (value.error() == AXError::noValue) return std::optional<AXValue>();
    return fail(readError(value.error()));
  });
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
    const AXResult<void> set = ax_->setAttributeValue(application_, name, true);
    flags[key] = set ? std::string("set true") : "set failed " + std::to_string(set.error());
  }
  return flags;
}

}  // namespace glintkey
