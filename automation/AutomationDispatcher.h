#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "automation/AutomationMessages.h"
#include "core/Result.h"

namespace glintkey {

/// What automation requests act on: the running session. Abstract so that
/// the dispatch can be checked against a recording double.
class AutomationTarget {
 public:
  virtual ~AutomationTarget() = default;

  /// The state now.
  virtual SessionSnapshot snapshot() = 0;
  /// Feeds one input to the session as the keyboard or the mouse would.
  virtual void press(const AutomationInput& input) = 0;
  /// Brings the settings window forward, creating it if needed.
  virtual void openWindow() = 0;
  /// Makes `chord` the trigger through the chord recorder's validation;
  /// fails with the refusal's text when it cannot be the trigger.
  virtual Result<void, std::string> configure(HotKey chord) = 0;
  /// The chord named as the program shows it ("Ctrl+Super+K"), read in the
  /// target's keyboard layout, or why it cannot be read.
  virtual Result<HotKey, std::string> chordNamed(std::string_view name) = 0;
};

/// Answers automation requests, one JSON text per line: decodes a request,
/// carries out its command on the target and writes the reply with the
/// snapshot taken afterwards. A request that cannot be read gets a reply
/// with `error` (and the request's `id` when one can be made out); nothing
/// here throws or ends the program. Main thread only, like the target.
class AutomationDispatcher {
 public:
  /// The longest request line taken, newline not counted.
  static constexpr std::size_t maxRequestBytes = 64 * 1024;

  explicit AutomationDispatcher(AutomationTarget& target) : target_(target) {}

  /// The reply to one request line, as one line of JSON text without its
  /// newline.
  std::string handle(std::string_view line);
  /// The reply to a request line longer than `maxRequestBytes`.
  std::string oversized();

 private:
  std::string reply(std::string id, std::optional<std::string> error);

  AutomationTarget& target_;
};

}  // namespace glintkey
