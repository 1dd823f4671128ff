/*
 * Carries requests and events over one Unix stream socket. Bytes go from `readSome` into the frame
 * reader, and both `request` and `readEvents` take whole frames out of it. `request` queues the
 * events it meets while looking for its reply, and `readEvents` hands them out later. A recorded
 * `failure_` stops both at their first line, so the connection does not recover.
 */
#include "platform/wayland/SwayIpc.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace glintkey::sway {

std::optional<std::string> IpcConnection::socketPath() {
  const char* path = std::getenv("SWAYSOCK");
  if (path == nullptr || *path == '\0') return std::nullopt;
  return std::string(path);
}

Result<std::unique_ptr<IpcConnection>, std::string> IpcConnection::connect(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The path needs room for its terminating null, so a length equal to the field's size is
  // refused: with Linux's 108 bytes, 107 characters is the longest path.
  if (path.empty() || path.size() >= sizeof address.sun_path)
    return fail("the IPC socket path is empty or too long: " + path);
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(std::string("cannot make a socket: ") + std::strerror(errno));
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    // `close` may overwrite `errno`, so the reason is kept first.
    const int error = errno;
    ::close(fd);
    return fail("cannot connect to " + path + ": " + std::strerror(error));
  }
  return std::make_unique<IpcConnection>(fd);
}

IpcConnection::IpcConnection(int fd) : fd_(fd) {}

IpcConnection::~IpcConnection() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::string, std::string> IpcConnection::broken(std::string error) {
  failure_ = std::move(error);
  return fail(failure_);
}

bool IpcConnection::readSome(std::string& error) {
  char buffer[16384];
  const ssize_t got = ::recv(fd_, buffer, sizeof buffer, MSG_DONTWAIT);
  if (got > 0) {
    reader_.feed(std::string_view(buffer, static_cast<std::size_t>(got)));
    return true;
  }
  // Having nothing to read, or being interrupted, is not a failure; the caller just finds no new
  // frame.
  if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) return true;
  error = got == 0 ? "the compositor closed the IPC connection"
                   : std::string("IPC read: ") + std::strerror(errno);
  return false;
}

Result<std::string, std::string> IpcConnection::request(MessageType type, std::string_view payload,
                                                        std::chrono::milliseconds timeout) {
  if (!failure_.empty()) return fail(failure_);
  const std::string frame = encode(type, payload);
  // `send` may take part of the frame, so the loop goes on from `sent`. `MSG_NOSIGNAL` turns a
  // closed peer into an error instead of a SIGPIPE, which by default ends the process.
  for (std::size_t sent = 0; sent < frame.size();) {
    const ssize_t n = ::send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return broken(std::string("IPC write: ") + std::strerror(errno));
    sent += static_cast<std::size_t>(n);
  }
  const auto until = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Buffered frames are used up before polling, since the reply may have come in with the
    // previous read and the socket would then stay silent.
    while (auto next = reader_.next()) {
      if (!*next) return broken(next->error());
      Frame got = std::move(*next).value();
      if (got.isEvent()) {
        events_.push_back(std::move(got));
        continue;
      }
      if (got.type != static_cast<std::uint32_t>(type))
        return broken("the compositor answered message type " + std::to_string(got.type) + " to type " +
                      std::to_string(static_cast<std::uint32_t>(type)));
      return std::move(got.payload);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
    if (left.count() <= 0) return broken("the compositor did not answer in time");
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno != EINTR) return broken(std::string("IPC poll: ") + std::strerror(errno));
    if (ready <= 0) continue;
    std::string error;
    if (!readSome(error)) return broken(error);
  }
}

Result<std::vector<Frame>, std::string> IpcConnection::readEvents() {
  if (!failure_.empty()) return fail(failure_);
  std::string error;
  if (!readSome(error)) {
    failure_ = error;
    return fail(failure_);
  }
  // The queued events came in earlier than those still in the reader, so they go first to keep the
  // order of arrival.
  std::vector<Frame> out(std::make_move_iterator(events_.begin()), std::make_move_iterator(events_.end()));
  events_.clear();
  while (auto next = reader_.next()) {
    if (!*next) {
      failure_ = next->error();
      return fail(failure_);
    }
    out.push_back(std::move(*next).value());
  }
  return out;
}

}  // namespace glintkey::sway
