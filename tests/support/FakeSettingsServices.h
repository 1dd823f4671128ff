#pragma once

#include <map>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/settings/SettingsModel.h"
#include "platform/KeyboardCharacters.h"
#include "tests/support/FakeDefaults.h"
#include "tests/support/FakeLoginItems.h"

namespace glintkey {

/// The hint controller as the settings window sees it; records every call in
/// order ("unregister", "register <code>/<mods>", "configure <code>/<mods>").
class FakeSettingsController final : public SettingsController {
 public:
  HotKey trigger = HotKey::commandShiftSpace();
  HotKeyRegistration registration = HotKeyRegistration::registered();
  bool idle = true;
  /// Chords whose registration fails, with the status.
  std::map<uint16_t, int32_t> failingKeys;
  std::unordered_set<HotKey> systemShortcuts;
  std::vector<std::string> calls;
  /// The letters of each `chooseLetters`, in order; empty for none.
  std::vector<std::string> configuredLetters;

  HotKey configuredTrigger() const override { return trigger; }
  HotKeyRegistration triggerRegistration() const override { return registration; }
  void setTriggerRegistration(HotKeyRegistration r) override { registration = r; }
  bool isIdle() const override { return idle; }
  void unregisterHotKey() override { calls.push_back("unregister"); }
  HotKeyRegistration registerHotKey(HotKey chord) override {
    calls.push_back("register " + text(chord));
    if (auto it = failingKeys.find(chord.keyCode); it != failingKeys.end()) {
      return HotKeyRegistration::failed(it->second);
    }
    return HotKeyRegistration::registered();
  }
  std::unordered_set<HotKey> symbolicHotKeys() const override { return systemShortcuts; }
  void configure(const UserSettings& settings) override {
    calls.push_back("configure " + text(settings.trigger));
  }
  void chooseLetters(const std::optional<Alphabet>& letters) override {
    configuredLetters.push_back(letters ? letters->characters() : "");
  }

  static std::string text(HotKey chord) {
    return std::to_string(chord.keyCode) + "/" + std::to_string(chord.modifiers.rawValue);
  }
};

class FakeTrust final : public AccessibilityTrust {
 public:
  bool trusted = false;
  /// "prompt", "open settings", in order.
  std::vector<std::string> calls;

  /// What `busMissing` answers: why the session has no bus.
  std::string missing;

  bool isTrusted() const override { return trusted; }
  void prompt() override { calls.push_back("prompt"); }
  void openSettings() override { calls.push_back("open settings"); }
  std::string busMissing() const override { return missing; }
};

class FakeStatusItem final : public StatusItemView {
 public:
  bool button = true;
  std::optional<StatusItemGeometry> where =
      StatusItemGeometry{.minX = 1200, .width = 24, .notchGap = std::nullopt, .windowVisible = true};
  int clicks = 0;
  std::function<void()> visibilityChanged;

  bool hasButton() const override { return button; }
  std::optional<StatusItemGeometry> geometry() const override { return button ? where : std::nullopt; }
  void performClick() override { ++clicks; }
  void observeVisibility(std::function<void()> changed) override { visibilityChanged = std::move(changed); }
};

/// Holds the installed handler; `press` plays a key-down through it.
class FakeKeyMonitor final : public KeyDownMonitor {
 public:
  std::optional<Handler> handler;

  void install(Handler h) override { handler = std::move(h); }
  void remove() override { handler.reset(); }
  /// Whether the event was swallowed; false when nothing is installed.
  bool press(uint16_t keyCode, Modifiers modifiers) {
    if (!handler) return false;
    auto h = *handler;  // the handler may remove itself
    return h(keyCode, modifiers);
  }
};

/// A US layout for the few keys the tests name.
class FakeCharacters final : public KeyboardCharacters {
 public:
  std::optional<char32_t> character(uint16_t keyCode) override {
    switch (keyCode) {
      case 0:
        return U'a';
      case 40:
        return U'k';
      case 12:
        return U'q';
      default:
        return std::nullopt;
    }
  }
};

/// Every double the settings model needs, wired together.
struct FakeSettingsServices {
  FakeSettingsController controller;
  FakeTrust trust;
  FakeLoginItems loginItems;
  FakeStatusItem statusItem;
  FakeDefaults defaults;
  FakeCharacters characters;
  FakeKeyMonitor monitor;

  SettingsModel::Services services() {
    return {controller, trust, loginItems, statusItem, defaults, characters, monitor};
  }
};

}  // namespace glintkey
