#include "core/Keys.h"

#include <string>

namespace glintkey {
namespace {

struct CarbonBit {
  Modifiers modifier;
  uint32_t flag;
};

constexpr CarbonBit kCarbonBits[] = {
    {Modifiers::command(), 0x100},
    {Modifiers::shift(), 0x200},
    {Modifiers::option(), 0x800},
    {Modifiers::control(), 0x1000},
};

struct ModifierName {
  Modifiers modifier;
  std::string_view text;
};

// Display order, which is not the bit order. The names are the ones printed
// on PC keyboards; command is the Super key here.
constexpr ModifierName kModifierNames[] = {
    {Modifiers::control(), "Ctrl"},
    {Modifiers::option(), "Alt"},
    {Modifiers::shift(), "Shift"},
    {Modifiers::command(), "Super"},
};

bool isReservedKey(uint16_t keyCode) {
  return keyCode == VirtualKey::deleteKey || keyCode == VirtualKey::escape;
}

}  // namespace

uint32_t Modifiers::carbonFlags() const {
  uint32_t flags = 0;
  for (const CarbonBit& bit : kCarbonBits)
    if (contains(bit.modifier)) flags |= bit.flag;
  return flags;
}

Modifiers Modifiers::fromCarbonFlags(uint32_t flags) {
  Modifiers m;
  for (const CarbonBit& bit : kCarbonBits)
    if ((flags & bit.flag) != 0) m = m.unionWith(bit.modifier);
  return m;
}

Result<HotKey, TriggerError> HotKey::validated(uint16_t keyCode, Modifiers modifiers) {
  if (isReservedKey(keyCode)) return fail(TriggerError::reservedKey);
  if (modifiers.intersection(Modifiers::shortcut()).isEmpty()) return fail(TriggerError::needsModifier);
  // Stored settings only read codes up to this bound back, so a larger one
  // would be lost at the next launch.
  if (keyCode > kMaxTriggerKeyCode) return fail(TriggerError::unsupportedKey);
  // Bits beyond the four modifiers name nothing a key press carries, and
  // stored settings refuse them, so such a chord would not survive a restart.
  if (!Modifiers::all().contains(modifiers)) return fail(TriggerError::unsupportedKey);
  return HotKey{keyCode, modifiers};
}

std::string HotKey::displayName(std::string_view keyName) const {
  std::string name;
  for (const ModifierName& modifier : kModifierNames) {
    if (!modifiers.contains(modifier.modifier)) continue;
    name += modifier.text;
    name += '+';
  }
  name += keyName;
  return name;
}

std::string HotKey::displayName() const {
  if (const auto known = VirtualKey::name(keyCode)) return displayName(*known);
  return displayName("key " + std::to_string(keyCode));
}

}  // namespace glintkey
