#pragma once

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/Alphabet.h"
#include "core/Hashing.h"
#include "core/Identifiers.h"
#include "core/Result.h"

namespace glintkey {

class TriggerError;
struct StoredSettings;

/// Where an element lives: a window, an application's menu bar, a status
/// item, or the Dock. Compared and hashed over case, then payload.
struct Surface {
  struct Window {
    WindowID id;
    bool operator==(const Window&) const = default;
  };
  struct MenuBar {
    bool operator==(const MenuBar&) const = default;
  };
  struct StatusItem {
    bool operator==(const StatusItem&) const = default;
  };
  struct Dock {
    bool operator==(const Dock&) const = default;
  };
  /// An open menu or list that pops up over an application's windows (a
  /// menu, a combo box's list): its own window, never raised, since
  /// activating its owner could close it.
  struct Popup {
    WindowID id;
    bool operator==(const Popup&) const = default;
  };
  using Value = std::variant<Window, MenuBar, StatusItem, Dock, Popup>;

  Value value = MenuBar{};

  static Surface window(WindowID id) { return {Window{id}}; }
  static Surface menuBar() { return {MenuBar{}}; }
  static Surface statusItem() { return {StatusItem{}}; }
  static Surface dock() { return {Dock{}}; }
  static Surface popup(WindowID id) { return {Popup{id}}; }

  bool isWindow() const { return std::holds_alternative<Window>(value); }
  bool isPopup() const { return std::holds_alternative<Popup>(value); }
  /// The window number for the `window` and `popup` cases.
  std::optional<WindowID> windowID() const {
    if (const auto* w = std::get_if<Window>(&value)) return w->id;
    if (const auto* p = std::get_if<Popup>(&value)) return p->id;
    return std::nullopt;
  }
  bool operator==(const Surface&) const = default;
};

/// A modifier set over an 8-bit raw value.
struct Modifiers {
  uint8_t rawValue = 0;

  static constexpr Modifiers command() { return Modifiers{1}; }
  static constexpr Modifiers shift() { return Modifiers{2}; }
  static constexpr Modifiers option() { return Modifiers{4}; }
  static constexpr Modifiers control() { return Modifiers{8}; }
  /// Command, option and control: the modifiers that make a chord a shortcut.
  static constexpr Modifiers shortcut() { return Modifiers{13}; }
  static constexpr Modifiers all() { return Modifiers{15}; }

  static constexpr Modifiers of(std::initializer_list<Modifiers> members) {
    Modifiers m;
    for (Modifiers member : members) m.rawValue = static_cast<uint8_t>(m.rawValue | member.rawValue);
    return m;
  }

  constexpr Modifiers unionWith(Modifiers o) const {
    return Modifiers{static_cast<uint8_t>(rawValue | o.rawValue)};
  }
  constexpr Modifiers intersection(Modifiers o) const {
    return Modifiers{static_cast<uint8_t>(rawValue & o.rawValue)};
  }
  constexpr Modifiers subtracting(Modifiers o) const {
    return Modifiers{static_cast<uint8_t>(rawValue & ~o.rawValue)};
  }
  /// True when every member of `o` is in this set.
  constexpr bool contains(Modifiers o) const { return (rawValue & o.rawValue) == o.rawValue; }
  constexpr bool isEmpty() const { return rawValue == 0; }

  /// The Carbon modifier mask of global hot keys (command 0x100, shift 0x200,
  /// option 0x800, control 0x1000). Defined in core/Keys.cpp.
  uint32_t carbonFlags() const;
  /// Reads a Carbon modifier mask; bits other than the four modifiers are ignored.
  static Modifiers fromCarbonFlags(uint32_t flags);
  bool operator==(const Modifiers&) const = default;
};

/// A key chord: a virtual key code and its modifiers.
struct HotKey {
  uint16_t keyCode = 0;
  Modifiers modifiers;

  /// Command+Shift+Space.
  static constexpr HotKey commandShiftSpace() { return HotKey{49, Modifiers{3}}; }

  // Validation and naming are defined in core/Keys.cpp; include core/Keys.h.
  /// The chord as a trigger, or why it cannot be one.
  static Result<HotKey, TriggerError> validated(uint16_t keyCode, Modifiers modifiers);
  /// The modifiers' names (Ctrl, Alt, Shift, Super: control, option, shift,
  /// command, in that order) and `keyName`, joined by "+": "Shift+Super+Space".
  std::string displayName(std::string_view keyName) const;
  /// The same with the key's name from the key-name table, or "key <code>".
  std::string displayName() const;
  bool operator==(const HotKey&) const = default;
};

/// A key typed while labels show.
/// One move of a scrolled area, from the keys of the scroll mode.
enum class ScrollStep : uint8_t {
  lineDown,
  lineUp,
  halfPageDown,
  halfPageUp,
  pageDown,
  pageUp,
  left,
  right,
  top,
  bottom,
};

/// What keys mean at the moment: label letters (with the keys that choose
/// what a label does), the text of a search being typed, or scroll keys.
enum class KeyContext : uint8_t { labels, searchText, scrolling };

struct KeyInput {
  struct Letter {
    char32_t character;
    /// Shift, option and control as held on the letter: on a label's last
    /// letter they choose the action; on earlier letters they mean nothing.
    Modifiers held{};
    bool operator==(const Letter&) const = default;
  };
  struct Backspace {
    bool operator==(const Backspace&) const = default;
  };
  struct Escape {
    bool operator==(const Escape&) const = default;
  };
  /// Tab: the session's action steps on to the next one.
  struct NextAction {
    bool operator==(const NextAction&) const = default;
  };
  /// Return: labels come back after each action, or no longer do.
  struct ToggleRepeat {
    bool operator==(const ToggleRepeat&) const = default;
  };
  /// `/`: a search by the elements' words starts.
  struct StartSearch {
    bool operator==(const StartSearch&) const = default;
  };
  /// Return while a search's text is typed: its matches are taken.
  struct Submit {
    bool operator==(const Submit&) const = default;
  };
  /// A scroll key while an area is being scrolled.
  struct Scroll {
    ScrollStep step;
    bool operator==(const Scroll&) const = default;
  };
  using Value =
      std::variant<Letter, Backspace, Escape, NextAction, ToggleRepeat, StartSearch, Submit, Scroll>;

  Value value = Escape{};

  static KeyInput letter(char32_t c, Modifiers held = {}) { return {Letter{c, held}}; }
  static KeyInput backspace() { return {Backspace{}}; }
  static KeyInput escape() { return {Escape{}}; }
  static KeyInput nextAction() { return {NextAction{}}; }
  static KeyInput toggleRepeat() { return {ToggleRepeat{}}; }
  static KeyInput startSearch() { return {StartSearch{}}; }
  static KeyInput submit() { return {Submit{}}; }
  static KeyInput scroll(ScrollStep step) { return {Scroll{step}}; }
  bool operator==(const KeyInput&) const = default;
};

/// The user-changeable settings.
struct UserSettings {
  HotKey trigger;
  /// The label letters the user chose; none follows the keyboard layout.
  std::optional<Alphabet> letters{};

  // Defined in core/StoredSettings.cpp; include core/StoredSettings.h.
  /// Settings whose trigger is the standard configuration's trigger.
  static UserSettings standard();
  /// The stored trigger when it forms a valid chord, otherwise `standard()`.
  static UserSettings fromStored(const StoredSettings& stored);
  /// The persisted form; both values present.
  StoredSettings stored() const;
  bool operator==(const UserSettings&) const = default;
};

}  // namespace glintkey

template <>
struct std::hash<glintkey::Surface> {
  std::size_t operator()(const glintkey::Surface& s) const {
    const auto id = s.windowID();
    return glintkey::hashAll(s.value.index(), id ? id->raw() : 0u);
  }
};
template <>
struct std::hash<glintkey::Modifiers> {
  std::size_t operator()(glintkey::Modifiers m) const { return std::hash<uint8_t>{}(m.rawValue); }
};
template <>
struct std::hash<glintkey::HotKey> {
  std::size_t operator()(const glintkey::HotKey& k) const {
    return glintkey::hashAll(k.keyCode, k.modifiers);
  }
};
template <>
struct std::hash<glintkey::KeyInput> {
  std::size_t operator()(const glintkey::KeyInput& k) const {
    const auto* letter = std::get_if<glintkey::KeyInput::Letter>(&k.value);
    const auto* scroll = std::get_if<glintkey::KeyInput::Scroll>(&k.value);
    return glintkey::hashAll(k.value.index(), letter ? letter->character : U'\0',
                             letter ? letter->held.rawValue : 0,
                             scroll ? static_cast<int>(scroll->step) : -1);
  }
};
template <>
struct std::hash<glintkey::UserSettings> {
  std::size_t operator()(const glintkey::UserSettings& s) const {
    return glintkey::hashAll(s.trigger, s.letters.has_value(),
                             s.letters ? std::hash<glintkey::Alphabet>{}(*s.letters) : 0);
  }
};
