#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <variant>
#include <vector>

#include "core/Hashing.h"

namespace glintkey {

/// A step of the first-run setup, used like an enumeration:
/// `SetupStep::access`, `SetupStep::shortcut`.
class SetupStep {
 public:
  enum class Kind : uint8_t { access, shortcut };

  static const SetupStep access;
  static const SetupStep shortcut;
  /// Every step in the order the window numbers them (1 and 2).
  static constexpr std::array<SetupStep, 2> allCases();

  constexpr Kind kind() const { return kind_; }
  bool operator==(const SetupStep&) const = default;

 private:
  constexpr explicit SetupStep(Kind kind) : kind_(kind) {}
  Kind kind_;
};

inline constexpr SetupStep SetupStep::access{Kind::access};
inline constexpr SetupStep SetupStep::shortcut{Kind::shortcut};
constexpr std::array<SetupStep, 2> SetupStep::allCases() { return {access, shortcut}; }

/// What the setup window measured last.
struct SetupFacts {
  /// The process has the accessibility permission.
  bool trusted = false;
  /// The trigger is registered as a global hot key and nothing else owns it.
  bool shortcutWorks = false;
  bool operator==(const SetupFacts&) const = default;
};

/// What the setup window observes.
struct SetupEvent {
  /// Fresh facts were measured.
  struct Refreshed {
    SetupFacts facts;
    bool operator==(const Refreshed&) const = default;
  };
  /// The user pressed the button that asks for the permission.
  struct AskedForAccess {
    bool operator==(const AskedForAccess&) const = default;
  };
  /// The window was closed.
  struct Dismissed {
    bool operator==(const Dismissed&) const = default;
  };
  using Value = std::variant<Refreshed, AskedForAccess, Dismissed>;

  Value value = Dismissed{};

  static SetupEvent refreshed(SetupFacts facts) { return {Refreshed{facts}}; }
  static SetupEvent askedForAccess() { return {AskedForAccess{}}; }
  static SetupEvent dismissed() { return {Dismissed{}}; }
  bool operator==(const SetupEvent&) const = default;
};

/// What the window's driver carries out after an event, in order.
enum class SetupEffect : uint8_t {
  /// Store that the setup is complete.
  persistComplete,
  /// Bring the window to the front.
  comeForward,
};

/// The button the Return key stands for.
enum class SetupAction : uint8_t { openSystemSettings, recordShortcut, finish };

/// The state behind the setup and settings window: which step is current,
/// what Return does, whether the window opens at launch.
struct SetupGuide {
  SetupFacts facts;
  /// The setup was finished or dismissed once; persisted across launches.
  bool isComplete = false;
  /// The user asked for the permission while this window was open.
  bool accessAsked = false;

  SetupGuide() = default;
  SetupGuide(SetupFacts initialFacts, bool complete) : facts(initialFacts), isComplete(complete) {}

  /// Applies one observation and returns the effects to carry out in order.
  std::vector<SetupEffect> send(const SetupEvent& event);

  bool isDone(SetupStep step) const;
  /// The step to work on; the access step always comes first. None when both are done.
  std::optional<SetupStep> current() const;
  std::optional<SetupAction> returnAction() const;
  /// Only a finished setup with the permission in place stays closed at launch.
  bool opensAtLaunch() const { return !(facts.trusted && isComplete); }

  bool operator==(const SetupGuide&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::SetupStep> {
  std::size_t operator()(glintkey::SetupStep s) const {
    return std::hash<uint8_t>{}(static_cast<uint8_t>(s.kind()));
  }
};
template <>
struct std::hash<glintkey::SetupFacts> {
  std::size_t operator()(const glintkey::SetupFacts& f) const {
    return glintkey::hashAll(f.trusted, f.shortcutWorks);
  }
};
template <>
struct std::hash<glintkey::SetupEvent> {
  std::size_t operator()(const glintkey::SetupEvent& e) const {
    const auto* refreshed = std::get_if<glintkey::SetupEvent::Refreshed>(&e.value);
    return glintkey::hashAll(e.value.index(), refreshed ? refreshed->facts : glintkey::SetupFacts{});
  }
};
template <>
struct std::hash<glintkey::SetupGuide> {
  std::size_t operator()(const glintkey::SetupGuide& g) const {
    return glintkey::hashAll(g.facts, g.isComplete, g.accessAsked);
  }
};
