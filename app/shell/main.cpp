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
    "usage: glintkey [--show [--action NAME] [--repeat] [--search TEXT] | --status | --send JSON | --scan |\n"
    "                 --demo | --help | --version]\n"
    "  (no option)  run Glintkey on the X display: press Shift+Super+Space for labels\n"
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

}  // namespace

int main(int argc, char** argv) {
  const std::string_view command = argc > 1 ? argv[1] : "";
  if (command == "--send" && argc == 3) {
    return glintkey::AutomationClient::runCommand(command, argv[2], std::cout, std::cerr);
  }
  if (command == "--show" && argc > 2) {
    glintkey::AutomationClient::ShowOptions show;
    for (int i = 2; i < argc; ++i) {
      const std::string_view option = argv[i];
      if (option == "--repeat") {
        show.repeat = true;
      } else if (option == "--action" && i + 1 < argc) {
        show.action = argv[++i];
      } else if (option == "--search" && i + 1 < argc) {
        show.search = argv[++i];
      } else {
        std::cerr << usage;
        return 2;
      }
    }
    return glintkey::AutomationClient::runShow(show, std::cout, std::cerr);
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
