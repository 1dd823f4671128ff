#include "platform/xdg/XdgAutostart.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>

#include "platform/xdg/ConfigFiles.h"

namespace glintkey {

namespace {

constexpr std::string_view kEntryGroup = "[Desktop Entry]";

bool hasControlCharacter(std::string_view text) {
  // The bytes are read as unsigned so that UTF-8 bytes from 0x80 up do not turn negative and pass
  // for control characters.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return false;
}

std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

/// True when the entry's main group sets `Hidden=true`. Keys of other groups
/// (actions) and localized variants do not count.
bool isHidden(std::istream& in) {
  bool inEntryGroup = false;
  std::string line;
  while (std::getline(in, line)) {
    const auto text = trimmed(line);
    if (text.empty() || text.front() == '#') continue;
    if (text.front() == '[') {
      inEntryGroup = text == kEntryGroup;
      continue;
    }
    if (!inEntryGroup) continue;
    const auto equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    // Spaces around the equals sign are allowed, so "Hidden = true" counts. "Hidden[de]=true" does
    // not, as its key is "Hidden[de]". The first match decides; a later "Hidden=false" is not
    // looked at.
    if (trimmed(text.substr(0, equals)) == "Hidden" && trimmed(text.substr(equals + 1)) == "true")
      return true;
  }
  return false;
}

}  // namespace

XdgAutostart::XdgAutostart(std::optional<std::filesystem::path> entry,
                           std::optional<std::filesystem::path> program)
    : entry_(std::move(entry)), program_(std::move(program)) {}

XdgAutostart XdgAutostart::forThisProgram() {
  std::optional<std::filesystem::path> entry;
  if (const auto home = xdgConfigHome()) entry = *home / "autostart" / "glintkey.desktop";
  return XdgAutostart(entry, ownProgramPath());
}

std::optional<std::filesystem::path> XdgAutostart::ownProgramPath() {
  std::error_code ec;
  // Reads the link's own text rather than resolving it, which keeps the kernel's mark visible for
  // the check below.
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || !path.is_absolute()) return std::nullopt;
  // The kernel marks a program file that was replaced or removed while
  // running; starting that path at login would start something else.
  constexpr std::string_view deleted = " (deleted)";
  if (path.native().ends_with(deleted)) return std::nullopt;
  return path;
}

std::string XdgAutostart::quotedExecArgument(std::string_view path) {
  std::string quoted = "\"";
  for (char c : path) {
    switch (c) {
      case '"':
      case '`':
      case '$':
        // The entry is unescaped twice, first as a string value and then as a quoted argument. So
        // `a$b` is written as `a\\$b`, becomes `a\$b` and ends as `a$b`.
        quoted += "\\\\";  // the quoting backslash, itself escaped for the string value
        quoted += c;
        break;
      case '\\':
        // One backslash is written as four: the string value halves them to two, the quoting to
        // one.
        quoted += "\\\\\\\\";
        break;
      case '%':
        quoted += "%%";
        break;
      default:
        quoted += c;
    }
  }
  quoted += '"';
  return quoted;
}

std::optional<std::string> XdgAutostart::desktopEntry(const std::filesystem::path& program) {
  if (!program.is_absolute() || hasControlCharacter(program.native())) return std::nullopt;
  std::string entry;
  entry += kEntryGroup;
  // TryExec: once the program is removed, the session skips the entry
  // instead of failing to start it at every login. A string value, where
  // only the backslash needs escaping (control characters were refused).
  entry += "\nType=Application\nName=Glintkey\nTryExec=";
  for (char c : program.native()) entry += c == '\\' ? std::string("\\\\") : std::string(1, c);
  entry += "\nExec=";
  entry += quotedExecArgument(program.native());
  entry += "\nTerminal=false\nNoDisplay=true\n";
  return entry;
}

LoginItemStatus XdgAutostart::status() const {
  if (!entry_ || !program_) return LoginItemStatus::notFound;
  std::ifstream in(*entry_);
  // An entry that exists but cannot be opened also counts as not registered.
  if (!in) return LoginItemStatus::notRegistered;
  return isHidden(in) ? LoginItemStatus::notRegistered : LoginItemStatus::enabled;
}

Result<void, std::string> XdgAutostart::registerItem() {
  if (!entry_) return fail(std::string("Glintkey can't find your configuration folder."));
  if (!program_) return fail(std::string("Glintkey can't find its own program file."));
  const auto entry = desktopEntry(*program_);
  if (!entry) return fail("Glintkey's program path can't be started at login: " + program_->string());
  return writeFileAtomically(*entry_, *entry);
}

Result<void, std::string> XdgAutostart::unregisterItem() {
  if (!entry_) return fail(std::string("Glintkey can't find your configuration folder."));
  if (::unlink(entry_->c_str()) == 0 || errno == ENOENT) return ok();
  return fail("cannot remove " + entry_->string() + ": " + std::strerror(errno));
}

}  // namespace glintkey
