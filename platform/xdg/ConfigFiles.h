#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace glintkey {

/// The user's configuration folder: `xdgConfigHome` when it is an absolute
/// path, else `home`/.config. Relative values are ignored, as the base
/// directory rules require (a relative path would depend on the working
/// folder the program happened to start in). None when neither gives one.
std::optional<std::filesystem::path> xdgConfigHome(const char* xdgConfigHome, const char* home);

/// The same read from the environment ($XDG_CONFIG_HOME, $HOME).
std::optional<std::filesystem::path> xdgConfigHome();

/// Replaces `file` with `text` so that a crash leaves either the old or the
/// new contents: a temporary file in the same folder (created with the
/// folder if needed), flushed to disk, then renamed over `file`. The reason
/// for a failure, or none; on failure `file` is untouched.
std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace glintkey
