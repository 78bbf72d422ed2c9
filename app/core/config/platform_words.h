#pragma once

#include <QString>

// The operating systems the client knows words for.
enum class PlatformOs {
  linuxDesktop,  // a freedesktop session on Linux: systemd, polkit, Ctrl shortcuts
  macos,         // launchd, the administrator prompt of macOS, Command shortcuts
};

// Every text of the interface that names the operating system or one of its conventions comes
// from here: the version line and the console's first line, the shortcut hints, where the
// helper lives and who asks for the administrator password, where the user turns another VPN
// off. One row per system; `current()` is the row of the system this build runs on.
struct PlatformWords {
  PlatformOs os;
  const char* name;              // lower case, as the version line shows it: "linux", "macos"
  const char* shortcutModifier;  // the key named in shortcut hints: "Ctrl", "⌘"
  const char* shortcutJoiner;    // between the modifier and the key: "+" or nothing
  const char* helperHome;        // the folder the installed helper lives in
  const char* coreLogPath;       // the helper's log of the core
  // Who asks for the administrator password, as the subject of a sentence.
  const char* passwordAskerRu;
  const char* passwordAskerEn;
  // The computer as the helper text names it ("весь трафик Mac" / "all Mac traffic").
  const char* machineRu;
  const char* machineEn;
  // Where the user switches another VPN off, in the prepositional case / with its article.
  const char* vpnSettingsPlaceRu;
  const char* vpnSettingsPlaceEn;

  // "Ctrl+3" or "⌘3".
  QString shortcutHint(int key) const;
  // "v0.3.0 · linux"
  QString versionLine() const;
  // "kelvra vpn 0.3.0 · linux"
  QString consoleFirstLine() const;
  // The helper dialog's body (in the current language): the helper is missing, or the
  // application ships a newer one than the installed `version`.
  QString helperInstallBody() const;
  QString helperUpdateBody(const QString& version, const QString& bundledVersion) const;
  // The other-VPN dialog's body and the notice when that VPN keeps coming back.
  QString otherVpnBody(const QString& names, const QString& defaultInterface) const;
  QString otherVpnKeepsReconnecting(const QString& names) const;
  // The notice when the network settings cannot be opened (no settings program installed).
  QString noNetworkSettings() const;
  // The settings' "remove the system helper?" confirmation, and the FAQ's answer on routing.
  QString removeHelperMessage() const;
  QString routingAnswer() const;

  static const PlatformWords& of(PlatformOs os);
  static const PlatformWords& current();
};
