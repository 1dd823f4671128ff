#pragma once

#include <QStringList>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

namespace glintkey {

/// What `glintkey` was asked to do, read from its arguments.
struct CommandLine {
  enum class Command {
    /// No command: run on the desktop.
    run,
    show,
    status,
    send,
    scan,
    demo,
    help,
    version,
  };
  Command command = Command::run;
  /// The request of `--send`.
  std::string request;
  /// The window system `--platform` names for a run or a scan ("x11",
  /// "wayland", checked when the platform is chosen); empty when not given.
  std::string platform;
  /// `--show --action NAME`: what each label does; none presses.
  std::optional<std::string> action{};
  /// `--show --repeat`: the labels come back after each action.
  bool repeat = false;
  /// `--show --search TEXT`: the words to look for.
  std::optional<std::string> search{};

  bool operator==(const CommandLine&) const = default;
};

/// Reads the arguments (the program's name first, as in argv) through
/// QCommandLineParser. At most one command is given; an option that refines
/// a command is refused unless given with that command. Needs no
/// QCoreApplication. The failure is one line saying what is wrong.
std::expected<CommandLine, std::string> parseCommandLine(const QStringList& arguments);

/// The text of `glintkey --help`.
std::string_view commandLineHelp();

}  // namespace glintkey
