#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/LoginItems.h"

namespace glintkey {

/// Launch at login through a desktop entry in the user's autostart folder.
/// The entry counts as enabled while it exists and is not marked
/// `Hidden=true`; the session never asks the user to approve it.
class XdgAutostart final : public LoginItems {
 public:
  /// `entry`: the desktop entry file to manage; `program`: the absolute path
  /// of the program to start. Either one unknown makes the item not found.
  XdgAutostart(std::optional<std::filesystem::path> entry, std::optional<std::filesystem::path> program);

  /// The entry <config home>/autostart/glintkey.desktop for the running
  /// program.
  static XdgAutostart forThisProgram();
  /// The running program's own file, none when it cannot be told (no
  /// /proc, or the file was deleted after the start).
  static std::optional<std::filesystem::path> ownProgramPath();

  /// The desktop entry that starts `program`; none when the path cannot be
  /// written into one (not absolute, or holding control characters).
  static std::optional<std::string> desktopEntry(const std::filesystem::path& program);
  /// `path` as one quoted argument of an Exec line, escaped so that no
  /// character of it can end the argument, start another or expand into
  /// anything: quoted always, `"` `` ` `` `$` `\` backslash-escaped, `%`
  /// doubled, and the string-level escaping of backslashes applied last.
  static std::string quotedExecArgument(std::string_view path);

  LoginItemStatus status() const override;
  Result<void, std::string> registerItem() override;
  Result<void, std::string> unregisterItem() override;
  /// There is no approval step for autostart entries; nothing to open.
  void openSystemSettingsLoginItems() override {}

 private:
  std::optional<std::filesystem::path> entry_;
  std::optional<std::filesystem::path> program_;
};

}  // namespace glintkey
