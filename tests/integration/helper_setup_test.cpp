// Installing and removing the helper: the shipped setup script run through a stand-in pkexec
// into a scratch root with a stand-in systemctl, then the status a real helper reports.
#include "platform/linux/helper_setup.h"
#include "core/async/wait_task.h"
#include "support/host_fixtures.h"
#include "support/test_support.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

using testsupport::builtProgram;

namespace {
QString script(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
  const QString path = dir.filePath(name);
  QFile f(path);
  f.open(QIODevice::WriteOnly);
  f.write("#!/bin/sh\n" + body + "\n");
  f.close();
  // Owner-only read, write and execute lets the tests run the script; writing the same name again
  // replaces it.
  f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  return path;
}

class HelperSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("KELVRA_HELPER_ROOT", _tmp.filePath("root").toUtf8());
    qputenv("KELVRA_SYSTEMCTL", script(_tmp, "systemctl", "echo \"$@\" >> \"$0.log\"").toUtf8());
    qputenv("KELVRA_HELPER_BUNDLE", builtProgram("helper/vpnkelvra-helper").toUtf8());
    // Nothing listens on this socket path, so status finds no running helper unless a test points
    // it elsewhere.
    qputenv("KELVRA_HELPER_SOCKET", _tmp.filePath("none.sock").toUtf8());
    qputenv("KELVRA_SINGBOX", builtProgram("tests/fakes/bin/sing-box").toUtf8());
  }
  void TearDown() override {
    for (const char* name : {"KELVRA_HELPER_ROOT", "KELVRA_SYSTEMCTL", "KELVRA_HELPER_BUNDLE",
                             "KELVRA_HELPER_SOCKET", "KELVRA_PKEXEC", "KELVRA_SINGBOX"})
      qunsetenv(name);
  }

  HostError failure(QCoro::Task<HelperStatus> task) {
    try {
      kelvra::waitTask(std::move(task));
    } catch (const HostError& e) {
      return e;
    }
    // A task that completes yields a placeholder error with code "none", so the caller's code
    // check fails instead of passing unnoticed.
    return HostError("none", "did not fail");
  }

  QTemporaryDir _tmp;
};
}  // namespace

TEST_F(HelperSetupTest, InstallPutsHelperCoreAndUnitInPlaceAndUninstallRemovesThem) {
  // pkexec that lets the administrator through.
  qputenv("KELVRA_PKEXEC", script(_tmp, "pkexec", "exec \"$@\"").toUtf8());
  // The stand-in systemctl starts nothing; a helper of our own plays the started service
  // (the helper lets only root in).
  testsupport::HelperProcess helper;
  // Without root the helper is not started, so the installed helper is reported unreachable with
  // an empty version, while the bundled version is still "3".
  const bool root = ::geteuid() == 0;
  if (root) {
    ASSERT_TRUE(helper.start());
    qputenv("KELVRA_HELPER_SOCKET", helper.socketPath().toUtf8());
  }
  HelperSetup setup;
  EXPECT_FALSE(kelvra::waitTask(setup.status()).installed);

  const HelperStatus s = kelvra::waitTask(setup.install());
  EXPECT_TRUE(s.installed);
  EXPECT_EQ(s.reachable, root);
  EXPECT_EQ(s.version, root ? "3" : "");
  EXPECT_EQ(s.bundledVersion, "3");
  const QString lib = _tmp.filePath("root/usr/lib/kelvra-vpn/");
  EXPECT_TRUE(QFileInfo(lib + "vpnkelvra-helper").isExecutable());
  EXPECT_TRUE(QFileInfo(lib + "sing-box").isExecutable());
  EXPECT_EQ(setup.installedBinary(), lib + "vpnkelvra-helper");
  QFile log(_tmp.filePath("systemctl.log"));
  ASSERT_TRUE(log.open(QIODevice::ReadOnly));
  // The unit is enabled and started in a single systemctl call.
  EXPECT_TRUE(log.readAll().contains("enable --now vpnkelvra-helper.service"));

  // The unit's ExecStart names the socket the client uses when nothing overrides it.
  qunsetenv("KELVRA_HELPER_SOCKET");
  EXPECT_EQ(setup.socketPath(), "/run/vpnkelvra/helper.sock");

  kelvra::waitTask(setup.uninstall());
  EXPECT_FALSE(QFile::exists(setup.unitPath()));
  EXPECT_FALSE(QFile::exists(lib + "vpnkelvra-helper"));
  EXPECT_FALSE(kelvra::waitTask(setup.status()).installed);
}

TEST_F(HelperSetupTest, PkexecOutcomesBecomeTheirFailures) {
  HelperSetup setup;
  struct Case {
    QByteArray pkexec;  // empty: no pkexec at all
    const char* code;
    const char* message;
  };
  // A path to no file stands for a missing pkexec. Exit codes 126 and 127, and a plain failure's
  // stderr, each map to their own message.
  const Case cases[] = {
      {"", HostCode::pkexecMissing, "pkexec"},
      {"exit 126", HostCode::helperFailed, "cancelled"},
      {"exit 127", HostCode::helperFailed, "not authorised"},
      {"echo 'disk full' >&2; exit 1", HostCode::helperFailed, "disk full"},
  };
  for (const Case& c : cases) {
    qputenv("KELVRA_PKEXEC", c.pkexec.isEmpty() ? _tmp.filePath("no-pkexec").toUtf8()
                                                : script(_tmp, "pkexec", c.pkexec).toUtf8());
    const HostError e = failure(setup.install());
    EXPECT_EQ(e.code(), c.code) << c.pkexec.constData();
    EXPECT_TRUE(e.message().contains(c.message)) << e.message().toStdString();
  }
}

TEST_F(HelperSetupTest, StatusReportsARunningHelperAndItsVersion) {
  // The helper's peer check admits only root, so the test is skipped for any other user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root (the helper's peer check)";
  testsupport::HelperProcess helper;
  ASSERT_TRUE(helper.start());
  qputenv("KELVRA_HELPER_SOCKET", helper.socketPath().toUtf8());
  HelperSetup setup;
  const HelperStatus s = kelvra::waitTask(setup.status());
  EXPECT_TRUE(s.reachable);
  EXPECT_FALSE(s.running);
  EXPECT_EQ(s.version, "3");
  EXPECT_FALSE(s.outdated);
  EXPECT_FALSE(s.installed);  // not in the scratch root
}

TEST_F(HelperSetupTest, AServiceSystemdDoesNotStartLeavesNothingInstalled) {
  qputenv("KELVRA_PKEXEC", script(_tmp, "pkexec", "exec \"$@\"").toUtf8());
  // systemctl fails only for enable, with a bus error on stderr; every other call succeeds.
  qputenv(
      "KELVRA_SYSTEMCTL",
      script(_tmp, "systemctl",
             "echo \"$@\" >> \"$0.log\"\n"
             "[ \"$1\" = enable ] && { echo 'Failed to connect to bus: Host is down' >&2; exit 1; }\nexit 0")
          .toUtf8());
  HelperSetup setup;
  const HostError e = failure(setup.install());
  EXPECT_EQ(e.code(), HostCode::helperFailed);
  EXPECT_TRUE(e.message().contains("Host is down")) << e.message().toStdString();
  EXPECT_TRUE(e.message().contains("nothing was left installed")) << e.message().toStdString();
  EXPECT_FALSE(QFile::exists(setup.unitPath()));
  // The failed enable must leave neither the unit nor the library directory behind.
  EXPECT_FALSE(QFileInfo::exists(_tmp.filePath("root/usr/lib/kelvra-vpn")));
  EXPECT_FALSE(kelvra::waitTask(setup.status()).installed);
}

// The bundled helper is asked for its version once, not before every connect, and asked again
// when its file is replaced (an update of the application while it runs).
TEST_F(HelperSetupTest, BundledVersionIsAskedOnceAndAgainWhenTheFileChanges) {
  const QByteArray count = "echo x >> \"$0.runs\"\n";
  const QString bundle = script(_tmp, "bundled-helper", count + "echo 4");
  qputenv("KELVRA_HELPER_BUNDLE", bundle.toUtf8());
  const auto runs = [&] {
    QFile log(bundle + ".runs");
    return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
  };
  HelperSetup setup;
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(kelvra::waitTask(setup.status()).bundledVersion, "4") << "status " << i;
  EXPECT_EQ(runs(), 1);

  // Rewriting the file changes the bundled helper, which must then be asked once more and its
  // answer remembered again.
  script(_tmp, "bundled-helper", count + "echo 12");
  EXPECT_EQ(kelvra::waitTask(setup.status()).bundledVersion, "12");
  EXPECT_EQ(kelvra::waitTask(setup.status()).bundledVersion, "12");
  EXPECT_EQ(runs(), 2);
}
