#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/KeyboardCharacters.h"
#include "platform/KeyboardGrab.h"

namespace glintkey {

/// An in-memory keyboard grab: records every call, answers with set results,
/// and feeds events to the handler as the desktop would.
class FakeKeyboardGrab final : public KeyboardGrab {
 public:
  bool createResult = true;
  /// Answers of successive `enable` calls; true once they run out.
  std::deque<bool> enableResults;

  /// Every call, in order: "create", "enable", "disable".
  std::vector<std::string> calls;
  bool grabbed = false;

  bool create(TapHandler handler) override {
    calls.push_back("create");
    if (createResult) handler_ = std::move(handler);
    return createResult;
  }
  bool enable() override {
    calls.push_back("enable");
    bool result = true;
    if (!enableResults.empty()) {
      result = enableResults.front();
      enableResults.pop_front();
    }
    grabbed = result;
    return result;
  }
  void disable() override {
    calls.push_back("disable");
    grabbed = false;
  }
  /// What `isHeldElsewhere` answers; not recorded in `calls`.
  bool heldElsewhere = false;
  bool isHeldElsewhere() override { return heldElsewhere; }

  /// Delivers `event` to the handler; whether it was swallowed, none when no
  /// handler was ever created.
  std::optional<bool> send(const TapEvent& event) {
    if (!handler_) return std::nullopt;
    return handler_(event);
  }

 private:
  TapHandler handler_;
};

/// A made-up keyboard layout: a table from virtual key codes to characters.
class FakeKeyboardCharacters final : public KeyboardCharacters {
 public:
  FakeKeyboardCharacters() = default;
  explicit FakeKeyboardCharacters(std::map<uint16_t, char32_t> keys) : table(std::move(keys)) {}

  /// A few keys of a US layout: a s d f j k l, 1, and Space.
  static FakeKeyboardCharacters us() {
    return FakeKeyboardCharacters({{0, U'a'},
                                   {1, U's'},
                                   {2, U'd'},
                                   {3, U'f'},
                                   {38, U'j'},
                                   {40, U'k'},
                                   {37, U'l'},
                                   {7, U'x'},
                                   {18, U'1'},
                                   {44, U'/'},
                                   {49, U' '}});
  }

  std::map<uint16_t, char32_t> table;

  std::optional<char32_t> character(uint16_t keyCode) override {
    auto it = table.find(keyCode);
    if (it == table.end()) return std::nullopt;
    return it->second;
  }
};

}  // namespace glintkey
