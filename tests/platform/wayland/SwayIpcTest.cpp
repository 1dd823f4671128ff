/*
 * Exercises the i3-ipc path from raw bytes to desktop answers: framing alone first, then
 * SwayDesktop, IpcConnection and SwayEvents talking over a socket pair to FakeCompositor, which
 * answers from its own thread. A test hands the client end to a connection and chooses the replies
 * through a function, so it can play a healthy, silent, closing or garbled compositor. Event tests
 * pump a main loop until the expected callback has run.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <thread>

#include "platform/MainLoop.h"
#include "platform/wayland/SwayDesktop.h"
#include "platform/wayland/SwayEvents.h"
#include "platform/wayland/SwayIpc.h"
#include "platform/wayland/SwayIpcFraming.h"
#include "tests/platform/wayland/SwayTreeFixture.h"

namespace glintkey::sway {
namespace {

using namespace std::chrono_literals;

TEST(SwayIpcFraming, FramesArriveWholeWhateverThePieces) {
  const std::string stream = encode(MessageType::getTree, R"({"a":1})") +
                             encode(static_cast<std::uint32_t>(EventType::window), "{}") +
                             encode(MessageType::runCommand, "");
  // Fed whole, byte by byte and in two uneven pieces, the same three frames.
  for (const std::size_t piece : {stream.size(), std::size_t{1}, std::size_t{17}}) {
    SCOPED_TRACE(piece);
    FrameReader reader;
    std::vector<Frame> frames;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      reader.feed(std::string_view(stream).substr(at, piece));
      // The result has two layers: no value means more bytes are needed, a value holding an error
      // means the stream is broken. The inner loop matters because one feed can complete several
      // frames.
      while (auto next = reader.next()) {
        ASSERT_TRUE(*next) << next->error();
        frames.push_back(std::move(*next).value());
      }
    }
    // The i3-ipc protocol sets the top bit in event types, hence 0x80000003 for the window event;
    // 4 and 0 are the plain types of getTree and runCommand.
    EXPECT_EQ(frames, (std::vector<Frame>{{4, R"({"a":1})"}, {0x80000003u, "{}"}, {0, ""}}));
    EXPECT_TRUE(frames[1].isEvent());
  }
}

TEST(SwayIpcFraming, BrokenStreamsStayBroken) {
  struct Case {
    const char* name;
    std::string bytes;
    std::string error;
  };
  std::string huge = encode(MessageType::getTree, "");
  const std::uint32_t length = kMaxPayload + 1;
  // The length field follows the six magic bytes. No payload comes after it, so the reader has to
  // refuse on the header alone.
  std::memcpy(huge.data() + 6, &length, sizeof length);
  const Case cases[] = {
      {"wrong magic", "i4-ipc" + std::string(8, '\0'), "the IPC stream does not start with the i3-ipc magic"},
      {"wrong first byte", "x", "the IPC stream does not start with the i3-ipc magic"},
      {"huge length", huge, "the IPC stream announces a message of 67108865 bytes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FrameReader reader;
    reader.feed(c.bytes);
    // A valid frame fed after the failure must not revive the reader: the second round expects the
    // same error, since a reader that has lost its place cannot know where the next frame begins.
    for (int again = 0; again < 2; ++again) {
      auto next = reader.next();
      ASSERT_TRUE(next.has_value());
      ASSERT_FALSE(*next);
      EXPECT_EQ(next->error(), c.error);
      reader.feed(encode(MessageType::getTree, "{}"));
    }
  }
}

/// A compositor stand-in on the other end of a socket pair: it reads
/// requests and answers each with what `answer` returns (raw bytes, already
/// framed or not).
class FakeCompositor {
 public:
  using Answer = std::function<std::string(const Frame&)>;

  explicit FakeCompositor(Answer answer) : answer_(std::move(answer)) {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    client_ = fds[0];
    server_ = fds[1];
    // Started last, because serve() uses answer_ and server_ from the new thread.
    thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
  }
  ~FakeCompositor() {
    // A stop request does not wake a blocked recv(); shutting the socket down does. The descriptor
    // is closed after the join, so the thread cannot read from a number that is closed or already
    // reused.
    thread_.request_stop();
    ::shutdown(server_, SHUT_RDWR);
    thread_.join();
    ::close(server_);
  }
  /// The client end; the caller's connection owns it.
  int takeClient() { return std::exchange(client_, -1); }
  /// Sends bytes unasked, as an event would come.
  void push(const std::string& bytes) { ::send(server_, bytes.data(), bytes.size(), MSG_NOSIGNAL); }
  int requests() const { return requests_; }

 private:
  void serve(const std::stop_token& stop) {
    FrameReader reader;
    char buffer[4096];
    while (!stop.stop_requested()) {
      const ssize_t got = ::recv(server_, buffer, sizeof buffer, 0);
      if (got <= 0) return;
      reader.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
      while (auto next = reader.next()) {
        if (!*next) return;
        // Counted before the reply goes out, so a client that has its answer finds its request
        // included in requests().
        ++requests_;
        const std::string reply = answer_(next->value());
        // The bare word is a signal to hang up and is not sent. An empty reply, by contrast, sends
        // no bytes and leaves the client waiting.
        if (reply == "close") {
          ::shutdown(server_, SHUT_RDWR);
          return;
        }
        ::send(server_, reply.data(), reply.size(), MSG_NOSIGNAL);
      }
    }
  }

  Answer answer_;
  int client_ = -1;
  int server_ = -1;
  // Written by the serving thread and read by the test's thread.
  std::atomic<int> requests_{0};
  std::jthread thread_;
};

std::string treeReply(const Frame& request) {
  if (request.type == static_cast<std::uint32_t>(MessageType::getTree))
    return encode(MessageType::getTree, fixture::twoOutputs().dump());
  // Echoes the request's type because the connection rejects a reply of another type. The list has
  // the shape of a command reply, which focus() waits for.
  return encode(request.type, R"([{"success": true}])");
}

TEST(SwayDesktop, AnswersTheQueriesFromTheLayoutTree) {
  FakeCompositor compositor(treeReply);
  SwayDesktop desktop(std::make_unique<IpcConnection>(compositor.takeClient()));
  // The fixture holds nine views; the hidden tab, the window on the hidden workspace and the one
  // in the scratchpad are not listed.
  EXPECT_EQ(desktop.windowList().size(), 6u);
  EXPECT_EQ(desktop.displays().size(), 2u);
  EXPECT_EQ(desktop.runningApps().frontmost, std::optional<PID>(PID(100)));
  EXPECT_EQ(desktop.clientWindows(PID(310)).size(), 1u);
  EXPECT_TRUE(desktop.focus(12));
  EXPECT_EQ(desktop.selfPID(), PID(static_cast<std::int32_t>(::getpid())));
}

TEST(SwayDesktop, KeepsTheTreeUntilTold) {
  FakeCompositor compositor(treeReply);
  SwayDesktop desktop(std::make_unique<IpcConnection>(compositor.takeClient()));
  desktop.windowList();
  desktop.windowList();
  EXPECT_EQ(compositor.requests(), 2) << "without a subscription every query reads the tree";
  // From here on the tree already read serves the queries, so three more leave the count at 2
  // until markStale() makes the next one ask again.
  desktop.keepTreeUntilStale();
  desktop.windowList();
  desktop.displays();
  desktop.runningApps();
  EXPECT_EQ(compositor.requests(), 2);
  desktop.markStale();
  desktop.windowList();
  EXPECT_EQ(compositor.requests(), 3);
}

TEST(SwayDesktop, AFailingCompositorGivesEmptyAnswersAndClearErrors) {
  struct Case {
    const char* name;
    FakeCompositor::Answer answer;
    std::string error;
  };
  // The cases fail at different stages: the framing, the open connection, the JSON inside a sound
  // frame, and the match of reply type to request type. tree() has to name the cause, while the
  // queries return plain values and can only come back empty.
  const Case cases[] = {
      {"garbage", [](const Frame&) { return std::string("HTTP/1.1 400 Bad Request\r\n"); },
       "the IPC stream does not start with the i3-ipc magic"},
      {"closed", [](const Frame&) { return std::string("close"); },
       "the compositor closed the IPC connection"},
      {"not JSON", [](const Frame& r) { return encode(r.type, "{{{"); }, "the layout tree is not JSON"},
      {"another reply", [](const Frame&) { return encode(MessageType::getOutputs, "[]"); },
       "the compositor answered message type 3 to type 4"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeCompositor compositor(c.answer);
    SwayDesktop desktop(std::make_unique<IpcConnection>(compositor.takeClient()));
    const auto tree = desktop.tree();
    ASSERT_FALSE(tree);
    EXPECT_EQ(tree.error(), c.error);
    EXPECT_TRUE(desktop.windowList().empty());
    EXPECT_TRUE(desktop.displays().empty());
    EXPECT_EQ(desktop.runningApps(), RunningAppFacts{});
  }
}

TEST(SwayIpc, ASilentCompositorTimesOut) {
  FakeCompositor compositor([](const Frame&) { return std::string(); });
  IpcConnection connection(compositor.takeClient());
  // Both requests have the same type, so comparing types could not tell a late first reply from
  // the second one.
  const auto reply = connection.request(MessageType::getTree, "", 30ms);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error(), "the compositor did not answer in time");
  EXPECT_FALSE(connection.request(MessageType::getTree, "", 30ms))
      << "a late reply could pair with the next request";
}

TEST(SwayEvents, LayoutChangesBindingsAndTheEnd) {
  FakeCompositor compositor([](const Frame& r) {
    // The subscription's reply comes after an event that was already under way.
    return encode(static_cast<std::uint32_t>(EventType::window), R"({"change": "new"})") +
           encode(r.type, R"({"success": true})");
  });
  PolledMainLoop loop;
  int changes = 0;
  std::vector<std::string> bindings;
  int ended = 0;
  // The early event has to survive the wait for the subscription's reply and count as the first
  // layout change. events is declared after the loop and the counters, so it is destroyed before
  // the things its callbacks refer to.
  auto events =
      SwayEvents::start(loop, std::make_unique<IpcConnection>(compositor.takeClient()),
                        {.layoutChanged = [&] { ++changes; },
                         .binding = [&](const std::string& command) { bindings.push_back(command); },
                         .ended = [&] { ++ended; }});
  ASSERT_TRUE(events) << events.error();
  ASSERT_TRUE(loop.pumpUntil([&] { return changes == 1; }, 2s));
  compositor.push(encode(static_cast<std::uint32_t>(EventType::binding),
                         R"({"change": "run", "binding": {"command": "nop glintkey-show"}})") +
                  encode(static_cast<std::uint32_t>(EventType::workspace), R"({"change": "focus"})"));
  ASSERT_TRUE(loop.pumpUntil([&] { return changes == 2; }, 2s));
  // Frames are handled in order: once the workspace event has raised changes to 2, the binding
  // sent before it has been delivered.
  EXPECT_EQ(bindings, std::vector<std::string>{"nop glintkey-show"});
  compositor.push(encode(static_cast<std::uint32_t>(EventType::shutdown), R"({"change": "exit"})"));
  ASSERT_TRUE(loop.pumpUntil([&] { return ended == 1; }, 2s));
  compositor.push(encode(static_cast<std::uint32_t>(EventType::window), "{}"));
  // The absence of a callback cannot be waited for, so the loop gets 20 ms in which a stray one
  // would show.
  loop.pump(20ms);
  EXPECT_EQ(changes, 2) << "nothing is read after the end";
  EXPECT_EQ(ended, 1);
}

TEST(SwayEvents, ARefusedSubscriptionFails) {
  FakeCompositor compositor([](const Frame& r) { return encode(r.type, R"({"success": false})"); });
  PolledMainLoop loop;
  auto events = SwayEvents::start(loop, std::make_unique<IpcConnection>(compositor.takeClient()), {});
  ASSERT_FALSE(events);
  // The reply's raw text is carried in the error.
  EXPECT_EQ(events.error(), R"(the compositor refused the event subscription: {"success": false})");
}

}  // namespace
}  // namespace glintkey::sway
