#include <cstdlib>
#include <iostream>
#include <string_view>

#include "app/scan/ScanCommand.h"
#include "app/shell/Application.h"
#include "app/shell/AutomationClient.h"

#ifndef GLINTKEY_VERSION
#define GLINTKEY_VERSION "0.0.0"
#endif
#ifndef GLINTKEY_DEMO_SCRIPT
#define GLINTKEY_DEMO_SCRIPT "scripts/demo.sh"
#endif

namespace {

constexpr std::string_view usage =
    "usage: glintkey [--platform x11|wayland] [--show | --status | --send JSON | --scan | --demo | --help |\n"
    "                --version]\n"
    "  (no option)  run Glintkey on the desktop: press Shift+Super+Space for labels\n"
    "  --show       show the labels of the running Glintkey, as its \"Show Labels\" does\n"
    "               (for a window manager's key binding)\n"
    "  --status     print the running Glintkey's state as JSON\n"
    "  --send JSON  send one automation request to the running Glintkey and print the reply\n"
    "  --scan       scan the current desktop once and print what can be clicked, as JSON\n"
    "  --demo       run one whole session on a private headless desktop and save screenshots\n"
    "  --help       show this help\n"
    "  --version    show the version\n"
    "  --platform   run on X11 or on Wayland (sway) whatever the session suggests\n"
    "               (also GLINTKEY_PLATFORM)\n";

}  // namespace

int main(int argc, char** argv) {
  // `--platform NAME` goes first and stands for GLINTKEY_PLATFORM, which the
  // program's start and its scan read.
  if (argc > 2 && std::string_view(argv[1]) == "--platform") {
    ::setenv("GLINTKEY_PLATFORM", argv[2], 1);
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--send" && argc == 3) {
    return glintkey::AutomationClient::runCommand(command, argv[2], std::cout, std::cerr);
  }
  if (argc > 2) {
    std::cerr << usage;
    return 2;
  }
  if (argc == 1) return glintkey::runProgram(argc, argv);
  if (command == "--show" || command == "--status") {
    return glintkey::AutomationClient::runCommand(command, {}, std::cout, std::cerr);
  }
  if (command == "--scan") return glintkey::runScanCommand(std::cout, std::cerr);
  if (command == "--demo") return glintkey::runDemo(GLINTKEY_DEMO_SCRIPT);
  if (command == "--help") {
    std::cout << usage;
    return 0;
  }
  if (command == "--version") {
    std::cout << "glintkey " << GLINTKEY_VERSION << "\n";
    return 0;
  }
  std::cerr << usage;
  return 2;
}
