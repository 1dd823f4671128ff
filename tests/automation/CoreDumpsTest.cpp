/*
 * Checks the conversion of core scan results into the plain records used for automation. Stop
 * reasons become names and are read back from them, and status item duplicates become records with
 * bare process numbers. One test feeds the converted names into the scan record's derived flags,
 * which tie both sides to the same spelling.
 */
#include <gtest/gtest.h>

#include <string_view>

#include "automation/CoreDumps.h"

namespace glintkey {
namespace {

TEST(CoreDumps, StopReasonsHaveTheirCaseNames) {
  struct Case {
    std::string_view name;
    StopReason reason;
  };
  const Case cases[] = {
      {"budget", StopReason::budget},
      {"unresponsive", StopReason::unresponsive},
      {"nodeLimit", StopReason::nodeLimit},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both directions are checked per row, so the names must be unique to be read back.
    EXPECT_EQ(CoreDumps::stopName(c.reason), c.name);
    EXPECT_EQ(CoreDumps::stopReason(c.name), c.reason);
  }
  EXPECT_EQ(CoreDumps::stopName(std::optional<StopReason>{}), std::nullopt);
  // Lookup is exact: a different case gives no reason instead of the nearest match.
  EXPECT_EQ(CoreDumps::stopReason("NodeLimit"), std::nullopt);
  EXPECT_EQ(CoreDumps::stopReason(""), std::nullopt);
}

// The flags compare text, so renaming a stop reason on one side alone would silently turn them
// off; this test catches that.
TEST(CoreDumps, DerivedFlagsFollowTheConvertedStopReason) {
  AppScanDump starved;
  starved.extrasOnly = true;
  starved.stop = CoreDumps::stopName(std::optional{StopReason::budget});
  EXPECT_TRUE(starved.wasStarved());
  AppScanDump limited;
  limited.stop = CoreDumps::stopName(std::optional{StopReason::nodeLimit});
  EXPECT_TRUE(limited.wasCutShort());
}

TEST(CoreDumps, StatusItemDuplicatesKeepFrameAndOwners) {
  // The second item uses a fractional, negative frame and the process numbers -1 and 2147483647,
  // so rounding or narrowing would show.
  const StatusItemDuplicate items[] = {
      {.frame = {100, 0, 24, 22}, .kept = PID(300), .dropped = PID(12)},
      {.frame = {-1.5, 2, 3, 4}, .kept = PID(-1), .dropped = PID(2147483647)},
  };
  EXPECT_EQ(CoreDumps::statusItemDuplicates(items),
            (std::vector<StatusItemDuplicateDump>{
                {.frame = {100, 0, 24, 22}, .keptPid = 300, .droppedPid = 12},
                {.frame = {-1.5, 2, 3, 4}, .keptPid = -1, .droppedPid = 2147483647},
            }));
}

}  // namespace
}  // namespace glintkey
