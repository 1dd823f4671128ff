#include <gtest/gtest.h>

#include "platform/canberra/CanberraBell.h"

namespace glintkey {
namespace {

class CountingBell final : public Bell {
 public:
  int rings = 0;
  void beep() override { ++rings; }
};

// Whether this machine can play the theme's bell or not (a headless one has
// no sound device), no beep is ever lost: the fallback rings exactly when
// the theme did not play.
TEST(CanberraBell, EveryBeepPlaysTheThemeOrRingsTheFallback) {
  CountingBell fallback;
  CanberraBell bell(fallback);
  int themed = 0;
  for (int i = 0; i < 3; ++i) {
    bell.beep();
    if (bell.lastBeepWasThemed()) ++themed;
    EXPECT_EQ(themed + fallback.rings, i + 1) << "beep " << i;
  }
}

}  // namespace
}  // namespace glintkey
