#include "platform/canberra/CanberraBell.h"

#include <canberra.h>

#include <string>

namespace glintkey {

CanberraBell::CanberraBell(Bell& fallback) : fallback_(fallback) {}

CanberraBell::~CanberraBell() {
  if (context_ != nullptr) ca_context_destroy(context_);
}

void CanberraBell::beep() {
  lastBeepWasThemed_ = false;
  const auto now = std::chrono::steady_clock::now();
  if (failedAt_ && now - *failedAt_ < retryAfter) {
    fallback_.beep();
    return;
  }
  // The context is made on the first beep: a program that never beeps never
  // loads a sound backend.
  if (context_ == nullptr && !unavailable_) {
    if (ca_context_create(&context_) != CA_SUCCESS) {
      context_ = nullptr;
      unavailable_ = true;
    } else {
      ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, "Glintkey", CA_PROP_APPLICATION_ID,
                              "com.orvello.Glintkey", nullptr);
    }
  }
  if (context_ != nullptr) {
    const std::string event(eventID);
    // Playing starts here and goes on in the backend's own thread; a failure
    // to find the theme's sound or to open a device is reported at once.
    const int played = ca_context_play(context_, 0, CA_PROP_EVENT_ID, event.c_str(),
                                       CA_PROP_EVENT_DESCRIPTION, "Nothing to do for that key", nullptr);
    lastBeepWasThemed_ = played == CA_SUCCESS;
  }
  if (lastBeepWasThemed_) {
    failedAt_.reset();
    return;
  }
  failedAt_ = now;
  fallback_.beep();
}

}  // namespace glintkey
