// platform/xdg/: files in the user's XDG folders: the defaults file and the autostart entry.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>

#include "platform/Defaults.h"

namespace glintkey {

/// Defaults kept as one JSON object in a file, read when created and again
/// before every change, which is merged onto what the file holds then: keys
/// this store has not written (added or edited by hand meanwhile) are kept. A write goes to a temporary file in the
/// same folder, is flushed to disk and renamed over the old file, so a crash
/// leaves either the old or the new contents, never a torn file.
///
/// A file that exists but cannot be read or parsed as a JSON object, is
/// larger than `maxFileBytes` or whose values nest deeper than
/// `maxNesting`, reads as empty; before the next write it is renamed to "<name>.corrupt-<UTC timestamp>" so that
/// nothing the user had is lost. When that rename fails the write is refused
/// rather than overwrite it.
///
/// A symbolic link at the file's place (settings kept with the user's other
/// dotfiles) stays a link: reads and writes go to its target.
class JsonDefaults final : public Defaults {
 public:
  /// The deepest nesting of arrays and objects a readable file may hold
  /// (the top-level object counts as one). Our own values never nest; the
  /// bound keeps a hostile file from making every later write run away.
  static constexpr int maxNesting = 64;
  /// The largest file read (1 MiB; ours holds a few short values). A larger
  /// one is unreadable: each write reads the file again, and a huge one
  /// would make every save that slow.
  static constexpr std::size_t maxFileBytes = 1024 * 1024;

  /// <config home>/glintkey/defaults.json; none when no config home is known.
  static std::optional<std::filesystem::path> standardPath();

  explicit JsonDefaults(std::filesystem::path file);

  DefaultsValue object(std::string_view key) const override;
  Result<void, std::string> setBool(bool value, std::string_view key) override;
  Result<void, std::string> setInteger(int64_t value, std::string_view key) override;
  Result<void, std::string> setString(std::string_view value, std::string_view key) override;

  /// The name the unreadable file was moved to, once it has been.
  const std::optional<std::filesystem::path>& setAside() const { return setAside_; }

 private:
  struct OnDisk;
  OnDisk readFile() const;
  void load();
  Result<void, std::string> persist();
  Result<void, std::string> moveAsideUnreadable();

  std::filesystem::path file_;
  nlohmann::json values_ = nlohmann::json::object();
  /// The keys set through this store, whose values it owns.
  std::set<std::string, std::less<>> written_;
  /// The file on disk holds something we could not read; keep it.
  bool unreadable_ = false;
  std::optional<std::filesystem::path> setAside_;
};

}  // namespace glintkey
