/*
 * Locates the user's configuration folder and replaces files in a way that survives a crash. A
 * write first resolves symbolic links, then fills and syncs a temporary file beside the real
 * target, and finally renames it into place. The steps that fail before or at the rename remove
 * the temporary file they made and return a reason as text.
 */
#include "platform/xdg/ConfigFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace glintkey {

namespace {

// Unset variables arrive as null and empty ones start with the terminator, so both count as not
// absolute.
bool isAbsolute(const char* path) { return path != nullptr && path[0] == '/'; }

std::string errnoText(std::string_view what, int error) {
  return std::string(what) + ": " + std::strerror(error);
}

bool writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // A write may take only part of the text: if 4 of 10 bytes go out, the loop continues with the
    // other 6.
    text.remove_prefix(static_cast<size_t>(n));
  }
  return true;
}

/// Makes a finished rename durable; a failure here loses nothing already
/// written, so it is not reported.
void syncFolder(const std::filesystem::path& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace

std::optional<std::filesystem::path> xdgConfigHome(const char* xdgConfigHome, const char* home) {
  if (isAbsolute(xdgConfigHome)) return std::filesystem::path(xdgConfigHome);
  if (isAbsolute(home)) return std::filesystem::path(home) / ".config";
  return std::nullopt;
}

std::optional<std::filesystem::path> xdgConfigHome() {
  return xdgConfigHome(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
}

Result<std::filesystem::path, std::string> followLinks(const std::filesystem::path& file) {
  // As many hops as the kernel itself follows before it calls it a loop.
  constexpr int maxHops = 40;
  std::filesystem::path at = file;
  // Follows 40 links at most; the extra round is there to look at what the fortieth points to.
  for (int hop = 0; hop <= maxHops; ++hop) {
    std::error_code ec;
    const auto status = std::filesystem::symlink_status(at, ec);
    // A path that does not exist or cannot be examined also ends the walk here, which allows a new
    // file to be written through a dangling link.
    if (ec || !std::filesystem::is_symlink(status)) return at;
    const auto target = std::filesystem::read_symlink(at, ec);
    if (ec) return fail("cannot read the link " + at.string() + ": " + ec.message());
    at = target.is_absolute() ? target : at.parent_path() / target;
  }
  return fail("too many levels of symbolic links at " + file.string());
}

Result<void, std::string> writeFileAtomically(const std::filesystem::path& link, std::string_view text) {
  // Renaming over a link would replace the link itself and leave its target
  // behind unchanged; the file the user keeps elsewhere is what is replaced.
  const auto followed = followLinks(link);
  if (!followed) return fail(followed.error());
  const std::filesystem::path& file = *followed;
  const auto folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());

  // `mkostemp` overwrites the six X's in place, so `temp` then holds the real name that the later
  // steps use. Staying in the target's folder keeps the rename within one file system.
  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return fail(errnoText("cannot create a temporary file in " + folder.string(), errno));
  // The data must reach the disk before the rename, or a crash could leave the new name on
  // incomplete contents.
  if (!writeAll(fd, text) || ::fsync(fd) != 0) {
    // Saved first because `close` and `unlink` can overwrite `errno`.
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return fail(errnoText("cannot write " + temp, error));
  }
  // Some file systems report a failed write only on closing, so this is checked while the old file
  // is still in place.
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(errnoText("cannot write " + temp, error));
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return fail(errnoText("cannot replace " + file.string(), error));
  }
  syncFolder(folder);
  return ok();
}

}  // namespace glintkey
