#include "platform/xdg/ConfigFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace glintkey {

namespace {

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

std::optional<std::string> writeFileAtomically(const std::filesystem::path& file, std::string_view text) {
  const auto folder = file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return "cannot create " + folder.string() + ": " + ec.message();

  std::string temp = (folder / ("." + file.filename().string() + ".XXXXXX")).string();
  const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) return errnoText("cannot create a temporary file in " + folder.string(), errno);
  if (!writeAll(fd, text) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    ::unlink(temp.c_str());
    return errnoText("cannot write " + temp, error);
  }
  if (::close(fd) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return errnoText("cannot write " + temp, error);
  }
  if (::rename(temp.c_str(), file.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    return errnoText("cannot replace " + file.string(), error);
  }
  syncFolder(folder);
  return std::nullopt;
}

}  // namespace glintkey
