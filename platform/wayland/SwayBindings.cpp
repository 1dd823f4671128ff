/*
 * Translates between our chords and the key bindings of sway's configuration. bindingOf writes one
 * chord as a binding. configuredChords reads the other way: it goes through the text line by line,
 * collects the variables, and hands each combination, with the variables set so far filled in, to
 * chordOf. A combination that gives no chord is left out without an error.
 */
#include "platform/wayland/SwayBindings.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <iterator>
#include <map>
#include <sstream>

#include "platform/x11/X11KeyCodes.h"

namespace glintkey::sway {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  // Through unsigned char, because tolower is undefined for a negative char value.
  std::ranges::transform(out, out.begin(),
                         [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

/// A modifier's name in sway's syntax, or none.
std::optional<Modifiers> modifierNamed(std::string_view name) {
  const std::string n = lower(name);
  if (n == "shift") return Modifiers::shift();
  if (n == "ctrl" || n == "control") return Modifiers::control();
  if (n == "mod1" || n == "alt") return Modifiers::option();
  if (n == "mod4" || n == "super") return Modifiers::command();
  return std::nullopt;
}

std::vector<std::string> split(std::string_view s, char by) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // i runs one past the last character so that the last part is added too. Empty parts are kept:
  // "Mod4+" gives "Mod4" and "", and chordOf refuses the empty key.
  for (std::size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || s[i] == by) {
      parts.emplace_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

std::vector<std::string> words(std::string_view line) {
  std::istringstream in{std::string(line)};
  std::vector<std::string> out;
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

/// A combination ("$mod+Shift+space") as a chord: modifiers by name, the
/// last part a key code (bindcode) or a key symbol (bindsym).
std::optional<HotKey> chordOf(const std::string& combo, bool byCode, SymbolPositions positions) {
  const auto parts = split(combo, '+');
  if (parts.empty() || parts.back().empty()) return std::nullopt;
  Modifiers modifiers;
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    const auto m = modifierNamed(parts[i]);
    // Mod2 (Num Lock), Mod3, Mod5 and Caps: not chords we could take.
    if (!m) return std::nullopt;
    modifiers = modifiers.unionWith(*m);
  }
  std::optional<unsigned> keycode;
  const std::string& key = parts.back();
  if (byCode) {
    unsigned value = 0;
    const auto [end, error] = std::from_chars(key.data(), key.data() + key.size(), value);
    // The whole part must be digits: "38x" stops before the end and is refused, as is a number too
    // large for unsigned.
    if (error == std::errc() && end == key.data() + key.size()) keycode = value;
  } else if (positions != nullptr) {
    keycode = positions(key);
  }
  if (!keycode) return std::nullopt;
  const auto virtualKey = X11KeyCodes::virtualKey(*keycode);
  if (!virtualKey) return std::nullopt;
  return HotKey{*virtualKey, modifiers};
}

std::string substitute(std::string text,
                       const std::map<std::string, std::string, std::greater<>>& variables) {
  // Longest names first (the map's order), so "$mod" does not eat "$modkey".
  for (const auto& [name, value] : variables) {
    // The search resumes after the value, so a value that holds its own name does not loop
    // forever.
    for (std::size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
      text.replace(at, name.size(), value);
  }
  return text;
}

}  // namespace

std::optional<Binding> bindingOf(HotKey chord) {
  // Asked for even when the key is then bound by its symbol: a chord without an X key code is
  // refused either way.
  const auto keycode = X11KeyCodes::xKeyCode(chord.keyCode);
  if (!keycode) return std::nullopt;
  // Virtual key code -> the key symbol of a key that types no character.
  static constexpr std::pair<std::uint16_t, std::string_view> kLayoutFree[] = {
      {49, "space"},  {36, "Return"}, {48, "Tab"},  {53, "Escape"}, {51, "BackSpace"}, {123, "Left"},
      {124, "Right"}, {125, "Down"},  {126, "Up"},  {122, "F1"},    {120, "F2"},       {99, "F3"},
      {118, "F4"},    {96, "F5"},     {97, "F6"},   {98, "F7"},     {100, "F8"},       {101, "F9"},
      {109, "F10"},   {103, "F11"},   {111, "F12"},
  };
  const auto named =
      std::ranges::find(kLayoutFree, chord.keyCode, &std::pair<std::uint16_t, std::string_view>::first);
  std::string combo;
  // The order is fixed, so equal chords give equal text: Control with Return is "Ctrl+Return",
  // Command with Option and F5 is "Mod4+Mod1+F5".
  if (chord.modifiers.contains(Modifiers::command())) combo += "Mod4+";
  if (chord.modifiers.contains(Modifiers::shift())) combo += "Shift+";
  if (chord.modifiers.contains(Modifiers::option())) combo += "Mod1+";
  if (chord.modifiers.contains(Modifiers::control())) combo += "Ctrl+";
  if (named != std::end(kLayoutFree)) return Binding{"bindsym", combo + std::string(named->second)};
  return Binding{"bindcode", combo + std::to_string(*keycode)};
}

std::vector<HotKey> configuredChords(std::string_view config, SymbolPositions positions) {
  std::map<std::string, std::string, std::greater<>> variables;
  std::vector<HotKey> chords;
  for (const std::string& raw : split(config, '\n')) {
    const auto w = words(raw);
    if (w.empty() || w[0].starts_with('#')) continue;
    if (w[0] == "set" && w.size() >= 3 && w[1].starts_with('$')) {
      // Only the first word of the value is kept. A name set again takes its new value for the
      // lines below, while chords already read stay as they are.
      variables[w[1]] = w[2];
      continue;
    }
    if (w[0] != "bindsym" && w[0] != "bindcode") continue;
    // The first word after the flags is the combination.
    const auto combo = std::ranges::find_if(w.begin() + 1, w.end(),
                                            [](const std::string& s) { return !s.starts_with("--"); });
    if (combo == w.end()) continue;
    // A flag that binds the key's release or a mouse button is not this chord.
    if (std::find(w.begin() + 1, combo, "--release") != combo) continue;
    // With $mod set to Mod4, "bindsym --to-code $mod+d exec menu" gives the combination "Mod4+d",
    // and positions is asked for "d". A chord bound twice is listed twice.
    if (auto chord = chordOf(substitute(*combo, variables), w[0] == "bindcode", positions))
      chords.push_back(*chord);
  }
  return chords;
}

}  // namespace glintkey::sway
