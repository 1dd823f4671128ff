#pragma once

#include <cstdint>
#include <functional>
#include <string_view>

namespace glintkey {

/// Why a chord cannot be the trigger. Used like an enumeration:
/// `TriggerError::needsModifier`, `TriggerError::reservedKey`,
/// `TriggerError::unsupportedKey`.
class TriggerError {
 public:
  enum class Kind : uint8_t {
    /// Neither command, option nor control is held; shift alone is not enough.
    needsModifier,
    /// Escape or Delete: the labels use them while they show.
    reservedKey,
    /// A key code outside 0...127, or modifier bits beyond command, shift,
    /// option and control: stored settings and the hot key cannot carry them.
    unsupportedKey,
  };

  static const TriggerError needsModifier;
  static const TriggerError reservedKey;
  static const TriggerError unsupportedKey;

  constexpr Kind kind() const { return kind_; }

  /// The text shown when a recorded chord is rejected.
  constexpr std::string_view message() const {
    switch (kind_) {
      case Kind::needsModifier:
        return "Hold Ctrl, Alt or Super with the key.";
      case Kind::reservedKey:
        return "Escape and Delete can't be the shortcut. Labels use them.";
      case Kind::unsupportedKey:
        return "That key can't be the shortcut. Pick another one.";
    }
    return {};
  }

  bool operator==(const TriggerError&) const = default;

 private:
  constexpr explicit TriggerError(Kind kind) : kind_(kind) {}
  Kind kind_;
};

inline constexpr TriggerError TriggerError::needsModifier{Kind::needsModifier};
inline constexpr TriggerError TriggerError::reservedKey{Kind::reservedKey};
inline constexpr TriggerError TriggerError::unsupportedKey{Kind::unsupportedKey};

}  // namespace glintkey

template <>
struct std::hash<glintkey::TriggerError> {
  std::size_t operator()(glintkey::TriggerError e) const {
    return std::hash<uint8_t>{}(static_cast<uint8_t>(e.kind()));
  }
};
