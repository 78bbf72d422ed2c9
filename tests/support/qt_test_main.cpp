// Test entry for client-logic tests: a Qt event loop for the asynchronous code under test.
#include <QCoreApplication>
#include <QStandardPaths>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  // Keep tests away from the developer's own settings and credentials.
  QStandardPaths::setTestModeEnabled(true);
  QCoreApplication app(argc, argv);
  QCoreApplication::setOrganizationName(QStringLiteral("KelvraTest"));
  QCoreApplication::setApplicationName(QStringLiteral("KelvraVPNTest"));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
