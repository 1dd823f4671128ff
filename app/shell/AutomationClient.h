#pragma once

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace glintkey {

/// The other end of the running program's automation socket: what
/// `glintkey --show`, `--status` and `--send` and a second start use. Plain
/// POSIX sockets, so these commands start no toolkit and need no X
/// connection.
namespace AutomationClient {

/// Why an exchange got no reply.
struct Failure {
  enum class Kind {
    /// No program listens at the socket (no file, or one a crashed program left).
    notRunning,
    /// Connected, but the reply did not come (closed, too slow, too long).
    noReply,
  };
  Kind kind = Kind::notRunning;
  std::string message;
  bool operator==(const Failure&) const = default;
};

/// How long a command waits for its reply.
inline constexpr std::chrono::milliseconds replyPatience{5000};

/// The display that names this session: `WAYLAND_DISPLAY` when set, else
/// `DISPLAY`; null when neither is.
const char* sessionDisplay();

/// The running program's socket for this user and session display:
/// `$XDG_RUNTIME_DIR/glintkey-<display>.socket`, the display name with every
/// character but letters and digits made "_". None without a runtime folder
/// or a display.
std::optional<std::string> socketPath();

/// Sends `requestLine` (one JSON text, no newline) and returns the reply
/// line without its newline.
Result<std::string, Failure> exchange(const std::string& path, std::string_view requestLine,
                                      std::chrono::milliseconds patience = replyPatience);

/// `glintkey --show` (a trigger press, as "Show Labels" does), `--status`
/// (prints the snapshot as JSON) and `--send <JSON>` (sends one request,
/// prints the reply). `argument` is the request of `--send`. Returns the exit
/// status: 0 on a reply without error, 1 otherwise, and 1 with a message on
/// `err` when no Glintkey is running.
int runCommand(std::string_view option, std::string_view argument, std::ostream& out, std::ostream& err);

/// True when a Glintkey listens at this user's and display's socket.
bool isRunning();

/// What `glintkey --show` opens the labels with.
struct ShowOptions {
  /// An action name ("right", "ctrl-click", ...); none presses.
  std::optional<std::string> action;
  /// Labels come back after each action until Escape.
  bool repeat = false;
  /// Words to look for: their one match is pressed, several get labels.
  std::optional<std::string> search;
};

/// `glintkey --show [--action NAME] [--repeat]`: the running Glintkey shows
/// its labels with that action and repeating. An unknown action name is
/// refused with status 2 before anything is sent.
int runShow(const ShowOptions& options, std::ostream& out, std::ostream& err);

}  // namespace AutomationClient

}  // namespace glintkey
