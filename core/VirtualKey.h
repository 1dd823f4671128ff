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
inline constexpr uint16_t leftArrow = 123;
inline constexpr uint16_t rightArrow = 124;
inline constexpr uint16_t downArrow = 125;
inline constexpr uint16_t upArrow = 126;
inline constexpr uint16_t home = 115;
inline constexpr uint16_t end = 119;
inline constexpr uint16_t pageUp = 116;
inline constexpr uint16_t pageDown = 121;

/// The fixed name of a key that has no letter of its own (Space, Return, the
/// arrows, F1 to F20, ...), or none. Letter and punctuation keys are named by
/// the keyboard layout instead.
std::optional<std::string_view> name(uint16_t keyCode);

}  // namespace VirtualKey

}  // namespace glintkey
