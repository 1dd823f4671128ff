#pragma once

#include <chrono>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/Result.h"
#include "platform/wayland/SwayIpcFraming.h"

namespace glintkey::sway {

/// One connection to sway's IPC socket. Requests block until their reply
/// (sway answers in well under a millisecond) or the timeout. A connection
/// that subscribed to events also receives them; those that arrive while a
/// request waits are kept for `readEvents`. One thread at a time.
class IpcConnection {
 public:
  /// The socket sway names in `SWAYSOCK`; none when it is unset or empty.
  static std::optional<std::string> socketPath();
  /// Connects to the socket at `path`; fails with the reason.
  static Result<std::unique_ptr<IpcConnection>, std::string> connect(const std::string& path);

  /// Takes `fd`, a connected stream socket (tests pass one end of a pair).
  explicit IpcConnection(int fd);
  ~IpcConnection();
  IpcConnection(const IpcConnection&) = delete;
  IpcConnection& operator=(const IpcConnection&) = delete;

  /// Sends one message and waits for its reply's payload. A connection that
  /// fails once (closed, broken stream, timeout) fails every later request:
  /// its stream can no longer be trusted to pair replies with requests.
  Result<std::string, std::string> request(
      MessageType type, std::string_view payload,
      std::chrono::milliseconds timeout = std::chrono::milliseconds(1000));

  /// Reads what the socket holds now without waiting and returns the events
  /// received so far. Fails when the peer closed or the stream broke.
  Result<std::vector<Frame>, std::string> readEvents();

  /// For watching on a main loop.
  int fd() const { return fd_; }

 private:
  /// Reads once from the socket into the reader; false on close or error.
  bool readSome(std::string& error);
  Result<std::string, std::string> broken(std::string error);

  int fd_ = -1;
  FrameReader reader_;
  std::deque<Frame> events_;
  std::string failure_;
};

}  // namespace glintkey::sway
