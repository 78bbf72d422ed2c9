#include "core/async/off_thread.h"

#include "core/async/wait_task.h"

#include <gtest/gtest.h>

#include <stdexcept>

// Work that ends at once races its own awaiting: many such runs in a row must all come back.
TEST(OffThread, WorkThatEndsAtOnceIsNeverMissed) {
  int sum = 0;
  for (int i = 0; i < 3000; ++i) sum += kelvra::waitTask(kelvra::runOffThread([i] { return i % 7; }));
  int expected = 0;
  for (int i = 0; i < 3000; ++i) expected += i % 7;
  EXPECT_EQ(sum, expected);
}

TEST(OffThread, AFailureReachesTheAwaiter) {
  EXPECT_THROW(kelvra::waitTask(kelvra::runOffThread([]() -> int { throw std::runtime_error("no"); })),
               std::runtime_error);
}
