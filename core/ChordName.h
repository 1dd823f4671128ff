#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/Records.h"
#include "core/Result.h"

namespace glintkey {

/// Reads a chord written as it is shown ("Ctrl+Super+K", "Shift+Super+Space"):
/// modifier names, then one key name, joined by "+". Names are matched
/// without regard to case; "Control" and "Meta" are taken for Ctrl and Super.
/// Keys with a fixed name (Space, Return, F1, ...) are found in the key-name
/// table; any other key, such as a letter, through `keyNamed`, which knows the
/// current layout. The chord is not validated as a trigger here.
namespace ChordName {

using KeyNamed = std::function<std::optional<uint16_t>(std::string_view name)>;

/// The chord, or a sentence saying what in `text` is not understood.
Result<HotKey, std::string> parse(std::string_view text, const KeyNamed& keyNamed);

}  // namespace ChordName

}  // namespace glintkey
