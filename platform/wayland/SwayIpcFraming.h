// platform/wayland/: the Wayland desktop: sway's IPC socket for windows, outputs and the trigger, and a
// Wayland connection of our own for the overlay, the keyboard capture and clicks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace glintkey::sway {

/// The message types of sway's IPC socket (the i3 IPC numbering) that we use.
enum class MessageType : std::uint32_t {
  runCommand = 0,
  getWorkspaces = 1,
  subscribe = 2,
  getOutputs = 3,
  getTree = 4,
  getVersion = 7,
  getConfig = 9,
};

/// Event types: replies to nothing, sent to a subscribed connection. The
/// high bit marks an event.
enum class EventType : std::uint32_t {
  workspace = 0x80000000u,
  output = 0x80000001u,
  window = 0x80000003u,
  binding = 0x80000005u,
  shutdown = 0x80000006u,
};

inline constexpr std::uint32_t kEventBit = 0x80000000u;

/// A frame's payload limit. sway's own limit is larger, but no reply we ask
/// for comes near this; a larger length means the stream is garbage.
inline constexpr std::uint32_t kMaxPayload = 64u * 1024u * 1024u;

/// One message: a 6-byte magic "i3-ipc", the payload length and the type as
/// 32-bit numbers in the host's byte order, then the payload (JSON).
struct Frame {
  std::uint32_t type = 0;
  std::string payload;
  bool isEvent() const { return (type & kEventBit) != 0; }
  bool operator==(const Frame&) const = default;
};

/// `payload` framed as a message of `type`.
std::string encode(std::uint32_t type, std::string_view payload);
inline std::string encode(MessageType type, std::string_view payload) {
  return encode(static_cast<std::uint32_t>(type), payload);
}

/// Cuts a byte stream into frames. Bytes arrive in any pieces; a frame is
/// returned once it is whole. A stream that does not start with the magic or
/// announces more than `kMaxPayload` is broken for good: every later call
/// answers the same error.
class FrameReader {
 public:
  void feed(std::string_view bytes) { buffer_.append(bytes); }
  /// The next whole frame; none while it is incomplete; an error when the
  /// stream is broken.
  std::optional<Result<Frame, std::string>> next();

 private:
  std::string buffer_;
  std::string broken_;
};

}  // namespace glintkey::sway
