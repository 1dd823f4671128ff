/*
 * Checks the void form of Result and the GLINTKEY_TRY macro, which returns a failed step's error
 * from the calling function. Steps logs the steps that ran, so the tests see what was skipped as
 * well as which error came out.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/Result.h"

namespace glintkey {
namespace {

TEST(Result, VoidCaseHoldsSuccessOrTheError) {
  const Result<void, std::string> done = ok();
  const Result<void, std::string> refused = fail(std::string("disk full"));
  EXPECT_TRUE(done.hasValue());
  EXPECT_TRUE(static_cast<bool>(done));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "disk full");
  using Outcome = Result<void, std::string>;
  EXPECT_TRUE(done == Outcome(ok()));
  EXPECT_FALSE(done == refused);
  // Two failures are equal only when their errors are equal, so "disk full" and "other" differ.
  EXPECT_FALSE(refused == Outcome(fail(std::string("other"))));
  EXPECT_TRUE(refused == Outcome(fail(std::string("disk full"))));
}

// Steps that record that they ran and fail when told to.
struct Steps {
  std::vector<std::string> ran;
  Result<void, std::string> step(const std::string& name, bool fails) {
    // Logged before the failure is decided, so a failing step appears in ran too: when the second
    // fails, both names are expected.
    ran.push_back(name);
    if (fails) return fail(name + " failed");
    return ok();
  }
  Result<int, std::string> count(bool firstFails, bool secondFails) {
    GLINTKEY_TRY(step("first", firstFails));
    GLINTKEY_TRY(step("second", secondFails));
    return static_cast<int>(ran.size());
  }
  Result<void, std::string> both(bool firstFails, bool secondFails) {
    // Takes a Result<int> inside a function that returns Result<void>: the value is dropped on
    // success and the error passes through on failure.
    GLINTKEY_TRY(count(firstFails, secondFails));
    return ok();
  }
};

TEST(Result, TryReturnsTheFirstFailureAndSkipsTheRest) {
  struct Case {
    std::string_view name;
    bool firstFails;
    bool secondFails;
    std::vector<std::string> ran;
    std::string error;  // empty: success
  };
  const Case cases[] = {
      {.name = "all succeed", .ran = {"first", "second"}},
      {.name = "first fails", .firstFails = true, .ran = {"first"}, .error = "first failed"},
      {.name = "second fails", .secondFails = true, .ran = {"first", "second"}, .error = "second failed"},
      {.name = "both fail",
       .firstFails = true,
       .secondFails = true,
       .ran = {"first"},
       .error = "first failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each run gets its own Steps, because ran only grows; a shared one would hold the names of
    // both runs and count would return 4 instead of 2.
    Steps valued;
    const Result<int, std::string> counted = valued.count(c.firstFails, c.secondFails);
    EXPECT_EQ(valued.ran, c.ran);
    Steps voided;
    const Result<void, std::string> done = voided.both(c.firstFails, c.secondFails);
    EXPECT_EQ(voided.ran, c.ran);
    if (c.error.empty()) {
      ASSERT_TRUE(counted);
      EXPECT_EQ(*counted, 2);
      EXPECT_TRUE(done);
    } else {
      ASSERT_FALSE(counted);
      EXPECT_EQ(counted.error(), c.error);
      ASSERT_FALSE(done);
      EXPECT_EQ(done.error(), c.error);
    }
  }
}

}  // namespace
}  // namespace glintkey
