#pragma once

#include "features/servers/desktop_actions.h"

#include <QString>
#include <QStringList>

namespace testsupport {
// The desktop as the screens' models see it, recording instead of acting: the clipboard is a
// string and opened addresses are listed.
class RecordingDesktop : public DesktopActions {
 public:
  QString clipboard;
  QStringList opened;
  bool setClipboardText(const QString& text) override {
    clipboard = text;
    return true;
  }
  QString clipboardText() const override { return clipboard; }
  void openUrl(const QString& url) override { opened << url; }
};
}  // namespace testsupport
