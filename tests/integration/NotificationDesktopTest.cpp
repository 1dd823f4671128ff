// `glintkey --show` from a key binding, with no Glintkey running: besides its
// exit status, the desktop is told, through the session's notification
// daemon (here a small one of the test's own).

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ChildProcess.h"
#include "tests/support/TracedProgram.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;
using namespace testsupport;

TEST(NotificationDesktop, ShowWithNothingRunningTellsTheDesktop) {
  if (!insideHeadlessDesktop()) GTEST_SKIP() << "needs the headless desktop";
  Child daemon =
      spawn({"/usr/bin/python3", GLINTKEY_SOURCE_DIR "/tests/integration/notification_daemon.py"}, display());
  ASSERT_EQ(daemon.readLine(10s), "ready");

  const auto status = capture(std::string(GLINTKEY_PROGRAM) + " --show 2>/dev/null; echo $?");
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, "1\n");
  EXPECT_EQ(daemon.readLine(5s),
            "notify Glintkey | Glintkey is not running | Start Glintkey from your applications menu (or run "
            "glintkey), then press the key again.");
}

}  // namespace
}  // namespace glintkey
