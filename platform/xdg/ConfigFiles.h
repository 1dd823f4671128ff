#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/Result.h"

namespace glintkey {

/// The user's configuration folder: `xdgConfigHome` when it is an absolute
/// path, else `home`/.config. Relative values are ignored, as the base
/// directory rules require (a relative path would depend on the working
/// folder the program happened to start in). None when neither gives one.
std::optional<std::filesystem::path> xdgConfigHome(const char* xdgConfigHome, const char* home);

/// The same read from the environment ($XDG_CONFIG_HOME, $HOME).
std::optional<std::filesystem::path> xdgConfigHome();

/// The file `file` names once symbolic links are followed: `file` itself
/// when it is not a link, else where its link (or chain of links) points,
/// relative targets read from the folder of the link that holds them. The
/// last target need not exist. Fails with the reason for a loop or a link
/// that cannot be read.
Result<std::filesystem::path, std::string> followLinks(const std::filesystem::path& file);

/// Replaces `file` with `text` so that a crash leaves either the old or the
/// new contents: a temporary file in the same folder (created with the
/// folder if needed), flushed to disk, then renamed over `file`. A symbolic
/// link is written through: its target is replaced that way, in the
/// target's own folder, and the link stays. Fails with the reason; on
/// failure `file` is untouched.
Result<void, std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view text);

}  // namespace glintkey
