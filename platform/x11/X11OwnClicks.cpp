#include "platform/x11/X11OwnClicks.h"

#include <chrono>
#include <deque>
#include <mutex>

namespace glintkey::X11OwnClicks {
namespace {

using Clock = std::chrono::steady_clock;
// A press that never reached the capture (it was not listening) must not hide
// a later press of the user's for long.
constexpr auto kExpiry = std::chrono::seconds(1);

std::mutex mutex;
std::deque<Clock::time_point> pending;

void dropExpired(Clock::time_point now) {
  while (!pending.empty() && now - pending.front() > kExpiry) pending.pop_front();
}

}  // namespace

void expectPress() {
  std::lock_guard lock(mutex);
  const auto now = Clock::now();
  dropExpired(now);
  pending.push_back(now);
}

bool consumePress() {
  std::lock_guard lock(mutex);
  dropExpired(Clock::now());
  if (pending.empty()) return false;
  pending.pop_front();
  return true;
}

}  // namespace glintkey::X11OwnClicks
