#pragma once

#include <QString>

// What the servers and keys screens ask of the desktop: the clipboard and the system's handler
// for outside addresses. The window gives the real ones; tests give a recording one.
class DesktopActions {
 public:
  virtual ~DesktopActions() = default;
  // Puts plain text on the system clipboard; true when it is there.
  virtual bool setClipboardText(const QString& text) = 0;
  // The clipboard's plain text (empty when it holds none).
  virtual QString clipboardText() const = 0;
  // Opens an address in the user's browser (or the system's handler for it).
  virtual void openUrl(const QString& url) = 0;
};
