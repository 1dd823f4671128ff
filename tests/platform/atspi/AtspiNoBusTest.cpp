/*
 * Points the session bus address at a socket path that does not exist, then calls
 * AtspiAccessibility and checks that the failure comes back through its return values.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "platform/atspi/AtspiAccessibility.h"

namespace glintkey {
namespace {

/// A session whose bus is not there: the layer must answer every call with
/// an error value, never block or crash.
class AtspiWithoutBus : public ::testing::Test {
 protected:
  void SetUp() override {
    // The text is copied before setenv replaces the variable, since the pointer from getenv may
    // not survive that.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = address;
    setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/glintkey-test-bus", 1);
  }
  void TearDown() override {
    // An empty optional means the variable was not set at all, which differs from being set to an
    // empty string, so it is removed again.
    if (saved_) {
      setenv("DBUS_SESSION_BUS_ADDRESS", saved_->c_str(), 1);
    } else {
      unsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
  }
  std::optional<std::string> saved_;
};

TEST_F(AtspiWithoutBus, EveryCallAnswersWithAnError) {
  AtspiAccessibility ax;
  EXPECT_FALSE(ax.isProcessTrusted());
  EXPECT_FALSE(ax.connectionError().empty());
  EXPECT_TRUE(ax.applicationElement(PID(1)).isNull());

  // A well-formed handle, so the errors below stem from the bus and not from the element.
  const AXElement element{":1.7", "/org/a11y/atspi/accessible/root"};
  auto role = ax.copyAttributeValue(element, "AXRole");
  ASSERT_FALSE(role);
  EXPECT_EQ(role.error(), AXError::apiDisabled);
  const std::array<std::string_view, 2> names = {"AXRole", "AXSize"};
  const std::array<AXElement, 2> elements = {element, element};
  // The same element given twice still yields two answers, one per request.
  const auto each = ax.copyMultipleAttributeValuesOfEach(elements, names);
  ASSERT_EQ(each.size(), 2u);
  for (const auto& answer : each) {
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), AXError::apiDisabled);
  }
  EXPECT_EQ(ax.performAction(element, "AXPress"), fail(AXError::apiDisabled));
  EXPECT_EQ(ax.setAttributeValue(element, "AXManualAccessibility", true), fail(AXError::apiDisabled));
  auto number = ax.windowNumber(element);
  ASSERT_FALSE(number);
  EXPECT_EQ(number.error(), AXError::apiDisabled);
}

}  // namespace
}  // namespace glintkey
