#include "platform/xdg/JsonDefaults.h"

#include <fcntl.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <limits>
#include <sstream>
#include <system_error>

#include "platform/xdg/ConfigFiles.h"

namespace glintkey {

namespace {

std::string errnoText(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

DefaultsValue fromJson(const nlohmann::json& j) {
  if (j.is_boolean()) return DefaultsValue::boolean(j.get<bool>());
  if (j.is_number_unsigned()) {
    const auto u = j.get<uint64_t>();
    if (u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) {
      return DefaultsValue::integer(static_cast<int64_t>(u));
    }
    return DefaultsValue::real(static_cast<double>(u));
  }
  if (j.is_number_integer()) return DefaultsValue::integer(j.get<int64_t>());
  if (j.is_number_float()) return DefaultsValue::real(j.get<double>());
  if (j.is_string()) return DefaultsValue::string(j.get<std::string>());
  return DefaultsValue::other();
}

/// Whether arrays and objects in `text` nest deeper than `limit`. Counted
/// before parsing, so a hostile file never becomes a deep tree that each
/// later write would walk again.
bool nestsDeeperThan(std::string_view text, int limit) {
  int depth = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
      }
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return true;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return false;
}

std::string utcStamp() {
  const std::time_t now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
  std::tm tm{};
  gmtime_r(&now, &tm);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y%m%dT%H%M%SZ", &tm);
  return buffer;
}

}  // namespace

std::optional<std::filesystem::path> JsonDefaults::standardPath() {
  const auto home = xdgConfigHome();
  if (!home) return std::nullopt;
  return *home / "glintkey" / "defaults.json";
}

JsonDefaults::JsonDefaults(std::filesystem::path file) : file_(std::move(file)) { load(); }

/// What the file holds now: its object, none when the file is missing, and
/// `unreadable` when something is there that cannot be read as ours.
struct JsonDefaults::OnDisk {
  std::optional<nlohmann::json> values;
  bool unreadable = false;
};

JsonDefaults::OnDisk JsonDefaults::readFile() const {
  OnDisk disk;
  std::ifstream in(file_, std::ios::binary);
  if (!in) {
    std::error_code ec;
    // A missing file is a fresh store; anything else there that we cannot
    // open (a folder, no permission) is kept out of the way of our writes.
    disk.unreadable = std::filesystem::exists(std::filesystem::symlink_status(file_, ec)) && !ec;
    return disk;
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(file_, ec);
  if (ec || size > maxFileBytes) {
    disk.unreadable = true;
    return disk;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (nestsDeeperThan(text.view(), maxNesting)) {
    disk.unreadable = true;
    return disk;
  }
  auto parsed = nlohmann::json::parse(text.view(), nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    disk.unreadable = true;
    return disk;
  }
  disk.values = std::move(parsed);
  return disk;
}

void JsonDefaults::load() {
  OnDisk disk = readFile();
  unreadable_ = disk.unreadable;
  if (disk.values) values_ = std::move(*disk.values);
}

DefaultsValue JsonDefaults::object(std::string_view key) const {
  const auto it = values_.find(key);
  if (it == values_.end()) return DefaultsValue::absent();
  return fromJson(*it);
}

Result<void, std::string> JsonDefaults::setBool(bool value, std::string_view key) {
  values_[std::string(key)] = value;
  written_.emplace(key);
  return persist();
}

Result<void, std::string> JsonDefaults::setInteger(int64_t value, std::string_view key) {
  values_[std::string(key)] = value;
  written_.emplace(key);
  return persist();
}

Result<void, std::string> JsonDefaults::setString(std::string_view value, std::string_view key) {
  values_[std::string(key)] = std::string(value);
  return persist();
}

Result<void, std::string> JsonDefaults::moveAsideUnreadable() {
  // Through a link, the unreadable file is its target: that is moved aside
  // in its own folder and the link is kept for the new file.
  const auto followed = followLinks(file_);
  if (!followed) return fail(followed.error());
  const std::filesystem::path& file = *followed;
  const std::string base = file.string() + ".corrupt-" + utcStamp();
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string target = attempt == 0 ? base : base + "-" + std::to_string(attempt);
    // Never replace an earlier set-aside copy with the same timestamp.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      setAside_ = target;
      return ok();
    }
    if (errno == EEXIST) continue;
    if (errno == ENOENT) return ok();  // gone meanwhile: nothing left to keep
    return fail(errnoText("cannot move aside " + file.string(), errno));
  }
  return fail("cannot move aside " + file.string() + ": too many copies");
}

Result<void, std::string> JsonDefaults::persist() {
  // The file may have changed since it was read (edited by hand while the
  // program runs): what it holds now is kept, but for the keys this store
  // has written.
  if (!unreadable_) {
    OnDisk disk = readFile();
    if (disk.unreadable) {
      unreadable_ = true;
    } else if (disk.values) {
      for (const std::string& key : written_) (*disk.values)[key] = values_[key];
      values_ = std::move(*disk.values);
    }
  }
  if (unreadable_) {
    GLINTKEY_TRY(moveAsideUnreadable());
    unreadable_ = false;
  }
  // Replacement instead of an exception for a key that is not valid UTF-8.
  const std::string text = values_.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  return writeFileAtomically(file_, text);
}

}  // namespace glintkey
