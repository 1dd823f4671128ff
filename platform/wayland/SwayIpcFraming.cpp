/*
 * Writes messages as magic, payload length, type and payload, and cuts the same layout back out of
 * a buffer that may hold part of a frame or several frames.
 */
#include "platform/wayland/SwayIpcFraming.h"

#include <cstring>

namespace glintkey::sway {

namespace {

constexpr std::string_view kMagic = "i3-ipc";
constexpr std::size_t kHeaderSize = kMagic.size() + 2 * sizeof(std::uint32_t);

std::uint32_t readNumber(const char* at) {
  std::uint32_t value = 0;
  // The numbers follow a six-byte magic and so may be unaligned; copying the bytes avoids reading
  // through a misaligned pointer.
  std::memcpy(&value, at, sizeof value);
  return value;
}

void appendNumber(std::string& out, std::uint32_t value) {
  char bytes[sizeof value];
  std::memcpy(bytes, &value, sizeof value);
  out.append(bytes, sizeof value);
}

}  // namespace

std::string encode(std::uint32_t type, std::string_view payload) {
  std::string out;
  out.reserve(kHeaderSize + payload.size());
  out.append(kMagic);
  appendNumber(out, static_cast<std::uint32_t>(payload.size()));
  appendNumber(out, type);
  out.append(payload);
  return out;
}

std::optional<Result<Frame, std::string>> FrameReader::next() {
  if (!broken_.empty()) return fail(broken_);
  // Compares as much of the magic as has arrived: `i3-` passes and waits for more, while a wrong
  // first byte fails at once.
  const std::size_t magicSeen = std::min(buffer_.size(), kMagic.size());
  if (std::string_view(buffer_).substr(0, magicSeen) != kMagic.substr(0, magicSeen)) {
    broken_ = "the IPC stream does not start with the i3-ipc magic";
    return fail(broken_);
  }
  if (buffer_.size() < kHeaderSize) return std::nullopt;
  const std::uint32_t length = readNumber(buffer_.data() + kMagic.size());
  const std::uint32_t type = readNumber(buffer_.data() + kMagic.size() + sizeof(std::uint32_t));
  if (length > kMaxPayload) {
    broken_ = "the IPC stream announces a message of " + std::to_string(length) + " bytes";
    return fail(broken_);
  }
  // A 5-byte payload needs 14 + 5 = 19 bytes; until then the buffer is left as it is, and the next
  // call reads the header again.
  if (buffer_.size() < kHeaderSize + length) return std::nullopt;
  Frame frame{type, buffer_.substr(kHeaderSize, length)};
  buffer_.erase(0, kHeaderSize + length);
  return frame;
}

}  // namespace glintkey::sway
