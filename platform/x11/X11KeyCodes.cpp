#include "platform/x11/X11KeyCodes.h"

#include <X11/X.h>

#include <array>
#include <utility>

namespace glintkey::X11KeyCodes {
namespace {

// (evdev code, virtual key code): keys by position, so that a letter key keeps
// its virtual key code whatever the layout types on it.
constexpr std::pair<uint16_t, uint16_t> kTable[] = {
    {1, 53},  // Escape
    {2, 18},    {3, 19},    {4, 20},    {5, 21},    {6, 23},   {7, 22},   {8, 26},   {9, 28},
    {10, 25},   {11, 29},  // 1..0
    {12, 27},              // minus
    {13, 24},              // equal
    {14, 51},              // Backspace (Delete)
    {15, 48},              // Tab
    {16, 12},   {17, 13},   {18, 14},   {19, 15},   {20, 17},  {21, 16},  {22, 32},  {23, 34},
    {24, 31},   {25, 35},  // Q..P
    {26, 33},              // left bracket
    {27, 30},              // right bracket
    {28, 36},              // Return
    {29, 59},              // left Control
    {30, 0},    {31, 1},    {32, 2},    {33, 3},    {34, 5},   {35, 4},   {36, 38},  {37, 40},
    {38, 37},                                                                        // A..L
    {39, 41},                                                                        // semicolon
    {40, 39},                                                                        // apostrophe
    {41, 50},                                                                        // grave
    {42, 56},                                                                        // left Shift
    {43, 42},                                                                        // backslash
    {44, 6},    {45, 7},    {46, 8},    {47, 9},    {48, 11},  {49, 45},  {50, 46},  // Z..M
    {51, 43},                                                                        // comma
    {52, 47},                                                                        // period
    {53, 44},                                                                        // slash
    {54, 60},                                                                        // right Shift
    {55, 67},                                                                        // keypad *
    {56, 58},                                                                        // left Alt (Option)
    {57, 49},                                                                        // Space
    {58, 57},                                                                        // Caps Lock
    {59, 122},  {60, 120},  {61, 99},   {62, 118},  {63, 96},  {64, 97},  {65, 98},  {66, 100},
    {67, 101},  {68, 109},                         // F1..F10
    {69, 71},                                      // Num Lock sits where the keypad Clear key is
    {71, 89},   {72, 91},   {73, 92},              // keypad 7 8 9
    {74, 78},                                      // keypad -
    {75, 86},   {76, 87},   {77, 88},              // keypad 4 5 6
    {78, 69},                                      // keypad +
    {79, 83},   {80, 84},   {81, 85},   {82, 82},  // keypad 1 2 3 0
    {83, 65},                                      // keypad .
    {86, 10},                                      // the ISO key left of Z
    {87, 103},  {88, 111},                         // F11 F12
    {89, 94},                                      // JIS underscore (ro)
    {92, 104},                                     // JIS kana (henkan)
    {94, 102},                                     // JIS eisu (muhenkan)
    {95, 95},                                      // JIS keypad comma
    {96, 76},                                      // keypad Enter
    {97, 62},                                      // right Control
    {98, 75},                                      // keypad /
    {100, 61},                                     // right Alt
    {102, 115},                                    // Home
    {103, 126},                                    // Up
    {104, 116},                                    // Page Up
    {105, 123},                                    // Left
    {106, 124},                                    // Right
    {107, 119},                                    // End
    {108, 125},                                    // Down
    {109, 121},                                    // Page Down
    {110, 114},                                    // Insert sits where Help is
    {111, 117},                                    // forward Delete
    {113, 74},                                     // mute
    {114, 73},                                     // volume down
    {115, 72},                                     // volume up
    {117, 81},                                     // keypad =
    {124, 93},                                     // JIS yen
    {125, 55},                                     // left Super (Command)
    {126, 54},                                     // right Super
    {127, 110},                                    // Menu (context menu key)
    {183, 105}, {184, 107}, {185, 113}, {186, 106}, {187, 64}, {188, 79}, {189, 80}, {190, 90},  // F13..F20
};

constexpr unsigned kNoKey = 0xFFFF;

struct Maps {
  std::array<uint16_t, 256> toVirtual{};
  std::array<uint16_t, 128> toX{};
};

constexpr Maps makeMaps() {
  Maps m;
  m.toVirtual.fill(kNoKey);
  m.toX.fill(kNoKey);
  for (auto [evdev, vk] : kTable) {
    m.toVirtual[evdev + evdevOffset] = vk;
    m.toX[vk] = static_cast<uint16_t>(evdev + evdevOffset);
  }
  return m;
}

constexpr Maps kMaps = makeMaps();

}  // namespace

std::optional<uint16_t> virtualKey(unsigned xKeyCode) {
  if (xKeyCode >= kMaps.toVirtual.size() || kMaps.toVirtual[xKeyCode] == kNoKey) return std::nullopt;
  return kMaps.toVirtual[xKeyCode];
}

std::optional<unsigned> xKeyCode(uint16_t keyCode) {
  if (keyCode >= kMaps.toX.size() || kMaps.toX[keyCode] == kNoKey) return std::nullopt;
  return kMaps.toX[keyCode];
}

Modifiers modifiers(unsigned xState) {
  Modifiers m;
  if (xState & Mod4Mask) m = m.unionWith(Modifiers::command());
  if (xState & ShiftMask) m = m.unionWith(Modifiers::shift());
  if (xState & Mod1Mask) m = m.unionWith(Modifiers::option());
  if (xState & ControlMask) m = m.unionWith(Modifiers::control());
  return m;
}

unsigned xModifierMask(Modifiers modifiers) {
  unsigned mask = 0;
  if (modifiers.contains(Modifiers::command())) mask |= Mod4Mask;
  if (modifiers.contains(Modifiers::shift())) mask |= ShiftMask;
  if (modifiers.contains(Modifiers::option())) mask |= Mod1Mask;
  if (modifiers.contains(Modifiers::control())) mask |= ControlMask;
  return mask;
}

static_assert(chordModifierMask == (ShiftMask | ControlMask | Mod1Mask | Mod4Mask));

}  // namespace glintkey::X11KeyCodes
