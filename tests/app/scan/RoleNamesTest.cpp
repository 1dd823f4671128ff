#include <gtest/gtest.h>

#include <string_view>

#include "app/scan/RoleNames.h"
#include "platform/atspi/AtspiRole.h"

namespace glintkey {
namespace {

// Each bus role the accessibility layer reads becomes a table role that is
// shown under a bus name again, never under a table name.
TEST(RoleNamesTest, EveryRoleReadFromTheBusIsShownInTheBussWords) {
  using namespace AtspiRole;
  struct Case {
    uint32_t role;
    std::string_view busName;
    uint32_t parent = invalid;
  };
  const Case cases[] = {
      {pushButton, "push button"},
      {toggleButton, "toggle button"},
      {pushButtonMenu, "push button menu"},
      {checkBox, "check box"},
      {checkMenuItem, "check menu item"},
      {radioButton, "radio button"},
      {radioMenuItem, "radio menu item"},
      {pageTab, "page tab"},
      {comboBox, "combo box"},
      {menu, "menu", popupMenu},
      {menuItem, "menu item"},
      {menuItem, "menu item", menuBar},
      {popupMenu, "popup menu"},
      {menuBar, "menu bar"},
      {link, "link"},
      {entry, "entry"},
      {passwordText, "password text"},
      {spinButton, "spin button"},
      {text, "text"},
      {listItem, "list item"},
      {tableRow, "table row"},
      {treeItem, "tree item"},
      {tableCell, "table cell"},
      {frame, "frame"},
      {window, "window"},
      {dialog, "dialog"},
      {scrollPane, "scroll pane"},
      {table, "table"},
      {tree, "tree"},
      {documentWeb, "document web"},
      {label, "label"},
      {image, "image"},
      {scrollBar, "scroll bar"},
      {slider, "slider"},
      {separator, "separator"},
      {progressBar, "progress bar"},
      {levelBar, "level bar"},
      {toolTip, "tool tip"},
      {ruler, "ruler"},
      {application, "application"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.busName);
    const std::string_view tableRole = axRoleString(c.role, {.parentRole = c.parent});
    const std::string_view shown = RoleNames::atspiName(tableRole);
    EXPECT_NE(shown, "unknown") << tableRole;
    EXPECT_FALSE(shown.starts_with("AX")) << tableRole;
  }
  // The representative of each shared table role is a bus name itself.
  EXPECT_EQ(RoleNames::atspiName("AXButton"), "push button");
  EXPECT_EQ(RoleNames::atspiName("AXCheckBox"), "check box");
  EXPECT_EQ(RoleNames::atspiName("AXNothingKnown"), "unknown");
  EXPECT_EQ(RoleNames::traceName("AXScrollBar"), "scroll-bar");
  EXPECT_EQ(RoleNames::traceName("AXLink"), "link");
}

}  // namespace
}  // namespace glintkey
