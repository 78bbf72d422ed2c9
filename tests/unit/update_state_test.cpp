#include "core/api/update_state.h"

#include <QCoro/QCoroTask>

#include <gtest/gtest.h>

TEST(UpdateState, ChecksChangeNothingAndNothingInstalls) {
  UpdateState state;
  int notified = 0;
  state.addListener([&] { ++notified; });
  // The shell checks after the first frame and on every return to the foreground.
  for (int i = 0; i < 5; ++i) QCoro::waitFor(state.check());
  EXPECT_EQ(notified, 0);
  EXPECT_FALSE(state.info().has_value());
  EXPECT_FALSE(state.canInstallHere());
  EXPECT_FALSE(QCoro::waitFor(state.install()));
  UpdateInstaller* installer = state.installer();
  EXPECT_EQ(state.installer(), installer);
  EXPECT_FALSE(installer->busy());
}
