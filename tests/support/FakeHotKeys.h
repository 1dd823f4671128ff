#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/HotKeys.h"

namespace glintkey {

/// In-memory hot keys: records every call, answers with set statuses, and
/// presses the grabbed chord on demand.
class FakeHotKeys final : public HotKeys {
 public:
  /// What `installHandler` answers.
  int32_t installStatus = HotKeyStatus::noError;
  /// Chords that fail to grab, with their status.
  std::map<uint16_t, int32_t> failingKeys;
  std::vector<HotKey> shortcuts;

  /// Every call, in order: "install", "grab <code>/<modifiers>", "ungrab".
  std::vector<std::string> calls;
  std::optional<HotKey> grabbed;

  int32_t installHandler(std::function<void()> onPressed) override {
    calls.push_back("install");
    if (installStatus == HotKeyStatus::noError) handler_ = std::move(onPressed);
    return installStatus;
  }
  int32_t grab(HotKey chord) override {
    calls.push_back("grab " + std::to_string(chord.keyCode) + "/" + std::to_string(chord.modifiers.rawValue));
    if (auto it = failingKeys.find(chord.keyCode); it != failingKeys.end()) return it->second;
    grabbed = chord;
    return HotKeyStatus::noError;
  }
  void ungrab() override {
    calls.push_back("ungrab");
    grabbed.reset();
  }
  std::vector<HotKey> systemShortcuts() override { return shortcuts; }

  /// The user presses the grabbed chord; nothing happens when none is grabbed.
  void press() {
    if (grabbed && handler_) handler_();
  }

 private:
  std::function<void()> handler_;
};

}  // namespace glintkey
