#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace glintkey {

/// The role numbers of the assistive-technology bus that the layer names.
namespace AtspiRole {
inline constexpr uint32_t invalid = 0;
inline constexpr uint32_t alert = 2;
inline constexpr uint32_t checkBox = 7;
inline constexpr uint32_t checkMenuItem = 8;
inline constexpr uint32_t columnHeader = 10;
inline constexpr uint32_t comboBox = 11;
inline constexpr uint32_t dialog = 16;
inline constexpr uint32_t fileChooser = 19;
inline constexpr uint32_t frame = 23;
inline constexpr uint32_t icon = 26;
inline constexpr uint32_t image = 27;
inline constexpr uint32_t label = 29;
inline constexpr uint32_t list = 31;
inline constexpr uint32_t listItem = 32;
inline constexpr uint32_t menu = 33;
inline constexpr uint32_t menuBar = 34;
inline constexpr uint32_t menuItem = 35;
inline constexpr uint32_t pageTab = 37;
inline constexpr uint32_t pageTabList = 38;
inline constexpr uint32_t passwordText = 40;
inline constexpr uint32_t popupMenu = 41;
inline constexpr uint32_t progressBar = 42;
inline constexpr uint32_t pushButton = 43;
inline constexpr uint32_t radioButton = 44;
inline constexpr uint32_t radioMenuItem = 45;
inline constexpr uint32_t rowHeader = 47;
inline constexpr uint32_t scrollBar = 48;
inline constexpr uint32_t scrollPane = 49;
inline constexpr uint32_t separator = 50;
inline constexpr uint32_t slider = 51;
inline constexpr uint32_t spinButton = 52;
inline constexpr uint32_t table = 55;
inline constexpr uint32_t tableCell = 56;
inline constexpr uint32_t tableColumnHeader = 57;
inline constexpr uint32_t tableRowHeader = 58;
inline constexpr uint32_t text = 61;
inline constexpr uint32_t toggleButton = 62;
inline constexpr uint32_t toolTip = 64;
inline constexpr uint32_t tree = 65;
inline constexpr uint32_t treeTable = 66;
inline constexpr uint32_t viewport = 68;
inline constexpr uint32_t window = 69;
inline constexpr uint32_t ruler = 74;
inline constexpr uint32_t application = 75;
inline constexpr uint32_t entry = 79;
inline constexpr uint32_t documentFrame = 82;
inline constexpr uint32_t heading = 83;
inline constexpr uint32_t link = 88;
inline constexpr uint32_t tableRow = 90;
inline constexpr uint32_t treeItem = 91;
inline constexpr uint32_t documentWeb = 95;
inline constexpr uint32_t listBox = 98;
inline constexpr uint32_t levelBar = 103;
inline constexpr uint32_t staticText = 116;
inline constexpr uint32_t pushButtonMenu = 129;
}  // namespace AtspiRole

/// State bit numbers (bit n of the 64-bit state set).
namespace AtspiState {
inline constexpr uint32_t editable = 7;
inline constexpr uint32_t enabled = 8;
inline constexpr uint32_t multiLine = 17;
inline constexpr uint32_t selected = 23;
inline constexpr uint32_t sensitive = 24;
inline constexpr uint32_t showing = 25;
inline constexpr uint32_t visible = 30;
/// The element makes its children on demand (a spreadsheet, a long tree
/// view): they are not to be listed.
inline constexpr uint32_t managesDescendants = 31;
inline constexpr uint32_t checkable = 41;
}  // namespace AtspiState

/// A state set as the bus sends it: two 32-bit words, low word first.
struct AtspiStates {
  uint64_t bits = 0;
  static AtspiStates fromWords(std::span<const uint32_t> words);
  bool has(uint32_t state) const { return state < 64 && (bits >> state & 1) != 0; }
  /// Both ENABLED and SENSITIVE: an insensitive widget accepts actions and
  /// ignores them, so it must not count as enabled.
  bool isEnabled() const { return has(AtspiState::enabled) && has(AtspiState::sensitive); }
  bool operator==(const AtspiStates&) const = default;
};

/// What the role string of an element depends on besides its own role.
struct AtspiRoleContext {
  /// The role of the element's parent; `AtspiRole::invalid` when unknown.
  uint32_t parentRole = AtspiRole::invalid;
  AtspiStates states;
};

/// The role string the role table knows for an assistive-technology role,
/// for example push button → "AXButton". Roles with no counterpart map to
/// "AXUnknown", which the table walks through.
std::string_view axRoleString(uint32_t role, const AtspiRoleContext& context);

/// True when the role string of `role` depends on the parent's role (menus
/// and menu items directly inside a menu bar are menu-bar items).
bool roleDependsOnParent(uint32_t role);

/// True when the role string of `role` depends on the element's states
/// (editable combo boxes, multi-line entries).
bool roleDependsOnStates(uint32_t role);

/// The roles one search predicate matches: the union over its keys, in
/// first-seen order. Unknown keys add nothing.
std::vector<uint32_t> rolesForSearchKeys(std::span<const std::string> keys);

}  // namespace glintkey
