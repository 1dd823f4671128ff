#pragma once

#include <array>
#include <concepts>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Geometry.h"
#include "core/Hashing.h"
#include "core/Result.h"
#include "core/RoleTable.h"

namespace glintkey {

/// Why one read of an element failed.
enum class ReadError : uint8_t {
  /// The application did not answer in time; the whole tree is given up.
  unresponsive,
  /// The value is not there (no value, element gone, API off, ...).
  unavailable,
  /// The element does not support what was asked.
  unsupported,
};

/// The `ReadError` for a platform accessibility error number. Numbers
/// outside -25213...-25204 are `unavailable`.
constexpr ReadError readError(int32_t axError) {
  constexpr int32_t first = -25213;
  constexpr std::array<ReadError, 10> table = {
      ReadError::unsupported,   // -25213 parameterized attribute unsupported
      ReadError::unavailable,   // -25212 no value
      ReadError::unavailable,   // -25211 API disabled
      ReadError::unavailable,   // -25210 notification not registered
      ReadError::unavailable,   // -25209 notification already registered
      ReadError::unsupported,   // -25208 not implemented
      ReadError::unavailable,   // -25207 notification unsupported
      ReadError::unsupported,   // -25206 action unsupported
      ReadError::unsupported,   // -25205 attribute unsupported
      ReadError::unresponsive,  // -25204 cannot complete
  };
  // Widened so that values near INT32_MIN cannot overflow the offset.
  const int64_t index = int64_t{axError} - first;
  if (index < 0 || index >= static_cast<int64_t>(table.size())) return ReadError::unavailable;
  return table[static_cast<std::size_t>(index)];
}

/// Why a walk ended before it ran out of elements.
enum class StopReason : uint8_t {
  /// The stop predicate said stop (deadline passed or scan cancelled).
  budget,
  /// A read timed out.
  unresponsive,
  /// The node budget was used up.
  nodeLimit,
};

/// Whether an element lies beneath a web area.
enum class ElementContent : uint8_t { native, web };

/// What one facts read tells about an element.
struct NodeFacts {
  std::string role;
  /// Global top-left-origin frame; absent when position or size is unreadable.
  std::optional<GlobalRect> frame;
  bool isEnabled = false;
  bool operator==(const NodeFacts&) const = default;
};

/// Reads accessibility elements for the traversal, so that the walk runs
/// unchanged over the platform and over in-memory trees.
///
/// Implementations may answer from a cache: a reader that fetches the facts
/// of every child the moment it returns them (one round trip per level)
/// serves the traversal's following `facts` calls from that batch.
template <typename E>
class ElementReader {
 public:
  using Element = E;

  virtual ~ElementReader() = default;

  /// Role, frame and enabled state of `element`.
  virtual Result<NodeFacts, ReadError> facts(const Element& element) = 0;
  /// The elements `source` yields for `element`, in platform order. An
  /// element without such a value yields an empty list, not an error.
  virtual Result<std::vector<Element>, ReadError> children(const Element& element,
                                                           const ChildrenSource& source) = 0;
};

/// Any type the traversal can read through: `ElementReader<E>` and its
/// implementations, or a plain type with the same two operations (which the
/// walk then calls without virtual dispatch).
template <typename R>
concept ElementReading = requires(R& reader, const typename R::Element& element,
                                  const ChildrenSource& source) {
  typename R::Element;
  { reader.facts(element) } -> std::same_as<Result<NodeFacts, ReadError>>;
  { reader.children(element, source) } -> std::same_as<Result<std::vector<typename R::Element>, ReadError>>;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::NodeFacts> {
  std::size_t operator()(const glintkey::NodeFacts& f) const {
    std::size_t seed = 0;
    glintkey::hashCombine(seed, f.role);
    glintkey::hashCombine(seed, f.frame.has_value());
    if (f.frame) glintkey::hashCombine(seed, *f.frame);
    glintkey::hashCombine(seed, f.isEnabled);
    return seed;
  }
};
