/*
 * Runs QtMainLoop on a real Qt event loop and checks when posted jobs and descriptor callbacks
 * fire. Each test builds its own loop, hands it work, then gives Qt a turn with qWaitFor(),
 * qWait() or processEvents(), because nothing runs until the test thread does so.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTest>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "app/shell/QtMainLoop.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

class QtMainLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureOffscreenApplication(); }
};

/// A pipe whose read end the loop watches.
struct Pipe {
  int fds[2] = {-1, -1};
  Pipe() { EXPECT_EQ(::pipe(fds), 0); }
  ~Pipe() {
    ::close(fds[0]);
    ::close(fds[1]);
  }
  int readEnd() const { return fds[0]; }
  // One byte per write and one per read, so that callbacks can be counted against writes.
  void write() const { ASSERT_EQ(::write(fds[1], "x", 1), 1); }
  void read() const {
    char c;
    ASSERT_EQ(::read(fds[0], &c, 1), 1);
  }
};

TEST_F(QtMainLoopTest, JobsPostedFromAnyThreadRunOnTheMainThreadInOrder) {
  QtMainLoop loop;
  std::vector<int> ran;
  std::vector<std::thread::id> threads;
  std::thread worker([&] {
    for (int i = 0; i < 3; ++i) {
      loop.post([&, i] {
        ran.push_back(i);
        threads.push_back(std::this_thread::get_id());
      });
    }
  });
  // Joining first puts all three posts before the first turn of the event loop, so the emptiness
  // check below means something.
  worker.join();
  EXPECT_TRUE(ran.empty()) << "a job runs only from the event loop";
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 3; }, 2000));
  EXPECT_EQ(ran, (std::vector<int>{0, 1, 2}));
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(QtMainLoopTest, AJobPostedFromAJobRunsAfterIt) {
  QtMainLoop loop;
  std::vector<int> ran;
  loop.post([&] {
    // Posted before 1 is recorded, so a loop that ran posted jobs on the spot would give {2, 1}.
    loop.post([&] { ran.push_back(2); });
    ran.push_back(1);
  });
  EXPECT_TRUE(QTest::qWaitFor([&] { return ran.size() == 2; }, 2000));
  EXPECT_EQ(ran, (std::vector<int>{1, 2}));
}

TEST_F(QtMainLoopTest, JobsStillQueuedWhenTheLoopGoesAwayNeverRun) {
  int ran = 0;
  {
    QtMainLoop loop;
    loop.post([&] { ++ran; });
  }
  QCoreApplication::processEvents();
  QTest::qWait(20);
  EXPECT_EQ(ran, 0);
}

TEST_F(QtMainLoopTest, AWatchedFdCallsBackWhenReadableUntilUnwatched) {
  QtMainLoop loop;
  Pipe pipe;
  int calls = 0;
  loop.watch(pipe.readEnd(), [&] {
    pipe.read();
    ++calls;
  });
  pipe.write();
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 1; }, 2000));
  pipe.write();
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls == 2; }, 2000));

  loop.unwatch(pipe.readEnd());
  EXPECT_FALSE(loop.isWatching(pipe.readEnd()));
  // No one reads this byte, so the end stays readable through the wait and a watch still in place
  // would call back.
  pipe.write();
  QTest::qWait(50);
  EXPECT_EQ(calls, 2);
}

TEST_F(QtMainLoopTest, ACallbackMayUnwatchOrReplaceItselfWhileRunning) {
  QtMainLoop loop;
  Pipe pipe;
  std::vector<std::string> calls;
  loop.watch(pipe.readEnd(), [&] {
    pipe.read();
    calls.push_back("first");
    // Replacing destroys the running callback's stored copy.
    loop.watch(pipe.readEnd(), [&] {
      // The nested capture refers to the test's own locals, not to the outer closure, so it stays
      // usable after that closure is destroyed.
      pipe.read();
      calls.push_back("second");
      loop.unwatch(pipe.readEnd());
    });
  });
  pipe.write();
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() == 1; }, 2000));
  pipe.write();
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls.size() == 2; }, 2000));
  pipe.write();
  QTest::qWait(50);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second"}));
  EXPECT_FALSE(loop.isWatching(pipe.readEnd()));
}

}  // namespace
}  // namespace glintkey
