#pragma once

#include <functional>
#include <optional>
#include <variant>

#include "core/Hashing.h"
#include "core/Records.h"

namespace glintkey {

/// What the key capture does with one key press while labels show.
struct TapVerdict {
  /// Consumed: no application sees the key. When `input` is present it goes
  /// to the hint machine; otherwise the key is just eaten.
  struct Swallow {
    std::optional<KeyInput> input;
    bool operator==(const Swallow&) const = default;
  };
  /// Delivered on to the system and the focused application.
  struct PassThrough {
    bool operator==(const PassThrough&) const = default;
  };
  using Value = std::variant<Swallow, PassThrough>;

  Value value = Swallow{};

  static TapVerdict swallow(std::optional<KeyInput> input = std::nullopt) {
    return {Swallow{std::move(input)}};
  }
  static TapVerdict passThrough() { return {PassThrough{}}; }

  bool isSwallowed() const { return std::holds_alternative<Swallow>(value); }
  /// The input for the hint machine, if the key means one.
  std::optional<KeyInput> input() const {
    if (const auto* s = std::get_if<Swallow>(&value)) return s->input;
    return std::nullopt;
  }
  bool operator==(const TapVerdict&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::TapVerdict> {
  std::size_t operator()(const glintkey::TapVerdict& v) const {
    const auto input = v.input();
    return glintkey::hashAll(v.value.index(), input.has_value(),
                             input ? std::hash<glintkey::KeyInput>{}(*input) : 0);
  }
};
