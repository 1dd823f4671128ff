// Rows, tiles and dialogs on the headless desktop (scripts/headless-desktop.sh),
// with the whole program driven as a user would: a GTK 4 list and grid view
// and a Qt 6 tree and table view of 200 items each get a label on every
// visible item and a typed label selects the item it stands on; behind a
// modal GTK 3 dialog its window gets no labels.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "tests/support/ChildProcess.h"
#include "tests/support/TracedProgram.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using testsupport::Child;
using testsupport::insideHeadlessDesktop;
using testsupport::Shown;
using testsupport::spawn;
using testsupport::TracedProgram;

/// The labels of one role, top to bottom and left to right within a row.
std::vector<Shown> inReadingOrder(std::vector<Shown> hints, std::string_view role) {
  std::erase_if(hints, [role](const Shown& h) { return h.role != role; });
  std::sort(hints.begin(), hints.end(),
            [](const Shown& a, const Shown& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
  return hints;
}

/// Reads lines until one equals `wanted`; whether one did.
bool saw(const Child& child, const std::string& wanted) {
  for (std::string line = child.readLine(10s); !line.empty(); line = child.readLine(10s)) {
    if (line == wanted) return true;
  }
  return false;
}

class ItemViewsDesktop : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(insideHeadlessDesktop()) << "run inside scripts/headless-desktop.sh";
    program_ = TracedProgram::start(GLINTKEY_PROGRAM, "item-views");
    ASSERT_NE(program_, nullptr) << "the program did not start";
  }

  /// Starts `argv` and waits for its line `ready` (or, for the Qt views,
  /// `shown ...`).
  Child& start(const std::vector<std::string>& argv, std::string_view ready) {
    app_ = std::make_unique<Child>(
        spawn(argv, std::getenv("DISPLAY"), -1, testsupport::Diagnostics::discarded));
    for (std::string line = app_->readLine(15s); !line.empty(); line = app_->readLine(15s)) {
      if (line.starts_with(ready)) {
        ready_ = true;
        break;
      }
    }
    return *app_;
  }

  /// Types the label of the `index`-th item in reading order and expects
  /// the application to say `effect`.
  void pressAndExpect(const std::vector<Shown>& items, std::size_t index, const std::string& effect) {
    ASSERT_GT(items.size(), index);
    program_->type(items[index]);
    EXPECT_TRUE(saw(*app_, effect)) << "typing " << items[index].label << " did not give " << effect;
  }

  std::unique_ptr<TracedProgram> program_;
  std::unique_ptr<Child> app_;
  bool ready_ = false;
};

TEST_F(ItemViewsDesktop, Gtk4ListAndGridViewsLabelTheirVisibleItemsAndATypedLabelSelectsOne) {
  struct Case {
    std::string_view kind;
    std::size_t fewest;  // visible items in a 600 x 500 window at least
    std::size_t most;    // fewer than the 200 items: only what shows
    std::size_t pressed;
  };
  const Case cases[] = {{"list", 15, 60, 4}, {"grid", 60, 180, 8}, {"column", 10, 40, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.kind));
    start({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk4_item_views.py", std::string(c.kind)},
          "ready");
    ASSERT_TRUE(ready_) << "the GTK 4 view did not show";
    const std::vector<Shown> items = inReadingOrder(program_->openLabels(), "list-item");
    EXPECT_GE(items.size(), c.fewest);
    EXPECT_LE(items.size(), c.most);
    pressAndExpect(items, c.pressed, "selected " + std::to_string(c.pressed));
    app_.reset();
    ready_ = false;
  }
}

TEST_F(ItemViewsDesktop, QtTreeAndTableViewsGetOneLabelPerVisibleRowOnItsFirstCell) {
  for (const std::string kind : {"tree", "table"}) {
    SCOPED_TRACE(kind);
    start({GLINTKEY_QT_ITEM_VIEWS_TARGET, kind, "60", "60"}, "shown ");
    ASSERT_TRUE(ready_) << "the Qt view did not show";
    const std::vector<Shown> rows = inReadingOrder(program_->openLabels(), "list-item");
    ASSERT_GE(rows.size(), 8u);
    EXPECT_LT(rows.size(), 60u) << "rows scrolled away were labelled";
    for (std::size_t i = 1; i < rows.size(); ++i) {
      EXPECT_GT(rows[i].y, rows[i - 1].y) << "two labels on one row";
      EXPECT_EQ(rows[i].x, rows[0].x) << "a label not on its row's first cell";
    }
    pressAndExpect(rows, 5, "current 5");
    app_.reset();
    ready_ = false;
  }
}

TEST_F(ItemViewsDesktop, BehindAModalDialogItsWindowHasNoLabels) {
  start({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/gtk_modal_dialog.py"}, "ready");
  ASSERT_TRUE(ready_) << "the dialog did not show";
  const std::vector<Shown> buttons = inReadingOrder(program_->openLabels(), "push-button");
  // The dialog's two buttons and nothing of the three behind it.
  EXPECT_EQ(buttons.size(), 2u);
}

}  // namespace
}  // namespace glintkey
