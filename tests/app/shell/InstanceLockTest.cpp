/*
 * Checks the lock file that lets one instance run per display, and what a later start does when
 * the lock is taken. The fixture points the runtime folder and the display at values of its own,
 * from which the lock path follows. `SingleInstance::claim` runs on a second thread while the
 * test's thread keeps Qt's events moving, because the server that answers the claim lives on the
 * test's thread. The claim then ends either as `End`, handed over to the holder, or as `Run` with
 * the lock in hand.
 */
#include "app/shell/InstanceLock.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/shell/AutomationClient.h"
#include "app/shell/AutomationServer.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

// Stands in for the running program behind the server. The handover shows up as the count of
// windows opened; the other calls do nothing or give a fixed kind of answer.
class WindowTarget final : public AutomationTarget {
 public:
  int windowsOpened = 0;
  SessionSnapshot snapshot() override { return {}; }
  void press(const AutomationInput&) override {}
  void openWindow() override { ++windowsOpened; }
  Result<void, std::string> configure(HotKey) override { return ok(); }
  Result<HotKey, std::string> chordNamed(std::string_view name) override { return fail(std::string(name)); }
};

class InstanceLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureOffscreenApplication();
    // The process ID keeps test programs that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("glintkey-lock-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
    ::setenv("DISPLAY", ":42.0", 1);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  /// `SingleInstance::claim` on a thread while Qt's events run here.
  std::variant<SingleInstance::Run, SingleInstance::End> claimWhileServing(
      const std::function<void()>& meanwhile = [] {}) {
    // Filled by the thread and read after `join`, which makes the thread's write visible here.
    // `done` is set after the value is stored and serves to end the loop.
    std::optional<std::variant<SingleInstance::Run, SingleInstance::End>> claimed;
    std::atomic<bool> done{false};
    std::thread start([&] {
      claimed.emplace(SingleInstance::claim());
      done = true;
    });
    // The deadline ends the event loop, not the thread: `join` below still waits until `claim`
    // returns.
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (!done && std::chrono::steady_clock::now() < deadline) {
      // Returns when no events are left or after about 10 ms, so `done`, the deadline and
      // `meanwhile` get their turn often.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      meanwhile();
    }
    start.join();
    return std::move(*claimed);
  }

  std::filesystem::path folder_;
};

TEST_F(InstanceLockTest, OneHolderAtATime) {
  // The display name is part of the file name, with the colon and the dot turned into underscores:
  // `:42.0` gives `_42_0`.
  EXPECT_EQ(InstanceLock::standardPath(), (folder_ / "glintkey-_42_0.lock").string());
  const std::string path = *InstanceLock::standardPath();
  auto first = InstanceLock::acquire(path);
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(first));
  // A second open of the file is a second holder, even in this process.
  EXPECT_TRUE(std::holds_alternative<InstanceLock::HeldElsewhere>(InstanceLock::acquire(path)));
  // Assigning the other alternative destroys the `InstanceLock` inside the variant, and that must
  // free the file for the next `acquire`.
  first = InstanceLock::HeldElsewhere{};
  EXPECT_TRUE(std::holds_alternative<InstanceLock>(InstanceLock::acquire(path)));

  // A link planted at the path is not followed.
  const auto planted = folder_ / "planted.lock";
  // The link's target does not exist. An open that followed the link could create it, which the
  // last check would see.
  std::filesystem::create_symlink(folder_ / "elsewhere", planted);
  EXPECT_TRUE(std::holds_alternative<InstanceLock::Failed>(InstanceLock::acquire(planted.string())));
  EXPECT_FALSE(std::filesystem::exists(folder_ / "elsewhere"));
}

TEST_F(InstanceLockTest, ALaterStartHandsOverToTheHolderOrTakesTheLockItLetsGo) {
  // The holder answers: the later start ends, and the holder brings its
  // window forward.
  auto held = InstanceLock::acquire(*InstanceLock::standardPath());
  ASSERT_TRUE(std::holds_alternative<InstanceLock>(held));
  WindowTarget target;
  AutomationDispatcher dispatcher(target);
  {
    // The block ends the server's life before the second half, which needs a lock that is held
    // while nobody listens.
    AutomationServer server(dispatcher);
    ASSERT_TRUE(server.listen(QString::fromStdString(*AutomationClient::socketPath())));
    const auto claimed = claimWhileServing();
    ASSERT_TRUE(std::holds_alternative<SingleInstance::End>(claimed));
    EXPECT_EQ(std::get<SingleInstance::End>(claimed).exitStatus, 0);
    EXPECT_EQ(target.windowsOpened, 1);
  }

  // The holder ends before it ever listens: the later start runs, locked.
  const auto letGo = std::chrono::steady_clock::now() + 300ms;
  // Runs on this thread between event passes, so `held` is dropped about 300 ms in, while the
  // claim is still under way. The claim must therefore keep trying rather than settle on its first
  // look at the lock.
  const auto claimed = claimWhileServing([&] {
    if (std::chrono::steady_clock::now() > letGo) held = InstanceLock::HeldElsewhere{};
  });
  ASSERT_TRUE(std::holds_alternative<SingleInstance::Run>(claimed));
  EXPECT_TRUE(std::get<SingleInstance::Run>(claimed).lock.has_value());
  // The lock sits inside `claimed`, which is still alive here, so another `acquire` must find it
  // held.
  EXPECT_TRUE(std::holds_alternative<InstanceLock::HeldElsewhere>(
      InstanceLock::acquire(*InstanceLock::standardPath())));
}

}  // namespace
}  // namespace glintkey
