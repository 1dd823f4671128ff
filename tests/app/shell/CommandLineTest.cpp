/*
 * Runs tables of argument lists through `parseCommandLine`, whose result holds either a
 * `CommandLine` or an error text. The first table pins the value that comes out of accepted lists,
 * the second the exact wording of refusals, and the last test looks for the option and key names
 * in the help text. Both tables build their lists through `line`, so the parser sees the program
 * name in front as it would in a real start. A failed row is named by the `SCOPED_TRACE` around
 * it.
 */
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "app/shell/CommandLine.h"

namespace glintkey {
namespace {

using Command = CommandLine::Command;

// Puts the program name first, as in a process's own arguments, so `line({})` is a list of one
// entry that must still parse as a plain run. The table adds a truly empty list beside it, because
// the two are different inputs.
QStringList line(std::initializer_list<const char*> arguments) {
  QStringList list{QStringLiteral("glintkey")};
  for (const char* a : arguments) list << QString::fromUtf8(a);
  return list;
}

TEST(CommandLineTest, EachCommandIsReadWithItsValue) {
  struct Case {
    std::string_view name;
    QStringList arguments;
    // Fields a row leaves out keep their defaults, and the comparison covers the whole struct. A
    // row therefore also fails when the parser sets something that was not asked for, such as a
    // platform on `--show`.
    CommandLine expected;
  };
  // `--send` takes the argument after it whatever it looks like: `--send --show` is one command
  // whose request is the text `--show`, not two commands.
  const std::vector<Case> cases{
      {"no option runs", line({}), {.command = Command::run}},
      {"an empty list runs", QStringList{}, {.command = Command::run}},
      {"show", line({"--show"}), {.command = Command::show}},
      {"status", line({"--status"}), {.command = Command::status}},
      {"send and its request",
       line({"--send", R"({"id":"1"})"}),
       {.command = Command::send, .request = R"({"id":"1"})"}},
      {"send with =", line({"--send={}"}), {.command = Command::send, .request = "{}"}},
      {"a request that looks like an option",
       line({"--send", "--show"}),
       {.command = Command::send, .request = "--show"}},
      {"scan", line({"--scan"}), {.command = Command::scan}},
      {"demo", line({"--demo"}), {.command = Command::demo}},
      {"help", line({"--help"}), {.command = Command::help}},
      {"-h is help", line({"-h"}), {.command = Command::help}},
      {"version", line({"--version"}), {.command = Command::version}},
      {"a run on a platform",
       line({"--platform", "wayland"}),
       {.command = Command::run, .platform = "wayland"}},
      {"a scan on a platform",
       line({"--scan", "--platform=x11"}),
       {.command = Command::scan, .platform = "x11"}},
      {"show with an action",
       line({"--show", "--action", "right"}),
       {.command = Command::show, .action = "right"}},
      {"show repeating", line({"--show", "--repeat"}), {.command = Command::show, .repeat = true}},
      {"show with a search",
       line({"--show", "--search", "save as"}),
       {.command = Command::show, .search = "save as"}},
      {"scrolling", line({"--show", "--action", "scroll"}), {.command = Command::show, .action = "scroll"}},
      {"both, in any order",
       line({"--repeat", "--show", "--action=ctrl-click"}),
       {.command = Command::show, .action = "ctrl-click", .repeat = true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseCommandLine(c.arguments);
    // ASSERT leaves the test at the first refused row, since reading `*parsed` below needs a
    // value. Rows after it are then not tried.
    ASSERT_TRUE(parsed.has_value()) << parsed.error();
    EXPECT_EQ(*parsed, c.expected);
  }
}

TEST(CommandLineTest, RefusesWhatIsNotOneCommand) {
  struct Case {
    std::string_view name;
    QStringList arguments;
    std::string_view error;
  };
  // The messages are compared whole. The one for an unknown action lists the action names in
  // order, so adding, renaming or moving an action changes this row too.
  const std::vector<Case> cases{
      {"two commands", line({"--show", "--status"}), "--show and --status cannot be given together"},
      {"a command twice", line({"--scan", "--scan"}), "--scan is given twice"},
      {"send twice", line({"--send", "a", "--send", "b"}), "--send is given twice"},
      {"send without its request", line({"--send"}), "Missing value after '--send'."},
      {"an unknown option", line({"--shw"}), "Unknown option 'shw'."},
      {"a stray argument", line({"--show", "now"}), "unexpected argument: now"},
      {"an argument alone", line({"show"}), "unexpected argument: show"},
      {"a platform for a command that has none", line({"--show", "--platform", "x11"}),
       "--platform does not go with this command"},
      {"an action without show", line({"--status", "--action", "right"}),
       "--action does not go with this command"},
      {"repeat alone", line({"--repeat"}), "--repeat does not go with this command"},
      {"an unknown action", line({"--show", "--action", "triple"}),
       "unknown action \"triple\" (click, right, double, middle, hover, drag, copy, scroll, ctrl-click, "
       "shift-click)"},
      {"a search without show", line({"--status", "--search", "save"}),
       "--search does not go with this command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto parsed = parseCommandLine(c.arguments);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error(), c.error);
  }
}

TEST(CommandLineTest, HelpNamesEveryCommand) {
  // Found as plain substrings, wherever they stand in the help. `--action NAME` and `--send JSON`
  // pin the placeholder after the option as well.
  for (const char* option :
       {"--show", "--action NAME", "--repeat", "--search TEXT", "--status", "--send JSON", "--scan", "--demo",
        "--help", "--version", "--platform", "Shift", "Ctrl", "Alt", "Tab", "Return"}) {
    EXPECT_NE(commandLineHelp().find(option), std::string_view::npos) << option;
  }
}

}  // namespace
}  // namespace glintkey
