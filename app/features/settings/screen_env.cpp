/*
 * Holds the process-wide environment as a function-local static, created empty on first use.
 */
#include "screen_env.h"

ScreenEnv& ScreenEnv::current() {
  static ScreenEnv env;
  return env;
}
