#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/atspi/AtspiActions.h"

namespace glintkey {
namespace {

TEST(AtspiActions, OnlyActionsThatDoWhatAClickDoesArePresses) {
  struct Case {
    std::string_view name;
    std::vector<std::string> actions;
    std::optional<int32_t> expected;
  };
  const Case cases[] = {
      {"GTK button", {"click"}, 0},
      {"Qt push button with focus after", {"Press", "SetFocus"}, 0},
      {"Qt check box", {"Toggle", "SetFocus"}, 0},
      {"Qt combo box: its press, not the menu", {"ShowMenu", "Press"}, 1},
      {"Chromium link", {"jump", "showContextMenu"}, 0},
      {"Chromium checked box", {"uncheck"}, 0},
      {"Chromium tab", {"doDefault"}, 0},
      {"Firefox tab", {"switch"}, 0},
      {"Firefox radio button", {"select"}, 0},
      {"browser combo box", {"open"}, 0},
      {"names in any case", {"CLICK"}, 0},
      // Return in an entry submits its form.
      {"entry", {"activate"}, std::nullopt},
      // A tree row: Thunar's side pane ignores activation, a click opens the place.
      {"GTK tree cell", {"expand or contract", "edit", "activate"}, std::nullopt},
      {"Qt menu bar item", {"ShowMenu"}, std::nullopt},
      {"Qt text", {"SetFocus"}, std::nullopt},
      {"Chromium text", {"clickAncestor", "showContextMenu"}, std::nullopt},
      {"GTK 4 window commands", {"win.close", "app.quit"}, std::nullopt},
      {"GTK 4 expander", {"activate"}, std::nullopt},
      {"a name left unread keeps its place", {"", "press"}, 1},
      {"no actions", {}, std::nullopt},
      {"a longer name that starts like one", {"clicked"}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(clickActionIndex(c.actions), c.expected);
  }
}

}  // namespace
}  // namespace glintkey
