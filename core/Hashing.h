#pragma once

#include <cstddef>
#include <functional>

namespace glintkey {

/// Mixes the hash of `value` into `seed`; fields are combined in declaration order.
template <typename T>
inline void hashCombine(std::size_t& seed, const T& value) {
  seed ^= std::hash<T>{}(value) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
}

template <typename... Ts>
inline std::size_t hashAll(const Ts&... values) {
  std::size_t seed = 0;
  (hashCombine(seed, values), ...);
  return seed;
}

}  // namespace glintkey
