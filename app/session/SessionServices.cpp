/*
 * Runs each background job on a thread of its own and answers the two questions of the trigger
 * gate. A job's end is signalled by a flag, which the next start() reads to join and drop finished
 * threads.
 */
#include "app/session/SessionServices.h"

#include <thread>
#include <utility>

namespace glintkey {

ThreadJobs::~ThreadJobs() {
  // No stop is requested here: the wait lasts until the slowest job returns.
  for (Running& job : running_) job.thread.join();
}

void ThreadJobs::start(std::function<void(std::stop_token)> work, std::stop_token stop) {
  // Threads of jobs that have ended are collected here, so the list stays as
  // short as the jobs still running.
  std::erase_if(running_, [](Running& job) {
    if (!job.finished->load()) return false;
    job.thread.join();
    return true;
  });
  // Shared, because the thread sets the flag while the list entry, which may move as the vector
  // grows, reads it.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([work = std::move(work), stop = std::move(stop), finished] {
    work(stop);
    finished->store(true);
  });
  running_.push_back(Running{std::move(thread), std::move(finished)});
}

AccessibilityGate::AccessibilityGate(Accessibility& accessibility,
                                     std::function<bool()> keyboardHeldElsewhere)
    : accessibility_(accessibility), keyboardHeldElsewhere_(std::move(keyboardHeldElsewhere)) {}

bool AccessibilityGate::isProcessTrusted() { return accessibility_.isProcessTrusted(); }

bool AccessibilityGate::isSecureInputActive() { return keyboardHeldElsewhere_ && keyboardHeldElsewhere_(); }

}  // namespace glintkey
