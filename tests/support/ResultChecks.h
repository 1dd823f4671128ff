#pragma once

#include <optional>

#include "core/Result.h"

namespace glintkey {

/// The error of a failed call with nothing to hand back, or none when it
/// succeeded: tests compare it with EXPECT_EQ, which shows the error text
/// when the outcome is not the one expected.
template <typename E>
std::optional<E> errorOf(const Result<void, E>& result) {
  if (result) return std::nullopt;
  return result.error();
}

}  // namespace glintkey
