/*
 * Checks that environment variables override build defaults: the API origin loses its trailing
 * slash, the domestic probe list is split and trimmed, and the foreign probe follows the new
 * origin.
 */
#include "core/config/build_settings.h"

#include <gtest/gtest.h>

TEST(BuildSettings, EnvironmentOverridesDefaults) {
  qputenv("KELVRA_API_ORIGIN", "http://127.0.0.1:9000/");
  qputenv("KELVRA_PROBE_DOMESTIC", "http://127.0.0.1:1/, http://127.0.0.1:2/");
  const auto s = BuildSettings::fromEnvironment(BuildSettings::defaults());
  // Unset right after reading, so other tests see the defaults.
  qunsetenv("KELVRA_API_ORIGIN");
  qunsetenv("KELVRA_PROBE_DOMESTIC");
  EXPECT_EQ(s.apiOrigin, "http://127.0.0.1:9000");
  EXPECT_EQ(s.probeDomestic, (QStringList{"http://127.0.0.1:1/", "http://127.0.0.1:2/"}));
  EXPECT_EQ(s.probeForeign.first(), "http://127.0.0.1:9000/servers");
  EXPECT_EQ(s.webOrigin, BuildSettings::defaults().webOrigin);
}
