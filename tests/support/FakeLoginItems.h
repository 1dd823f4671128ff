#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/Result.h"
#include "platform/LoginItems.h"

namespace glintkey {

/// In-memory login items: a settable status, optional failures, and every
/// call recorded in order ("register", "unregister", "open settings").
class FakeLoginItems final : public LoginItems {
 public:
  LoginItemStatus current = LoginItemStatus::notRegistered;
  /// What `registerItem` / `unregisterItem` fail with; none succeeds.
  std::optional<std::string> registerError;
  std::optional<std::string> unregisterError;
  /// The status a successful registration leads to.
  LoginItemStatus afterRegister = LoginItemStatus::enabled;
  std::vector<std::string> calls;

  LoginItemStatus status() const override { return current; }
  Result<void, std::string> registerItem() override {
    calls.push_back("register");
    if (registerError) return fail(*registerError);
    current = afterRegister;
    return ok();
  }
  Result<void, std::string> unregisterItem() override {
    calls.push_back("unregister");
    if (unregisterError) return fail(*unregisterError);
    current = LoginItemStatus::notRegistered;
    return ok();
  }
  void openSystemSettingsLoginItems() override { calls.push_back("open settings"); }
};

}  // namespace glintkey
