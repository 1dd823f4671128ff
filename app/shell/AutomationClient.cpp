/*
 * Carries one command to the Glintkey already running in this session and turns its answer into
 * terminal output and an exit status. The Unix socket path is worked out from the environment, so
 * a caller reaches the program only when both see the same runtime folder and display. A command
 * becomes one line of text, `exchange` sends it and reads back one line, and `exchangeAndTell`
 * decodes that line and picks the stream and status. Every exchange opens and closes its own
 * connection, and nothing is kept between calls.
 */
#include "app/shell/AutomationClient.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "automation/AutomationJson.h"
#include "core/HintAction.h"

namespace glintkey {

namespace {

/// The longest reply read: a snapshot of thousands of labels stays far below.
constexpr std::size_t kMaxReplyBytes = 64 * 1024 * 1024;

// Owns one descriptor, so each early return in `exchange` and `isRunning` closes the socket.
// Copying is deleted because two owners would close the same number twice.
class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() {
    // A failed `::socket` leaves -1 here, which must not reach `::close`.
    if (fd_ >= 0) ::close(fd_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

AutomationClient::Failure noReply(std::string message) {
  return {AutomationClient::Failure::Kind::noReply, std::move(message)};
}

std::string displayName() {
  const char* display = AutomationClient::sessionDisplay();
  return display != nullptr ? display : "";
}

// Gives an empty string when the command cannot be encoded; the line's closing newline is added
// later, by `exchange`.
std::string requestLine(std::string_view id, AutomationCommand command) {
  auto text = encode(AutomationRequest{std::string(id), std::move(command), ""});
  return text ? std::move(text).value() : std::string();
}

}  // namespace

// The pointer refers to the environment's own storage: copy the text before anything changes the
// environment. A variable set to nothing counts as unset.
const char* AutomationClient::sessionDisplay() {
  // A Wayland session's X display (Xwayland) is its second one: the
  // Wayland display names the session whichever platform the program runs.
  for (const char* name : {"WAYLAND_DISPLAY", "DISPLAY"}) {
    const char* display = std::getenv(name);
    if (display != nullptr && *display != '\0') return display;
  }
  return nullptr;
}

std::optional<std::string> AutomationClient::socketPath() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  const char* display = sessionDisplay();
  if (runtime == nullptr || *runtime == '\0' || display == nullptr) return std::nullopt;
  std::string name;
  // Replaces whatever could not stand in a file name, a slash above all: "wayland-0" gives
  // "glintkey-wayland_0.socket" and ":0" gives "glintkey-_0.socket".
  for (const char* c = display; *c != '\0'; ++c)
    name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return std::string(runtime) + "/glintkey-" + name + ".socket";
}

// `patience` covers only the wait for the reply; its clock starts once the whole request has been
// sent.
Result<std::string, AutomationClient::Failure> AutomationClient::exchange(
    const std::string& path, std::string_view requestLine, std::chrono::milliseconds patience) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The terminating zero must fit too, hence `>=`: with Linux's 108-byte `sun_path` the longest
  // path accepted is 107 bytes.
  if (path.size() >= sizeof address.sun_path) return fail(noReply("the socket path is too long: " + path));
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (socket.get() < 0) return fail(noReply(std::string("cannot make a socket: ") + std::strerror(errno)));
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // No file, or a file nobody listens at (left by a program that crashed).
    if (errno == ENOENT || errno == ECONNREFUSED) return fail(Failure{Failure::Kind::notRunning, path});
    return fail(noReply("cannot connect to " + path + ": " + std::strerror(errno)));
  }

  std::string out(requestLine);
  out += '\n';
  // A stream socket may take only part of the data, so the loop goes on from `sent`. MSG_NOSIGNAL
  // turns a closed peer into an error return; without it SIGPIPE would end this process.
  for (std::size_t sent = 0; sent < out.size();) {
    const ssize_t n = ::send(socket.get(), out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(noReply(std::string("cannot send the request: ") + std::strerror(errno)));
    sent += static_cast<std::size_t>(n);
  }

  const auto deadline = std::chrono::steady_clock::now() + patience;
  std::string reply;
  char buffer[65536];
  for (;;) {
    // Worked out afresh each round, so interrupted calls and replies arriving in pieces cannot
    // stretch the total wait. The cast drops fractions: with 0.6 ms left the count is 0 and the
    // wait is over.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0)
      return fail(noReply("no reply within " + std::to_string(patience.count()) + " ms"));
    pollfd ready{socket.get(), POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    // A timeout goes back to the top, where the deadline check reports it.
    if (polled <= 0) continue;
    const ssize_t n = ::recv(socket.get(), buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return fail(noReply("the running Glintkey closed the connection without a reply"));
    reply.append(buffer, static_cast<std::size_t>(n));
    // The first newline ends the reply; it and any bytes after it are dropped.
    if (const auto newline = reply.find('\n'); newline != std::string::npos) {
      reply.resize(newline);
      return reply;
    }
    if (reply.size() > kMaxReplyBytes) return fail(noReply("the reply is too long"));
  }
}

namespace {

/// Sends `request` for `option` and tells the outcome as the option does.
int exchangeAndTell(std::string_view option, const std::string& path, const std::string& request,
                    std::ostream& out, std::ostream& err) {
  auto reply = AutomationClient::exchange(path, request);
  if (!reply) {
    if (reply.error().kind == AutomationClient::Failure::Kind::notRunning) {
      err << "glintkey: no Glintkey is running on display " << displayName() << "\n";
    } else {
      err << "glintkey: " << reply.error().message << "\n";
    }
    return 1;
  }
  const auto decoded = decode<AutomationReply>(*reply);
  // The raw reply is printed even if it cannot be decoded, so a script sees exactly what came
  // back; only the exit status tells success from failure.
  if (option == "--send") {
    out << *reply << "\n";
    return decoded && !decoded->error ? 0 : 1;
  }
  if (!decoded) {
    err << "glintkey: the reply cannot be read: " << decoded.error().message() << "\n";
    return 1;
  }
  if (decoded->error) {
    err << "glintkey: " << *decoded->error << "\n";
    return 1;
  }
  if (option == "--status") {
    auto snapshot = encode(decoded->snapshot);
    // Prints the snapshot alone, without the reply around it, and falls back to the raw line if it
    // cannot be encoded again.
    out << (snapshot ? snapshot.value() : *reply) << "\n";
  }
  return 0;
}

std::optional<std::string> socketOrTell(std::ostream& err) {
  auto path = AutomationClient::socketPath();
  if (!path) {
    err << "glintkey: no Glintkey is running: without XDG_RUNTIME_DIR and a display there is no socket to "
           "ask\n";
  }
  return path;
}

// The process id tells apart requests from clients running at the same time.
std::string requestId() { return "glintkey-" + std::to_string(::getpid()); }

}  // namespace

int AutomationClient::runCommand(std::string_view option, std::string_view argument, std::ostream& out,
                                 std::ostream& err) {
  if (option == "--show") return runShow({}, out, err);
  const auto path = socketOrTell(err);
  if (!path) return 1;
  std::string request;
  if (option == "--status") {
    request = requestLine(requestId(), AutomationCommand::status());
  } else {
    // One line on the wire: a raw newline can only be whitespace between
    // JSON tokens, never part of a string.
    request = std::string(argument);
    for (char& c : request) {
      if (c == '\n' || c == '\r') c = ' ';
    }
  }
  return exchangeAndTell(option, *path, request, out, err);
}

// Status 2 means the action name was wrong, found before any socket is looked for; 1 means the
// request could not be made or did not succeed.
int AutomationClient::runShow(const ShowOptions& options, std::ostream& out, std::ostream& err) {
  if (options.action && !actionNamed(*options.action)) {
    err << "glintkey: unknown action \"" << *options.action
        << "\" (click, right, double, middle, hover, drag, copy, scroll, ctrl-click, shift-click)\n";
    return 2;
  }
  const auto path = socketOrTell(err);
  if (!path) return 1;
  // An unset repeat is left out of the trigger instead of being passed as false.
  const std::optional<bool> repeat = options.repeat ? std::optional<bool>(true) : std::nullopt;
  const std::string request = requestLine(
      requestId(),
      AutomationCommand::press({AutomationInput::trigger(options.action, repeat, options.search)}));
  return exchangeAndTell("--show", *path, request, out, err);
}

// Connects and hangs up without sending a request. A socket file left behind with no listener
// refuses the connection, so it counts as not running.
bool AutomationClient::isRunning() {
  const auto path = socketPath();
  if (!path) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path->size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path->c_str(), path->size() + 1);
  FileDescriptor socket(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  return socket.get() >= 0 &&
         ::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
}

}  // namespace glintkey
