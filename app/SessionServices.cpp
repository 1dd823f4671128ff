#include "app/SessionServices.h"

#include <thread>
#include <utility>

namespace glintkey {

void ThreadJobs::start(std::function<void(std::stop_token)> work, std::stop_token stop) {
  // Detached: a session never waits for a job, and a job holds nothing of the
  // controller but a weak reference.
  std::thread([work = std::move(work), stop = std::move(stop)] { work(stop); }).detach();
}

AccessibilityGate::AccessibilityGate(Accessibility& accessibility,
                                     std::function<bool()> keyboardHeldElsewhere)
    : accessibility_(accessibility), keyboardHeldElsewhere_(std::move(keyboardHeldElsewhere)) {}

bool AccessibilityGate::isProcessTrusted() { return accessibility_.isProcessTrusted(); }

bool AccessibilityGate::isSecureInputActive() { return keyboardHeldElsewhere_ && keyboardHeldElsewhere_(); }

}  // namespace glintkey
