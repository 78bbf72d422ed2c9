/*
 * Checks how Settings::fromCommandLine reads an argument vector and an environment map, how
 * parseOrphanSeconds reads a number, and how run and log behave. The positional arguments are the
 * socket path, the bin folder and the work folder; the core log and the pid file follow the work
 * folder only when a third argument is given. Each test passes the environment as an explicit map,
 * so nothing from the real process environment enters.
 */
#include <gtest/gtest.h>

#include "helper_harness.h"
#include "settings.h"

namespace kelvra::helper {
namespace {

// "--version" counts only as argv[1]; in second place it is read as the bin folder, and the match
// is case-sensitive.
TEST(HelperSettings, VersionIsOnlyRecognisedAsFirstArgument) {
  EXPECT_TRUE(Settings::fromCommandLine({"helper", "--version"}, {}).versionRequested);
  const auto second = Settings::fromCommandLine({"helper", "/tmp/s.sock", "--version"}, {});
  EXPECT_FALSE(second.versionRequested);
  EXPECT_EQ(second.binDir, "--version");
  EXPECT_FALSE(Settings::fromCommandLine({"helper", "--Version"}, {}).versionRequested);
}

TEST(HelperSettings, DefaultsAndPositionalArguments) {
  const auto none = Settings::fromCommandLine({"helper"}, {});
  EXPECT_EQ(none.socketPath, "/var/run/de.ruvivizuz.helper.sock");
  EXPECT_EQ(none.binDir, "/Library/PrivilegedHelperTools/de.ruvivizuz");
  EXPECT_EQ(none.workDir, "/Library/Application Support/KelvraVPN");
  EXPECT_EQ(none.logPath, "/var/log/de.ruvivizuz.core.log");
  EXPECT_EQ(none.pidPath, "/Library/Application Support/KelvraVPN/core.pid");
  EXPECT_EQ(none.pfctlPath, "/sbin/pfctl");
  // 90 is also the value parseOrphanSeconds falls back to.
  EXPECT_EQ(none.orphanSeconds, 90u);
  // pfctl arguments that flush the rules of the named anchor.
  EXPECT_EQ(none.anchorFlush, (std::vector<std::string>{"-a", "com.apple/kelvravpn", "-F", "rules"}));

  // Two arguments keep the default work folder and the default core log.
  const auto two = Settings::fromCommandLine({"helper", "/tmp/a.sock", "/opt/bin"}, {});
  EXPECT_EQ(two.logPath, "/var/log/de.ruvivizuz.core.log");

  // With a work folder given, log and pid move into it; the fourth argument is ignored by every
  // field checked here.
  const auto four =
      Settings::fromCommandLine({"helper", "/tmp/a.sock", "/opt/bin", "/var/lib/k", "extra"}, {});
  EXPECT_EQ(four.socketPath, "/tmp/a.sock");
  EXPECT_EQ(four.binDir, "/opt/bin");
  EXPECT_EQ(four.workDir, "/var/lib/k");
  EXPECT_EQ(four.logPath, "/var/lib/k/core.log");
  EXPECT_EQ(four.pidPath, "/var/lib/k/core.pid");
}

TEST(HelperSettings, OrphanSecondsParsing) {
  // Only digits, with an optional leading "+" and leading zeros allowed, within the uint32 range
  // are accepted; empty text, surrounding spaces, a minus sign, a lone "+" or a value from
  // 4294967296 upward all fall back to 90, while "0" is kept as zero.
  const std::vector<std::pair<std::optional<std::string>, uint32_t>> cases = {{std::nullopt, 90},
                                                                              {"", 90},
                                                                              {"abc", 90},
                                                                              {"12a", 90},
                                                                              {"-5", 90},
                                                                              {"+", 90},
                                                                              {"4294967296", 90},
                                                                              {"99999999999", 90},
                                                                              {" 5", 90},
                                                                              {"0", 0},
                                                                              {"+7", 7},
                                                                              {"007", 7},
                                                                              {"4294967295", 4294967295u}};
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(parseOrphanSeconds(text), expected) << (text ? *text : "<missing>");
  }
  // The orphan-seconds environment variable goes through the same parser, so "+3" gives 3.
  EXPECT_EQ(Settings::fromCommandLine({"h"}, {{"VPNKELVRA_KS_ORPHAN_SECONDS", "+3"}}).orphanSeconds, 3u);
}

TEST(HelperSettings, PfctlPathFromEnvironmentEvenWhenEmpty) {
  EXPECT_EQ(Settings::fromCommandLine({"h"}, {{"VPNKELVRA_PFCTL", "/x/pfctl"}}).pfctlPath, "/x/pfctl");
  // An empty value still replaces the default path and is not treated as absent.
  EXPECT_EQ(Settings::fromCommandLine({"h"}, {{"VPNKELVRA_PFCTL", ""}}).pfctlPath, "");
}

TEST(HelperRun, CapturesBothStreamsAndTheStatus) {
  // Standard output and standard error are merged into one string in the order written, and the
  // exit status is returned next to it.
  const auto [code, output] = run("/bin/sh", {"-c", "echo out; echo err >&2; exit 3"});
  EXPECT_EQ(code, 3);
  EXPECT_EQ(output, "out\nerr\n");
}

TEST(HelperRun, StartFailureIsMinusOneWithTheSystemText) {
  // When the program cannot be started, the code is -1 and the text is the system's error message.
  EXPECT_EQ(run("/nonexistent/tool", {}), std::make_pair(-1, std::string("No such file or directory")));
  // An empty path (VPNKELVRA_PFCTL set to nothing) fails to start rather than falling back.
  EXPECT_EQ(run("", {"-s", "info"}).first, -1);
}

TEST(HelperRun, InvalidUtf8OutputBecomesEmpty) {
  // A single byte that is not valid UTF-8 discards the whole output, while the exit status is
  // still reported.
  const auto [code, output] = run("/bin/sh", {"-c", "printf 'ok\\377'"});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(output, "");
}

TEST(HelperLog, OneLineWithThePrefix) {
  test::LogCapture capture;
  log("hello");
  // The capture holds exactly one line per call.
  EXPECT_EQ(capture.lines(), std::vector<std::string>{"hello"});
}

}  // namespace
}  // namespace kelvra::helper
