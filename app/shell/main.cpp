/*
 * Turns the command line into one action and an exit status. Parsing comes first: bad arguments
 * print the reason and the help to stderr and end with status 2, before the environment is touched
 * or a command starts. The dispatch then hands each command to its own function and returns that
 * function's status, or prints the help or version itself and returns 0.
 */
#include <QCoreApplication>
#include <QStringList>
#include <cstdlib>
#include <iostream>

#include "app/scan/ScanCommand.h"
#include "app/shell/Application.h"
#include "app/shell/AutomationClient.h"
#include "app/shell/CommandLine.h"
#include "app/shell/DesktopNotification.h"

#ifndef GLINTKEY_VERSION
#define GLINTKEY_VERSION "0.0.0"
#endif

namespace {

// Keeps `argv[0]`, so the parser receives the program's name as the first element. Works from the
// raw arguments because no Qt application object exists yet to ask for them.
QStringList argumentsOf(int argc, char** argv) {
  QStringList arguments;
  for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
  return arguments;
}

/// `glintkey --show` is mostly run from a key binding, where nobody reads
/// stderr: with no Glintkey running, the desktop says so too.
int show(int argc, char** argv, const glintkey::CommandLine& commandLine) {
  const int status = glintkey::AutomationClient::runShow(
      {.action = commandLine.action, .repeat = commandLine.repeat, .search = commandLine.search}, std::cout,
      std::cerr);
  // A failure while Glintkey is running gets no notification; its text is on stderr only.
  if (status != 0 && !glintkey::AutomationClient::isRunning()) {
    QCoreApplication application(argc, argv);
    glintkey::DesktopNotification::send(glintkey::DesktopNotification::notRunning());
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  using Command = glintkey::CommandLine::Command;
  const auto commandLine = glintkey::parseCommandLine(argumentsOf(argc, argv));
  if (!commandLine) {
    std::cerr << "glintkey: " << commandLine.error() << "\n" << glintkey::commandLineHelp();
    return 2;
  }
  // The platform's choice reads it, for the program and the scan alike.
  if (!commandLine->platform.empty()) ::setenv("GLINTKEY_PLATFORM", commandLine->platform.c_str(), 1);
  switch (commandLine->command) {
    case Command::run:
      return glintkey::runProgram(argc, argv);
    case Command::show:
      return show(argc, argv, *commandLine);
    case Command::status:
      return glintkey::AutomationClient::runCommand("--status", {}, std::cout, std::cerr);
    case Command::send:
      return glintkey::AutomationClient::runCommand("--send", commandLine->request, std::cout, std::cerr);
    case Command::scan:
      return glintkey::runScanCommand(std::cout, std::cerr);
    case Command::demo:
      return glintkey::runDemo();
    case Command::help:
      std::cout << glintkey::commandLineHelp();
      return 0;
    case Command::version:
      std::cout << "glintkey " << GLINTKEY_VERSION << "\n";
      return 0;
  }
  // Reached only by a value outside the cases above. Without a `default`, compilers can warn when
  // a new command is not handled.
  return 2;
}
