#pragma once

#include <compare>
#include <cstdint>
#include <functional>

namespace glintkey {

template <typename T>
class HintMachine;

/// A process identifier, ordered by its raw value.
class PID {
 public:
  constexpr explicit PID(int32_t raw) : raw_(raw) {}
  constexpr int32_t raw() const { return raw_; }
  auto operator<=>(const PID&) const = default;

 private:
  int32_t raw_;
};

/// The window server's window number.
class WindowID {
 public:
  constexpr explicit WindowID(uint32_t raw) : raw_(raw) {}
  constexpr uint32_t raw() const { return raw_; }
  bool operator==(const WindowID&) const = default;

 private:
  uint32_t raw_;
};

/// The window server's display identifier.
class DisplayID {
 public:
  constexpr DisplayID() = default;
  constexpr explicit DisplayID(uint32_t raw) : raw_(raw) {}
  constexpr uint32_t raw() const { return raw_; }
  bool operator==(const DisplayID&) const = default;

 private:
  uint32_t raw_ = 0;
};

/// The number of one scan. Only the hint machine makes new ones; the rest of
/// the system carries and compares them.
class ScanID {
 public:
  constexpr uint64_t raw() const { return raw_; }
  bool operator==(const ScanID&) const = default;

 private:
  template <typename T>
  friend class HintMachine;
  constexpr explicit ScanID(uint64_t raw) : raw_(raw) {}
  uint64_t raw_;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::PID> {
  std::size_t operator()(glintkey::PID v) const { return std::hash<int32_t>{}(v.raw()); }
};
template <>
struct std::hash<glintkey::WindowID> {
  std::size_t operator()(glintkey::WindowID v) const { return std::hash<uint32_t>{}(v.raw()); }
};
template <>
struct std::hash<glintkey::DisplayID> {
  std::size_t operator()(glintkey::DisplayID v) const { return std::hash<uint32_t>{}(v.raw()); }
};
template <>
struct std::hash<glintkey::ScanID> {
  std::size_t operator()(glintkey::ScanID v) const { return std::hash<uint64_t>{}(v.raw()); }
};
