/*
 * Turns the program's arguments into a CommandLine value or a one-line failure, and holds the help
 * text. Two tables drive the parsing: one lists the commands, the other the options that refine
 * them together with the commands each may go with. parseCommandLine builds Qt options from both
 * tables, lets Qt split the arguments, settles the single command first and only then checks the
 * refinements against it. Nothing is printed or run here; the caller acts on the result. The help
 * text is written by hand, so a change to a table does not reach it.
 */
#include "app/shell/CommandLine.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <array>
#include <string_view>
#include <vector>

#include "core/HintAction.h"

namespace glintkey {

namespace {

using Command = CommandLine::Command;

/// One command and its option. Options that refine a command (such as a
/// named action for `--show`) are listed in `refinements` with the commands
/// that take them, so that each is accepted only with its command.
struct CommandOption {
  Command command;
  const char* name;
  /// The value's name in the help, or none for a switch.
  const char* valueName;
};

// Command::run has no row: it is what remains when no row matches. parseCommandLine pairs these
// rows by index with the Qt options it builds, so both must keep the same order.
constexpr std::array kCommands{
    CommandOption{Command::show, "show", nullptr},       CommandOption{Command::status, "status", nullptr},
    CommandOption{Command::send, "send", "JSON"},        CommandOption{Command::scan, "scan", nullptr},
    CommandOption{Command::demo, "demo", nullptr},       CommandOption{Command::help, "help", nullptr},
    CommandOption{Command::version, "version", nullptr},
};

/// An option that refines one or more commands.
struct Refinement {
  // Also compared as text at the end of parseCommandLine: a new row without a branch there would
  // be accepted but have no effect.
  const char* name;
  const char* valueName;
  // Listing Command::run here allows the option when no command is given, as for --platform.
  std::vector<Command> commands;
};

const std::vector<Refinement>& refinements() {
  static const std::vector<Refinement> table{
      {"action", "NAME", {Command::show}},
      {"repeat", nullptr, {Command::show}},
      {"search", "TEXT", {Command::show}},
      {"platform", "NAME", {Command::run, Command::scan}},
  };
  return table;
}

// A null valueName leaves the option a switch; with a name, Qt requires a value after it. Only
// "help" gets a short form, so -h and --help are two names of one option.
QCommandLineOption optionOf(const char* name, const char* valueName) {
  QStringList names{QString::fromLatin1(name)};
  if (std::string_view(name) == "help") names.prepend(QStringLiteral("h"));
  QCommandLineOption option(names);
  if (valueName != nullptr) option.setValueName(QString::fromLatin1(valueName));
  return option;
}

std::string text(const QString& value) { return value.toStdString(); }

}  // namespace

// The view points at a string literal, so it stays valid for the whole run.
std::string_view commandLineHelp() {
  return "usage: glintkey [--show [--action NAME] [--repeat] [--search TEXT] | --status | --send JSON | "
         "--scan |\n"
         "                 --demo | --help | --version] [--platform x11|wayland]\n"
         "  (no option)  run Glintkey on the desktop: press Shift+Super+Space for labels\n"
         "  --show       show the labels of the running Glintkey, as its \"Show Labels\" does\n"
         "               (for a window manager's key binding)\n"
         "    --action NAME  what a typed label does: click, right, double, middle, hover, drag,\n"
         "                   copy, scroll, ctrl-click or shift-click (default click); scroll\n"
         "                   labels the areas that scroll\n"
         "    --repeat       show labels again after each action, until Escape\n"
         "    --search TEXT  act on the one element whose name or text holds every word of\n"
         "                   TEXT (case and accents aside); label the matches when several do\n"
         "  --status     print the running Glintkey's state as JSON\n"
         "  --send JSON  send one automation request to the running Glintkey and print the reply\n"
         "  --scan       scan the current desktop once and print what can be clicked, as JSON\n"
         "  --demo       run one whole session on a private headless desktop and save screenshots\n"
         "  --help       show this help\n"
         "  --version    show the version\n"
         "  --platform NAME  with no option or --scan: run on x11 or wayland (sway) whatever the\n"
         "               session suggests (also GLINTKEY_PLATFORM)\n"
         "\n"
         "While labels show: type a label to press its element; hold Shift on its last letter\n"
         "for a right click, Ctrl for Ctrl+click, Alt for a double click. Tab steps the action\n"
         "(click, right, double, middle, hover, drag, copy, scroll); Return repeats; Backspace\n"
         "takes back a letter; Escape closes. A drag takes two labels: where it starts, where\n"
         "it drops.\n"
         "Search: / then words filters the labels to the elements whose name or text holds\n"
         "them; Return presses a single match, or lets letters pick among several; Escape\n"
         "leaves the search, a second Escape closes.\n"
         "Scroll: pick an area's label (the only area of the front window is taken at once),\n"
         "then j k or Down Up a step, d u half a page, Space Shift+Space a page, h l or Left\n"
         "Right sideways, Home End top and bottom; Escape ends.\n";
}

std::expected<CommandLine, std::string> parseCommandLine(const QStringList& arguments) {
  QCommandLineParser parser;
  // This vector and `refining` run parallel to their tables: entry i is the Qt option for row i,
  // which the loops below rely on.
  std::vector<QCommandLineOption> commands;
  for (const CommandOption& c : kCommands) commands.push_back(optionOf(c.name, c.valueName));
  std::vector<QCommandLineOption> refining;
  for (const Refinement& r : refinements()) refining.push_back(optionOf(r.name, r.valueName));
  for (const QCommandLineOption& option : commands) parser.addOption(option);
  for (const QCommandLineOption& option : refining) parser.addOption(option);

  // The program's name stands first; an empty list is a run without options.
  const QStringList withName = arguments.isEmpty() ? QStringList{QStringLiteral("glintkey")} : arguments;
  // parse() only reports an error, for example an unknown option or a missing value, where
  // process() would print it and end the program.
  if (!parser.parse(withName)) return std::unexpected(text(parser.errorText()));
  if (!parser.positionalArguments().isEmpty()) {
    return std::unexpected("unexpected argument: " + text(parser.positionalArguments().constFirst()));
  }

  // Each command option as it was typed, in order, repeats included.
  CommandLine result;
  // Points at the matched row of kCommands, so comparing addresses tells a repeated command from a
  // second, different one.
  const CommandOption* given = nullptr;
  for (const QString& name : parser.optionNames()) {
    for (std::size_t i = 0; i < kCommands.size(); ++i) {
      if (!commands[i].names().contains(name)) continue;
      // With "-h --help" both names match the help row, giving "--help is given twice"; "--show
      // --status" gives "--show and --status cannot be given together".
      if (given != nullptr) {
        return std::unexpected(given == &kCommands[i] ? std::string("--") + given->name + " is given twice"
                                                      : std::string("--") + given->name + " and --" +
                                                            kCommands[i].name + " cannot be given together");
      }
      given = &kCommands[i];
      result.command = given->command;
      if (given->command == Command::send) result.request = text(parser.value(commands[i]));
    }
  }
  // Runs after the command is settled, so "--repeat --show" works as well as "--show --repeat". A
  // lone "--repeat" is checked against Command::run and refused.
  for (std::size_t i = 0; i < refinements().size(); ++i) {
    if (!parser.isSet(refining[i])) continue;
    const Refinement& r = refinements()[i];
    bool fits = false;
    for (const Command c : r.commands) fits = fits || c == result.command;
    if (!fits) return std::unexpected(std::string("--") + r.name + " does not go with this command");
    // Unlike a command, a refinement may be repeated: value() returns the last one, so "--action
    // right --action hover" means hover.
    if (std::string_view(r.name) == "platform") result.platform = text(parser.value(refining[i]));
    if (std::string_view(r.name) == "repeat") result.repeat = true;
    // An empty TEXT still sets the optional, which keeps it distinct from no --search at all.
    if (std::string_view(r.name) == "search") result.search = text(parser.value(refining[i]));
    if (std::string_view(r.name) == "action") {
      const std::string name = text(parser.value(refining[i]));
      // actionNamed decides what is valid; the names in the message below and in the help are
      // separate copies to keep in step with it.
      if (!actionNamed(name)) {
        return std::unexpected(
            "unknown action \"" + name +
            "\" (click, right, double, middle, hover, drag, copy, scroll, ctrl-click, shift-click)");
      }
      result.action = name;
    }
  }
  return result;
}

}  // namespace glintkey
