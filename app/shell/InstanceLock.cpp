#include "app/shell/InstanceLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>
#include <utility>

#include "app/shell/AutomationClient.h"
#include "automation/AutomationJson.h"

namespace glintkey {

std::optional<std::string> InstanceLock::standardPath() {
  auto path = AutomationClient::socketPath();
  if (!path) return std::nullopt;
  constexpr std::string_view suffix = ".socket";
  if (path->ends_with(suffix)) path->resize(path->size() - suffix.size());
  return *path + ".lock";
}

InstanceLock::Outcome InstanceLock::acquire(const std::string& path) {
  // Not through a link: the file must be ours, in our own folder.
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, S_IRUSR | S_IWUSR);
  if (fd < 0) return Failed{"cannot open " + path + ": " + std::strerror(errno)};
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::getuid()) {
    ::close(fd);
    return Failed{path + " is not a file of this user's"};
  }
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    if (error == EINTR) continue;
    ::close(fd);
    if (error == EWOULDBLOCK) return HeldElsewhere{};
    return Failed{"cannot lock " + path + ": " + std::strerror(error)};
  }
  return InstanceLock(fd);
}

InstanceLock::InstanceLock(InstanceLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

InstanceLock& InstanceLock::operator=(InstanceLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

InstanceLock::~InstanceLock() {
  // Closing the only descriptor of the file lets go of the lock.
  if (fd_ >= 0) ::close(fd_);
}

std::variant<SingleInstance::Run, SingleInstance::End> SingleInstance::claim() {
  const auto lockPath = InstanceLock::standardPath();
  const auto socketPath = AutomationClient::socketPath();
  const auto request = encode(AutomationRequest{"reopen", AutomationCommand::openWindow(), ""});
  if (!lockPath || !socketPath || !request) return Run{};
  const auto deadline = std::chrono::steady_clock::now() + handOverPatience;
  for (;;) {
    auto outcome = InstanceLock::acquire(*lockPath);
    if (auto* lock = std::get_if<InstanceLock>(&outcome)) return Run{std::move(*lock)};
    if (const auto* failed = std::get_if<InstanceLock::Failed>(&outcome)) {
      // Without the lock the rule cannot be kept: ending is better than two
      // programs fighting over the keyboard.
      std::fprintf(stderr, "glintkey: %s\n", failed->reason.c_str());
      return End{1};
    }
    // Held: the running program gets the request, even if it is busy.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    if (AutomationClient::exchange(*socketPath, *request, left)) {
      std::fputs("glintkey: already running on this display; its settings window is brought forward\n", stderr);
      return End{0};
    }
    // Not listening yet (still starting) or just gone: ask again shortly,
    // taking the lock if it has been let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fputs("glintkey: already running on this display, but it does not answer\n", stderr);
  return End{1};
}

}  // namespace glintkey
