/*
 * Maps key codes to fixed names through a linear search of a constant table, whose codes are
 * checked for duplicates during compilation.
 */
#include "core/VirtualKey.h"

#include <algorithm>
#include <array>
#include <utility>

namespace glintkey {
namespace {

struct NamedKey {
  uint16_t keyCode;
  std::string_view name;
};

// A compile-time table: nothing to build at run time, safe from any thread.
constexpr std::array<NamedKey, 34> kNamedKeys{{
    {49, "Space"}, {53, "⎋"},    {51, "⌫"},    {36, "↩"},    {48, "⇥"},    {117, "⌦"},   {115, "↖"},
    {119, "↘"},    {116, "⇞"},   {121, "⇟"},   {123, "←"},   {124, "→"},   {125, "↓"},   {126, "↑"},
    {122, "F1"},   {120, "F2"},  {99, "F3"},   {118, "F4"},  {96, "F5"},   {97, "F6"},   {98, "F7"},
    {100, "F8"},   {101, "F9"},  {109, "F10"}, {103, "F11"}, {111, "F12"}, {105, "F13"}, {107, "F14"},
    {113, "F15"},  {106, "F16"}, {64, "F17"},  {79, "F18"},  {80, "F19"},  {90, "F20"},
}};

// Compares each pair once: starting `j` at `i + 1` keeps an entry from matching itself.
constexpr bool hasDistinctCodes() {
  for (std::size_t i = 0; i < kNamedKeys.size(); ++i)
    for (std::size_t j = i + 1; j < kNamedKeys.size(); ++j)
      if (kNamedKeys[i].keyCode == kNamedKeys[j].keyCode) return false;
  return true;
}
// The lookup stops at the first match, so a repeated code would leave its later name unreachable.
static_assert(hasDistinctCodes(), "each key code is named once");

}  // namespace

std::optional<std::string_view> VirtualKey::name(uint16_t keyCode) {
  // The table isn't sorted by code, which rules out a binary search.
  const auto* it = std::ranges::find(kNamedKeys, keyCode, &NamedKey::keyCode);
  if (it == kNamedKeys.end()) return std::nullopt;
  // The view points into a string literal, so it stays valid for the whole run; 49 gives "Space".
  return it->name;
}

}  // namespace glintkey
