#pragma once

#include <cstdint>

namespace glintkey {

/// The accessibility result numbers the core names. The platform layer
/// translates its own failures into these.
namespace AXErrorCode {
inline constexpr int32_t success = 0;
/// The application did not answer within the messaging timeout.
inline constexpr int32_t cannotComplete = -25204;
inline constexpr int32_t attributeUnsupported = -25205;
inline constexpr int32_t actionUnsupported = -25206;
inline constexpr int32_t notImplemented = -25208;
inline constexpr int32_t parameterizedAttributeUnsupported = -25213;
}  // namespace AXErrorCode

}  // namespace glintkey
