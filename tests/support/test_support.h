#pragma once

#include <QByteArray>
#include <QString>
#include <QTemporaryDir>

#include <functional>

namespace testsupport {
// Path of a built program in the build tree (e.g. "app/kelvra-vpn").
QString builtProgram(const QString& relative);
// Path of a file under tests/.
QString testsPath(const QString& relative);
// Runs the event loop until pred() holds or timeoutMs passes; returns pred().
bool waitUntil(const std::function<bool()>& pred, int timeoutMs = 5000);
}  // namespace testsupport
