#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace glintkey {

/// Virtual key codes the system refers to by name. Codes are the
/// layout-independent virtual key codes the keyboard layer reports.
namespace VirtualKey {

inline constexpr uint16_t space = 49;
inline constexpr uint16_t escape = 53;
/// The Backspace key.
inline constexpr uint16_t deleteKey = 51;
inline constexpr uint16_t tab = 48;
inline constexpr uint16_t returnKey = 36;
/// Enter on the keypad.
inline constexpr uint16_t keypadEnter = 76;

/// The fixed name of a key that has no letter of its own (Space, Return, the
/// arrows, F1 to F20, ...), or none. Letter and punctuation keys are named by
/// the keyboard layout instead.
std::optional<std::string_view> name(uint16_t keyCode);

}  // namespace VirtualKey

}  // namespace glintkey
