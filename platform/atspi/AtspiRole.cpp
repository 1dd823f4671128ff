/*
 * Maps AT-SPI roles to AX role names and, the other way round, AX search keys to the AT-SPI roles
 * to look for. A few roles cannot be mapped from their number alone; the two predicates tell a
 * caller when the parent's role or the object's states must be in the context first.
 */
#include "platform/atspi/AtspiRole.h"

#include <algorithm>

namespace glintkey {

AtspiStates AtspiStates::fromWords(std::span<const uint32_t> words) {
  AtspiStates states;
  if (!words.empty()) states.bits |= words[0];
  // Widened before the shift, since shifting a 32-bit value by 32 is undefined. Words {1, 2} set
  // bits 0 and 33.
  if (words.size() > 1) states.bits |= uint64_t{words[1]} << 32;
  return states;
}

// Must stay in step with the cases of axRoleString that read context.parentRole; a role missing
// here could be mapped without its parent known.
bool roleDependsOnParent(uint32_t role) { return role == AtspiRole::menu || role == AtspiRole::menuItem; }

// The same holds for the cases that read context.states.
bool roleDependsOnStates(uint32_t role) { return role == AtspiRole::comboBox || role == AtspiRole::entry; }

std::string_view axRoleString(uint32_t role, const AtspiRoleContext& context) {
  using namespace AtspiRole;
  switch (role) {
    case pushButton:
    case toggleButton:
    case pushButtonMenu:
      return "AXButton";
    case checkBox:
    case checkMenuItem:
      return "AXCheckBox";
    case radioButton:
    case radioMenuItem:
    case pageTab:
      return "AXRadioButton";
    case comboBox:
      return context.states.has(AtspiState::editable) ? "AXComboBox" : "AXPopUpButton";
    case menu:
    case menuItem:
      // Tested first, so it covers both roles. A menu under a menu bar is an AXMenuBarItem, one
      // under a popup menu an AXMenuItem and one under a frame an AXMenu; a menu item outside a
      // bar is an AXMenuItem whatever its parent.
      if (context.parentRole == menuBar) return "AXMenuBarItem";
      // A menu inside a menu is the item that opens it as a submenu.
      if (role == menu && context.parentRole != menu && context.parentRole != popupMenu) return "AXMenu";
      return "AXMenuItem";
    case popupMenu:
      return "AXMenu";
    case menuBar:
      return "AXMenuBar";
    case link:
      return "AXLink";
    case entry:
      return context.states.has(AtspiState::multiLine) ? "AXTextArea" : "AXTextField";
    case passwordText:
    case spinButton:
      return "AXTextField";
    case text:
      return "AXTextArea";
    case listItem:
    case tableRow:
    case treeItem:
    // Cells are reached only as the visible rows of a table that exposes
    // cells rather than rows; one cell then stands for each row.
    case tableCell:
      return "AXRow";
    case frame:
    case window:
    case dialog:
    case alert:
    case fileChooser:
      return "AXWindow";
    case scrollPane:
    case viewport:
      return "AXScrollArea";
    case table:
    case treeTable:
    case listBox:
      return "AXTable";
    case tree:
      return "AXOutline";
    case documentWeb:
    case documentFrame:
      return "AXWebArea";
    case label:
    case staticText:
    case heading:
      return "AXStaticText";
    case icon:
    case image:
      return "AXImage";
    case scrollBar:
      return "AXScrollBar";
    case slider:
      return "AXSlider";
    case separator:
      return "AXSplitter";
    case progressBar:
      return "AXProgressIndicator";
    case levelBar:
      return "AXLevelIndicator";
    case toolTip:
      return "AXHelpTag";
    case ruler:
      return "AXRuler";
    case application:
      return "AXApplication";
    default:
      return "AXUnknown";
  }
}

namespace {

using namespace AtspiRole;
constexpr uint32_t buttonRoles[] = {pushButton, toggleButton, pushButtonMenu};
// Narrower than the mapping above: check menu items also read as AXCheckBox but are not searched
// for.
constexpr uint32_t checkBoxRoles[] = {checkBox};
// Links, sliders and menu items are not in this list, so the control key alone does not ask for
// them.
constexpr uint32_t controlRoles[] = {pushButton, toggleButton, pushButtonMenu, checkBox,   radioButton,
                                     comboBox,   entry,        passwordText,   spinButton, pageTab};
constexpr uint32_t linkRoles[] = {link};
// Spin buttons also read as AXTextField, but only the control key brings them in.
constexpr uint32_t textFieldRoles[] = {entry, passwordText};

// The spans point at the constant arrays above, so they stay valid after the return. An unknown
// key gives an empty one.
std::span<const uint32_t> rolesOfKey(std::string_view key) {
  if (key == "AXButtonSearchKey") return buttonRoles;
  if (key == "AXCheckBoxSearchKey") return checkBoxRoles;
  if (key == "AXControlSearchKey") return controlRoles;
  if (key == "AXLinkSearchKey") return linkRoles;
  if (key == "AXTextFieldSearchKey") return textFieldRoles;
  return {};
}

}  // namespace

// Joins the roles of all keys in first-seen order, without repeats: the button key followed by the
// control key gives 3 roles, then the 7 not yet present. Unknown keys add nothing, so the result
// can be empty even when keys were given.
std::vector<uint32_t> rolesForSearchKeys(std::span<const std::string> keys) {
  std::vector<uint32_t> roles;
  for (const auto& key : keys) {
    for (uint32_t role : rolesOfKey(key)) {
      if (std::find(roles.begin(), roles.end(), role) == roles.end()) roles.push_back(role);
    }
  }
  return roles;
}

}  // namespace glintkey
