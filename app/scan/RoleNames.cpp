/*
 * Turns the role names the scan keeps inside into the ones shown to users, by way of one fixed
 * table. The bus-role lookup searches that table, and the trace form is built on the lookup, so
 * both agree on each role and on the fallback for one that is not listed.
 */
#include "app/scan/RoleNames.h"

#include <algorithm>
#include <array>

namespace glintkey {

namespace {

// Both views point at string literals, which live as long as the program, so a lookup can hand one
// out without anyone owning it.
struct RoleName {
  std::string_view tableRole;
  std::string_view atspiName;
};

// The bus roles the accessibility layer maps to each table role; the first
// of them names it here.
constexpr std::array kRoleNames{
    RoleName{"AXButton", "push button"},
    RoleName{"AXCheckBox", "check box"},
    RoleName{"AXRadioButton", "radio button"},
    RoleName{"AXPopUpButton", "combo box"},
    RoleName{"AXComboBox", "combo box"},
    // A menu bar's entries open menus; GTK calls them so.
    RoleName{"AXMenuBarItem", "menu"},
    RoleName{"AXMenuItem", "menu item"},
    RoleName{"AXMenu", "popup menu"},
    RoleName{"AXMenuBar", "menu bar"},
    RoleName{"AXLink", "link"},
    RoleName{"AXTextField", "entry"},
    RoleName{"AXTextArea", "text"},
    RoleName{"AXRow", "list item"},
    RoleName{"AXWindow", "frame"},
    RoleName{"AXScrollArea", "scroll pane"},
    RoleName{"AXTable", "table"},
    RoleName{"AXOutline", "tree"},
    RoleName{"AXWebArea", "document web"},
    RoleName{"AXStaticText", "label"},
    RoleName{"AXImage", "image"},
    RoleName{"AXScrollBar", "scroll bar"},
    RoleName{"AXSlider", "slider"},
    RoleName{"AXSplitter", "separator"},
    RoleName{"AXProgressIndicator", "progress bar"},
    RoleName{"AXLevelIndicator", "level bar"},
    RoleName{"AXHelpTag", "tool tip"},
    RoleName{"AXRuler", "ruler"},
    RoleName{"AXApplication", "application"},
};

}  // namespace

std::string_view RoleNames::atspiName(std::string_view tableRole) {
  // The match is exact, case included, and the first entry wins. The way back is not unique: two
  // table roles read "combo box".
  const auto* it = std::ranges::find(kRoleNames, tableRole, &RoleName::tableRole);
  return it == kRoleNames.end() ? std::string_view("unknown") : it->atspiName;
}

std::string RoleNames::traceName(std::string_view tableRole) {
  // The table is constant, so the spaces are replaced in a copy: "AXRadioButton" gives "radio
  // button", then "radio-button".
  std::string name(atspiName(tableRole));
  std::ranges::replace(name, ' ', '-');
  return name;
}

}  // namespace glintkey
