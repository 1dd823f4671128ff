/*
 * Drives AtspiBus over a real socket pair whose other end is served by a thread that answers D-Bus
 * method calls at a set pace. The peer numbers its answers from 1, so a reply's body shows which
 * call it belongs to and how many were answered before it. A test starts a peer, gives its socket
 * to AtspiBus::peer, builds calls on that connection and compares the replies with the batch by
 * index. The peer is declared before the bus, so the connection closes before the peer's thread is
 * joined.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <systemd/sd-bus.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "platform/atspi/AtspiBus.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

/// The other end of a peer connection: answers method calls one after the
/// other, each after `delay`, until it has answered `answerLimit`; then it
/// reads on and answers nothing, like an application whose loop is stuck.
class SlowPeer {
 public:
  SlowPeer(std::chrono::milliseconds delay, int answerLimit) : delay_(delay), answerLimit_(answerLimit) {
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return;
    clientFd_ = fds[1];
    thread_ = std::jthread([this, fd = fds[0]](std::stop_token stop) { serve(fd, stop); });
  }
  // The thread reads members through this, so it has to end before they go. It sees the request
  // after the current answer's delay or a wait of up to 20 ms.
  ~SlowPeer() {
    thread_.request_stop();
    if (thread_.joinable()) thread_.join();
  }
  SlowPeer(const SlowPeer&) = delete;
  SlowPeer& operator=(const SlowPeer&) = delete;

  /// The client's end of the socket, handed over once.
  int takeClientFd() { return std::exchange(clientFd_, -1); }

 private:
  void serve(int fd, std::stop_token stop) {
    sd_bus* bus = nullptr;
    sd_id128_t id;
    sd_id128_randomize(&id);
    if (sd_bus_new(&bus) < 0) return;
    sd_bus_set_fd(bus, fd, fd);
    sd_bus_set_server(bus, 1, id);
    if (sd_bus_start(bus) < 0) {
      sd_bus_unref(bus);
      return;
    }
    int answered = 0;
    while (!stop.stop_requested()) {
      sd_bus_message* message = nullptr;
      // One call does one step of work: 0 means nothing was left to do, and a positive result may
      // still come without a message, as during the handshake.
      const int r = sd_bus_process(bus, &message);
      if (r < 0) break;
      // Null for interface and member matches a call of any name. Past the limit a call is still
      // taken off the socket and dropped, so the sender meets silence and not a closed connection.
      if (message && sd_bus_message_is_method_call(message, nullptr, nullptr) && answered < answerLimit_) {
        // Sleeping here holds up the whole loop, so delays add up: at 20 ms the fifth answer
        // leaves after about 100 ms.
        std::this_thread::sleep_for(delay_);
        sd_bus_reply_method_return(message, "u", static_cast<uint32_t>(++answered));
      }
      sd_bus_message_unref(message);
      // Waits only when idle, and for 20 ms at most, since a stop request does not wake
      // sd_bus_wait.
      if (r == 0) sd_bus_wait(bus, 20'000);
    }
    sd_bus_flush_close_unref(bus);
  }

  std::chrono::milliseconds delay_;
  int answerLimit_;
  int clientFd_ = -1;
  std::jthread thread_;
};

// Builds count equal calls on bus. Call takes its timeout in microseconds, so 150ms arrives as
// 150'000.
std::vector<AtspiBus::Call> calls(AtspiBus& bus, int count, std::chrono::microseconds timeout) {
  std::vector<AtspiBus::Call> out;
  for (int i = 0; i < count; ++i) {
    out.push_back({bus.newCall("", "/org/a11y/atspi/accessible/root", "org.a11y.atspi.Accessible", "GetRole"),
                   static_cast<uint64_t>(timeout.count())});
  }
  return out;
}

// Counted from sending, 150 ms would run out before the eighth answer at about 160 ms. Success
// throughout shows that an answer restarts the wait for the calls still open.
TEST(AtspiBus, ATimeoutCountsFromTheLastAnswerNotFromSending) {
  // Fifteen answers 20 ms apart take far longer than one call's timeout.
  SlowPeer peer(20ms, 1000);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  const auto replies = (*bus)->callAll(calls(**bus, 15, 150ms));
  ASSERT_EQ(replies.size(), 15u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(replies[i].ok()) << replies[i].errorName;
    uint32_t value = 0;
    ASSERT_GE(sd_bus_message_read(replies[i].message.get(), "u", &value), 0);
    EXPECT_EQ(value, i + 1);
  }
}

// The peer answers three calls and then only reads. The batch still returns six replies, the last
// three with NoReply as their error.
TEST(AtspiBus, APeerThatFallsSilentFailsTheRestOfTheBatch) {
  SlowPeer peer(1ms, 3);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  const auto replies = (*bus)->callAll(calls(**bus, 6, 50ms));
  ASSERT_EQ(replies.size(), 6u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    if (i < 3) {
      EXPECT_TRUE(replies[i].ok());
    } else {
      EXPECT_EQ(replies[i].errorName, "org.freedesktop.DBus.Error.NoReply");
    }
  }
}

// Call 0 gives up at 50 ms, yet the peer still spends its first answer on it at about 100 ms. The
// second answer, at about 200 ms, reaches call 1 inside its 300 ms, and none is left for call 2.
TEST(AtspiBus, EachCallOfABatchKeepsItsOwnTimeout) {
  // Answers come 100 ms apart, two in all: the first call gives up after
  // 50 ms, the others wait up to 300 ms from the last answer.
  SlowPeer peer(100ms, 2);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  auto batch = calls(**bus, 1, 50ms);
  for (auto& call : calls(**bus, 2, 300ms)) batch.push_back(std::move(call));
  const auto replies = (*bus)->callAll(std::move(batch));
  ASSERT_EQ(replies.size(), 3u);
  EXPECT_EQ(replies[0].errorName, "org.freedesktop.DBus.Error.NoReply");
  EXPECT_TRUE(replies[1].ok()) << replies[1].errorName;
  EXPECT_EQ(replies[2].errorName, "org.freedesktop.DBus.Error.NoReply");
}

TEST(AtspiBus, ABatchToNamedDestinationsIsAnsweredInFull) {
  // Calls with arguments named for several processes, as on the bus.
  // Sending seals each message, which adds the arguments' signature to its
  // header and may move the names the batch groups its calls by.
  SlowPeer peer(1ms, 1000);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  std::vector<AtspiBus::Call> batch;
  for (int i = 0; i < 12; ++i) {
    // Gives :1.40, :1.41 and :1.42 in turn. A peer connection has no bus daemon to route by name,
    // so the one peer answers all three.
    const std::string destination = ":1." + std::to_string(40 + i % 3);
    auto message = (*bus)->newCall(destination, "/org/a11y/atspi/accessible/" + std::to_string(i),
                                   "org.a11y.atspi.Component", "GetExtents");
    ASSERT_NE(message, nullptr);
    ASSERT_GE(sd_bus_message_append(message.get(), "u", 0u), 0);
    batch.push_back({std::move(message), 150'000});
  }
  const auto replies = (*bus)->callAll(std::move(batch));
  ASSERT_EQ(replies.size(), 12u);
  for (std::size_t i = 0; i < replies.size(); ++i) {
    SCOPED_TRACE(i);
    ASSERT_TRUE(replies[i].ok()) << replies[i].errorName;
    uint32_t value = 0;
    ASSERT_GE(sd_bus_message_read(replies[i].message.get(), "u", &value), 0);
    EXPECT_EQ(value, i + 1);
  }
}

TEST(AtspiBus, NoCallWaitsPastTheDeadline) {
  // Answers 20 ms apart keep every call inside its 150 ms silence limit,
  // so only the deadline can end a batch that would take a second.
  SlowPeer peer(20ms, 1000);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  // About five answers fit into 100 ms at 20 ms each; the other calls end with the deadline.
  const auto replies = (*bus)->callAll(calls(**bus, 50, 150ms), AtspiBus::Clock::now() + 100ms);
  ASSERT_EQ(replies.size(), 50u);
  std::size_t answered = 0;
  for (const auto& reply : replies) {
    if (reply.ok()) {
      ++answered;
      continue;
    }
    // NoReply alone could also mean a silent peer; deadlinePassed tells the two apart.
    EXPECT_TRUE(reply.deadlinePassed);
    EXPECT_EQ(reply.errorName, "org.freedesktop.DBus.Error.NoReply");
  }
  EXPECT_GT(answered, 0u);
  // Twenty answers would need 400 ms, so the bound leaves room for a slow machine and still
  // catches a batch that ignores the deadline.
  EXPECT_LT(answered, 20u);
}

TEST(AtspiBus, PastTheDeadlineNothingIsSent) {
  SlowPeer peer(1ms, 1000);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  const auto late = (*bus)->callAll(calls(**bus, 3, 150ms), AtspiBus::Clock::now() - 1ms);
  for (const auto& reply : late) {
    EXPECT_TRUE(reply.deadlinePassed);
    EXPECT_FALSE(reply.ok());
  }
  // The peer numbers its answers: this is the first call it has seen.
  auto next = (*bus)->call(std::move(calls(**bus, 1, 150ms).front()));
  ASSERT_TRUE(next.ok()) << next.errorName;
  uint32_t value = 0;
  ASSERT_GE(sd_bus_message_read(next.message.get(), "u", &value), 0);
  // Had the three late calls been sent, this answer would carry 4.
  EXPECT_EQ(value, 1u);
}

TEST(AtspiBus, APeerRunsOnlyOnceItsSetUpIsAnsweredAndClosesWithoutWaiting) {
  struct Case {
    std::string_view name;
    bool answersSetUp;
  };
  const Case cases[] = {{"a peer that answers", true}, {"a peer that accepted and went quiet", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<SlowPeer> answering;
    int quiet[2] = {-1, -1};
    int fd = -1;
    if (c.answersSetUp) {
      answering.emplace(1ms, 1000);
      fd = answering->takeClientFd();
    } else {
      // The pair is connected and accepts bytes, but nobody reads quiet[0], so the handshake gets
      // no answer.
      ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quiet), 0);
      fd = quiet[1];
    }
    auto bus = AtspiBus::peer(fd);
    ASSERT_TRUE(bus) << bus.error();
    const auto until = AtspiBus::Clock::now() + 200ms;
    while (!(*bus)->advanceSetUp() && AtspiBus::Clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ((*bus)->isRunning(), c.answersSetUp);
    // Closing a connection whose set-up never finished used to wait for the
    // set-up's own timeout of 90 s.
    const auto closing = AtspiBus::Clock::now();
    // Replacing the connection by an error destroys it, so the time taken here is the time to
    // close.
    bus = fail(std::string("closed"));
    EXPECT_LT(AtspiBus::Clock::now() - closing, 1s);
    if (quiet[0] >= 0) close(quiet[0]);
  }
}

TEST(AtspiBus, MalformedNamesNeverReachTheBus) {
  SlowPeer peer(1ms, 1000);
  auto bus = AtspiBus::peer(peer.takeClientFd());
  ASSERT_TRUE(bus) << bus.error();
  struct Case {
    std::string_view name;
    std::string_view destination;
    std::string_view path;
  };
  const Case cases[] = {
      {"spaces in the bus name", "not a name", "/a"},
      {"relative path", ":1.2", "a/b"},
      {"trailing slash", ":1.2", "/a/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ((*bus)->newCall(c.destination, c.path, "org.a11y.atspi.Accessible", "GetRole"), nullptr);
  }
  std::vector<AtspiBus::Call> batch;
  // A null such as newCall returned above may stand in a batch: it gets a reply with InvalidArgs
  // in its own slot.
  batch.push_back({nullptr, 50'000});
  const auto replies = (*bus)->callAll(std::move(batch));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0].errorName, "org.freedesktop.DBus.Error.InvalidArgs");
}

// A D-Bus address may list alternatives split by semicolons, and a unixexec entry starts a
// program. A list is therefore refused as a whole, even when its first entry is a plain socket.
TEST(AtspiBus, OnlyASingleLocalSocketIsAcceptedAsAnApplicationAddress) {
  struct Case {
    std::string_view name;
    std::string_view address;
    bool accepted;
  };
  const Case cases[] = {
      {"socket path", "unix:path=/tmp/at-spi2-X/socket", true},
      {"abstract socket", "unix:abstract=/tmp/dbus-X", true},
      {"a program to run", "unixexec:path=/bin/sh,argv1=-c", false},
      {"another machine", "tcp:host=203.0.113.5,port=4000", false},
      {"a socket, then a program", "unix:path=/tmp/s;unixexec:path=/bin/sh", false},
      {"relative path", "unix:path=tmp/s", false},
      {"empty", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AtspiBus::isLocalSocketAddress(c.address), c.accepted);
    if (!c.accepted) {
      auto bus = AtspiBus::direct(c.address);
      ASSERT_FALSE(bus);
      EXPECT_EQ(bus.error(), "not a local socket address: " + std::string(c.address));
    }
  }
}

TEST(AtspiBus, ACallCopiedToAnotherConnectionKeepsItsTargetAndArguments) {
  SlowPeer first(1ms, 1000), second(1ms, 1000);
  auto from = AtspiBus::peer(first.takeClientFd());
  auto to = AtspiBus::peer(second.takeClientFd());
  ASSERT_TRUE(from && to);
  struct Case {
    std::string_view name;
    bool sentBefore;
  };
  // Calls of a broken socket were sent; calls made on a socket that was
  // dropped before the batch went out were not.
  const Case cases[] = {{"sent", true}, {"never sent", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto original =
        (*from)->newCall(":1.42", "/org/a11y/atspi/accessible/7", "org.a11y.atspi.Component", "GetExtents");
    ASSERT_NE(original, nullptr);
    ASSERT_GE(sd_bus_message_append(original.get(), "us", 3u, "text"), 0);
    // The extra reference is for the call to use up, so original stays usable. Sending seals it,
    // so copyCall meets a sealed message in one case and an open one in the other.
    if (c.sentBefore) (*from)->call({AtspiBus::Message(sd_bus_message_ref(original.get())), 50'000});

    auto copy = (*to)->copyCall(original.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE((*to)->owns(copy.get()));
    EXPECT_FALSE((*from)->owns(copy.get()));
    EXPECT_STREQ(sd_bus_message_get_destination(copy.get()), ":1.42");
    EXPECT_STREQ(sd_bus_message_get_path(copy.get()), "/org/a11y/atspi/accessible/7");
    EXPECT_STREQ(sd_bus_message_get_interface(copy.get()), "org.a11y.atspi.Component");
    EXPECT_STREQ(sd_bus_message_get_member(copy.get()), "GetExtents");
    // The copy answers like any call made on its connection.
    auto reply = (*to)->call({AtspiBus::Message(sd_bus_message_ref(copy.get())), 50'000});
    EXPECT_TRUE(reply.ok()) << reply.errorName;
    // sd-bus reads only sealed messages, and sending the copy above sealed it. The rewind puts the
    // position back at the start of the body.
    ASSERT_GE(sd_bus_message_rewind(copy.get(), 1), 0);
    uint32_t number = 0;
    const char* text = nullptr;
    ASSERT_GE(sd_bus_message_read(copy.get(), "us", &number, &text), 0);
    EXPECT_EQ(number, 3u);
    EXPECT_STREQ(text, "text");
  }
}

}  // namespace
}  // namespace glintkey
