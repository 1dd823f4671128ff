#pragma once

#include <string>
#include <vector>

#include "platform/DesktopQueries.h"

namespace glintkey {

/// An in-memory desktop: answers with the values set on it and records which
/// queries were asked, in order.
class FakeDesktop final : public DesktopQueries {
 public:
  std::vector<WindowDescription> windows;
  std::vector<Display> screens;
  RunningAppFacts apps;
  std::vector<ClientWindow> clients;
  PID self{1};

  /// "windowList", "displays", "runningApps", "clientWindows <pid>".
  std::vector<std::string> asked;

  std::vector<WindowDescription> windowList() override {
    asked.emplace_back("windowList");
    return windows;
  }
  std::vector<Display> displays() override {
    asked.emplace_back("displays");
    return screens;
  }
  RunningAppFacts runningApps() override {
    asked.emplace_back("runningApps");
    return apps;
  }
  std::vector<ClientWindow> clientWindows(PID pid) override {
    asked.push_back("clientWindows " + std::to_string(pid.raw()));
    std::vector<ClientWindow> owned;
    for (const auto& c : clients) {
      if (c.pid == pid) owned.push_back(c);
    }
    return owned;
  }
  PID selfPID() const override { return self; }
};

}  // namespace glintkey
