// The automation socket end to end in one process: the server on Qt's event
// loop, peers as raw sockets or as the command-line client on a thread.

#include <gtest/gtest.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/AutomationClient.h"
#include "app/shell/AutomationServer.h"
#include "automation/AutomationJson.h"
#include "tests/support/OffscreenApplication.h"

namespace glintkey {
namespace {

using namespace std::chrono_literals;

class RecordingTarget final : public AutomationTarget {
 public:
  std::vector<std::string> calls;

  SessionSnapshot snapshot() override {
    SessionSnapshot s;
    s.phase = "idle";
    s.typed = std::to_string(calls.size());
    return s;
  }
  void press(const AutomationInput& input) override { calls.push_back("press " + *encode(input)); }
  void openWindow() override { calls.push_back("openWindow"); }
  Result<void, std::string> configure(HotKey chord) override {
    calls.push_back("configure " + std::to_string(chord.keyCode));
    return ok();
  }
  Result<HotKey, std::string> chordNamed(std::string_view name) override { return fail(std::string(name)); }
};

/// Runs Qt's events until `done` or the patience runs out.
bool serveUntil(const std::function<bool()>& done, std::chrono::milliseconds patience = 5s) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  // The condition is tested before any event is handled and again after each round. It may
  // therefore do work of its own, as readLine() does, and a result that is already there returns
  // at once.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  }
  return true;
}

/// A raw peer on the test's own thread; every wait keeps the server serving.
class Peer {
 public:
  explicit Peer(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts out as zeros and the copy leaves out the last byte, so the path stays
    // terminated even if it had to be cut.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    connected_ = ::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~Peer() { ::close(fd_); }

  bool connected() const { return connected_; }
  /// Writes all of `bytes` (which must fit the socket's buffer) without
  /// letting the server serve meanwhile.
  void sendNow(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
      QCoreApplication::processEvents();
    }
  }
  /// The next reply line; none when the connection closed first.
  std::optional<std::string> readLine() {
    std::optional<std::string> line;
    serveUntil([&] {
      if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
        line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        return true;
      }
      pollfd ready{fd_, POLLIN, 0};
      if (::poll(&ready, 1, 0) <= 0) return false;
      char chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) return closed_ = true;
      buffer_.append(chunk, static_cast<std::size_t>(n));
      return false;
    });
    return line;
  }
  bool closedByServer() const { return closed_; }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string buffer_;
};

AutomationReply replyOf(const std::optional<std::string>& line) {
  if (!line) {
    // An ASSERT can't be used in a function that returns a value, so the failure is recorded and
    // an empty reply lets the test go on.
    ADD_FAILURE() << "no reply";
    return {};
  }
  auto reply = decode<AutomationReply>(*line);
  EXPECT_TRUE(reply.hasValue()) << *line;
  return reply.hasValue() ? reply.value() : AutomationReply{};
}

std::string request(std::string_view id, std::string_view command) {
  // The command is inserted as raw JSON, while the id is put between quotes. There is no newline
  // at the end, so a caller writing to a raw peer has to add it.
  return R"({"id":")" + std::string(id) + R"(","command":)" + std::string(command) + R"(,"replyPath":""})";
}

class AutomationSocketTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ensureOffscreenApplication();
    // The process number keeps test programs that run at the same time out of each other's folder.
    folder_ = std::filesystem::temp_directory_path() / ("glintkey-socket-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder_);
    path_ = (folder_ / "glintkey-test.socket").string();
  }
  void TearDown() override {
    // The server goes before the folder that holds its socket.
    server_.reset();
    std::filesystem::remove_all(folder_);
  }

  // By default the peers of this process are let in. Another user number makes the server see the
  // very same peers as strangers, so no second account is needed.
  AutomationServer& listen(uid_t allowedUser = ::getuid()) {
    server_ = std::make_unique<AutomationServer>(dispatcher_, allowedUser);
    EXPECT_TRUE(server_->listen(QString::fromStdString(path_)));
    return *server_;
  }

  /// The command-line client's exchange, on a thread while the server serves.
  Result<std::string, AutomationClient::Failure> exchange(std::string_view line) {
    std::optional<Result<std::string, AutomationClient::Failure>> result;
    // Set only after the result has been stored, so once the main thread sees it the result is
    // complete.
    std::atomic<bool> done{false};
    // The exchange blocks until the reply comes, and the reply comes only if this thread keeps
    // handling events. Called directly, it would wait for itself.
    std::thread client([&] {
      result.emplace(AutomationClient::exchange(path_, line, 3s));
      done = true;
    });
    // The five seconds of patience are longer than the client's three, so a client that gets no
    // reply still finishes within the wait.
    EXPECT_TRUE(serveUntil([&] { return done.load(); }));
    // Joined even after a failed wait, because the thread writes to local variables of this
    // function.
    client.join();
    return std::move(*result);
  }

  /// The id of the reply to `line`; empty without one.
  std::string exchangedID(std::string_view line) {
    const auto reply = exchange(line);
    EXPECT_TRUE(reply.hasValue()) << reply.error().message;
    return reply.hasValue() ? replyOf(*reply).id : std::string();
  }

  RecordingTarget target_;
  // Refers to target_ and is used by server_, so the order of these three members matters when
  // they are built and destroyed.
  AutomationDispatcher dispatcher_{target_};
  std::unique_ptr<AutomationServer> server_;
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(AutomationSocketTest, EachCommandIsAnsweredOnTheSameConnection) {
  listen();
  Peer peer(path_);
  ASSERT_TRUE(peer.connected());
  struct Case {
    std::string_view name;
    std::string command;
    std::string call;
  };
  // All rows share one connection. The configure row sends modifiers too, but the target records
  // only the key code, so 40 is all that is compared.
  const Case cases[] = {
      {"status", R"({"status":{}})", ""},
      {"press", R"({"press":{"_0":[{"trigger":{}}]}})", R"(press {"trigger":{}})"},
      {"configure", R"({"configure":{"triggerKeyCode":40,"triggerModifiers":9}})", "configure 40"},
      {"openWindow", R"({"openWindow":{}})", "openWindow"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = target_.calls.size();
    peer.send(request(c.name, c.command) + "\n");
    const AutomationReply reply = replyOf(peer.readLine());
    EXPECT_EQ(reply.id, c.name);
    EXPECT_FALSE(reply.error);
    // A status request leaves the count as it was, the others add exactly one. Being an ASSERT, it
    // also guards the back() below.
    ASSERT_EQ(target_.calls.size(), before + (c.call.empty() ? 0 : 1));
    if (!c.call.empty()) {
      EXPECT_EQ(target_.calls.back(), c.call);
    }
  }
}

TEST_F(AutomationSocketTest, AMalformedRequestGetsAnErrorAndTheConnectionGoesOn) {
  listen();
  Peer peer(path_);
  // Two requests in one write, the first broken, the second split from its
  // newline.
  peer.send("{\"id\":\"bad\",\"command\":{}}\n" + request("good", R"({"openWindow":{}})"));
  const AutomationReply bad = replyOf(peer.readLine());
  // The command can't be understood, but the id can, and the reply carries it so that the sender
  // knows which request failed.
  EXPECT_EQ(bad.id, "bad");
  ASSERT_TRUE(bad.error);
  EXPECT_TRUE(bad.error->starts_with("malformed request: ")) << *bad.error;
  // Completes the second request, whose beginning the server has kept since the first write.
  peer.send("\n");
  const AutomationReply good = replyOf(peer.readLine());
  EXPECT_EQ(good.id, "good");
  EXPECT_FALSE(good.error);
  // The broken request never reached the target.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{"openWindow"}));
}

TEST_F(AutomationSocketTest, AnOversizedRequestGetsAnErrorThenTheConnectionCloses) {
  listen();
  Peer peer(path_);
  // Longer than the limit and never ended: the reply must not wait for a
  // newline that may never come.
  peer.send(R"({"id":")" + std::string(AutomationDispatcher::maxRequestBytes, 'a'));
  const AutomationReply reply = replyOf(peer.readLine());
  // The opening {"id":" takes 7 bytes and the limit's worth of letters follows, 65543 bytes in
  // all, just over the 65536 allowed.
  EXPECT_EQ(reply.error, "request longer than 65536 bytes");
  // The error is the last thing sent; the next read finds the connection closed.
  EXPECT_FALSE(peer.readLine());
  EXPECT_TRUE(peer.closedByServer());
  EXPECT_TRUE(target_.calls.empty());

  // The server goes on serving others.
  Peer next(path_);
  next.send(request("after", R"({"status":{}})") + "\n");
  EXPECT_EQ(replyOf(next.readLine()).id, "after");
}

TEST_F(AutomationSocketTest, APeerOfAnotherUserIsClosedUnanswered) {
  // A descriptor that isn't a socket has no user, which is told apart from any real user number.
  EXPECT_EQ(AutomationServer::peerUser(-1), std::nullopt);
  listen(::getuid() + 1);
  Peer peer(path_);
  ASSERT_TRUE(peer.connected()) << "the listen queue takes it; the check comes on accepting";
  peer.send(request("x", R"({"openWindow":{}})") + "\n");
  // No reply at all, not even an error, and the check after it shows that the server closed the
  // connection and that this isn't a timeout.
  EXPECT_FALSE(peer.readLine());
  EXPECT_TRUE(peer.closedByServer());
  EXPECT_TRUE(target_.calls.empty());
}

TEST_F(AutomationSocketTest, TheClientGetsTheReplyLine) {
  listen();
  const auto reply = exchange(request("c1", R"({"press":{"_0":[{"letters":{"_0":"sa"}}]}})"));
  ASSERT_TRUE(reply.hasValue()) << reply.error().message;
  EXPECT_EQ(replyOf(*reply).id, "c1");
  // The input comes out of the target in the same form it was sent in, so nothing was lost on the
  // way.
  EXPECT_EQ(target_.calls, (std::vector<std::string>{R"(press {"letters":{"_0":"sa"}})"}));
}

TEST_F(AutomationSocketTest, WithNoProgramRunningTheClientSaysSo) {
  // No socket file at all.
  const auto none = AutomationClient::exchange(path_, request("n", R"({"status":{}})"), 1s);
  ASSERT_FALSE(none.hasValue());
  EXPECT_EQ(none.error().kind, AutomationClient::Failure::Kind::notRunning);

  // A file a crashed program left: bound once, nobody listens at it.
  const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
  // Binding creates the file, and closing the socket doesn't remove it. As listen() is never
  // called, connecting to it is refused.
  ASSERT_EQ(::bind(stale, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::close(stale);
  ASSERT_TRUE(std::filesystem::exists(path_));
  const auto left = AutomationClient::exchange(path_, request("n", R"({"status":{}})"), 1s);
  ASSERT_FALSE(left.hasValue());
  // Same kind as with no file, so a caller needn't know which of the two happened.
  EXPECT_EQ(left.error().kind, AutomationClient::Failure::Kind::notRunning);

  // The commands: a message and exit status 1.
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  ::setenv("DISPLAY", ":97", 1);
  // Each of the three options needs a running program, so each has to fail in the same way,
  // whatever it would have sent.
  for (const std::string_view option : {"--show", "--status", "--send"}) {
    SCOPED_TRACE(option);
    std::ostringstream out, err;
    EXPECT_EQ(AutomationClient::runCommand(option, R"({"id":"s","command":{"status":{}},"replyPath":""})",
                                           out, err),
              1);
    EXPECT_EQ(err.str(), "glintkey: no Glintkey is running on display :97\n");
    // The message goes to the error stream only, so a script that reads the output gets nothing it
    // could take for a reply.
    EXPECT_EQ(out.str(), "");
  }

  // A new program takes the stale file over.
  listen();
  // Binding to a path that already exists fails, so the server has to clear the old file first.
  // The answered request shows that it then listens there.
  EXPECT_TRUE(exchange(request("back", R"({"status":{}})")).hasValue());
}

TEST_F(AutomationSocketTest, ShowSendsTheTriggerWithItsActionAndRepeat) {
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  ::setenv("DISPLAY", "test", 1);
  listen();
  std::atomic<int> status{-1};
  std::ostringstream out, err;
  std::thread client(
      [&] { status = AutomationClient::runShow({.action = "right", .repeat = true}, out, err); });
  EXPECT_TRUE(serveUntil([&] { return status.load() != -1; }));
  client.join();
  EXPECT_EQ(status.load(), 0) << err.str();
  EXPECT_EQ(target_.calls,
            (std::vector<std::string>{R"(press {"trigger":{"action":"right","repeat":true}})"}));

  // An action no one knows is refused before anything is sent.
  std::ostringstream out2, err2;
  EXPECT_EQ(AutomationClient::runShow({.action = "triple"}, out2, err2), 2);
  EXPECT_NE(err2.str().find("unknown action \"triple\""), std::string::npos) << err2.str();
  EXPECT_EQ(target_.calls.size(), 1u);
}

TEST_F(AutomationSocketTest, AFloodOnOneConnectionDoesNotHoldUpAnother) {
  listen();
  // Both wait before the server has read either: one peer's thousand
  // requests first, then another's one.
  Peer flood(path_);
  Peer other(path_);
  std::string requests;
  for (int i = 0; i < 1000; ++i) requests += request("f", R"({"press":{"_0":[{"escape":{}}]}})") + "\n";
  flood.sendNow(requests);
  other.sendNow(request("o", R"({"status":{}})") + "\n");
  const AutomationReply reply = replyOf(other.readLine());
  EXPECT_EQ(reply.id, "o");
  // Served in turns, one request per connection: only the flood's first
  // few can come before.
  EXPECT_LT(std::stoi(reply.snapshot.typed), 10);
  EXPECT_TRUE(serveUntil([&] { return target_.calls.size() == 1000; }));
}

TEST_F(AutomationSocketTest, OnlyAStaleSocketOfOursIsTakenOver) {
  // A regular file at the path is not ours to remove.
  std::ofstream(path_) << "someone's file";
  {
    AutomationServer server(dispatcher_);
    EXPECT_FALSE(server.listen(QString::fromStdString(path_)));
  }
  EXPECT_TRUE(std::filesystem::is_regular_file(path_));
  std::filesystem::remove(path_);

  // A socket another server listens at is live: it keeps serving.
  listen();
  {
    AutomationServer second(dispatcher_);
    EXPECT_FALSE(second.listen(QString::fromStdString(path_)));
  }
  EXPECT_EQ(exchangedID(request("first", R"({"status":{}})")), "first");
}

TEST_F(AutomationSocketTest, RunningOutOfDescriptorsRefusesForAWhileAndKeepsTheSocket) {
  listen();
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  std::size_t open = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++open;
  rlimit low = saved;
  low.rlim_cur = open + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);

  // Peers of this very process use up what is left; the ones the server
  // could not take wait in its queue.
  std::vector<std::unique_ptr<Peer>> peers;
  for (int i = 0; i < 40; ++i) {
    auto peer = std::make_unique<Peer>(path_);
    if (!peer->connected()) break;
    peer->sendNow(request("p" + std::to_string(i), R"({"status":{}})") + "\n");
    peers.push_back(std::move(peer));
  }
  serveUntil([] { return false; }, 300ms);
  EXPECT_TRUE(std::filesystem::exists(path_)) << "the socket file is kept";

  // Once descriptors are free again, the waiting peers are served.
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &saved), 0);
  ASSERT_GT(peers.size(), 0u);
  const AutomationReply last = replyOf(peers.back()->readLine());
  EXPECT_EQ(last.id, "p" + std::to_string(peers.size() - 1));
  peers.clear();
  EXPECT_EQ(exchangedID(request("later", R"({"status":{}})")), "later");
}

TEST(AutomationClientPath, OnePerDisplayInTheRuntimeFolder) {
  ::setenv("XDG_RUNTIME_DIR", "/run/user/1000", 1);
  ::setenv("DISPLAY", "localhost:10.0", 1);
  ::unsetenv("WAYLAND_DISPLAY");
  EXPECT_EQ(AutomationClient::socketPath(), "/run/user/1000/glintkey-localhost_10_0.socket");
  // A Wayland session is named by its Wayland display, Xwayland or not.
  ::setenv("WAYLAND_DISPLAY", "wayland-1", 1);
  EXPECT_EQ(AutomationClient::socketPath(), "/run/user/1000/glintkey-wayland_1.socket");
  ::unsetenv("WAYLAND_DISPLAY");
  ::unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(AutomationClient::socketPath(), std::nullopt);
}

}  // namespace
}  // namespace glintkey
