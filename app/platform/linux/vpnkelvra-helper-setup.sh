#!/bin/sh
# Installs or removes the Kelvra VPN helper. Runs as root: the application starts it through
# pkexec (which clears the environment), kelvractl directly when it already is root.
#
#   vpnkelvra-helper-setup.sh install HELPER UNIT [SING_BOX]
#   vpnkelvra-helper-setup.sh uninstall
#
# KELVRA_HELPER_ROOT (install below another root) and KELVRA_SYSTEMCTL (another systemctl)
# exist for tests run as root; pkexec never passes them on.
set -eu

ROOT=${KELVRA_HELPER_ROOT:-}
SYSTEMCTL=${KELVRA_SYSTEMCTL:-systemctl}
LIBDIR="$ROOT/usr/lib/kelvra-vpn"
UNITDIR="$ROOT/etc/systemd/system"
UNIT_NAME=vpnkelvra-helper.service

fail() {
  echo "vpnkelvra-helper-setup: $*" >&2
  exit 2
}

case "${1:-}" in
install)
  [ $# -ge 3 ] || fail "usage: install HELPER UNIT [SING_BOX]"
  helper=$2
  unit=$3
  singbox=${4:-}
  [ -f "$helper" ] || fail "no helper at $helper"
  [ -f "$unit" ] || fail "no unit file at $unit"
  [ -z "$singbox" ] || [ -f "$singbox" ] || fail "no sing-box at $singbox"
  # A running helper keeps its binary busy; stop it before replacing it.
  "$SYSTEMCTL" stop "$UNIT_NAME" >/dev/null 2>&1 || true
  install -d -m 0755 "$LIBDIR" "$UNITDIR"
  install -m 0755 "$helper" "$LIBDIR/vpnkelvra-helper.new"
  mv -f "$LIBDIR/vpnkelvra-helper.new" "$LIBDIR/vpnkelvra-helper"
  if [ -n "$singbox" ]; then
    install -m 0755 "$singbox" "$LIBDIR/sing-box.new"
    mv -f "$LIBDIR/sing-box.new" "$LIBDIR/sing-box"
  fi
  install -m 0644 "$unit" "$UNITDIR/$UNIT_NAME"
  "$SYSTEMCTL" daemon-reload
  "$SYSTEMCTL" enable --now "$UNIT_NAME"
  ;;
uninstall)
  "$SYSTEMCTL" disable --now "$UNIT_NAME" >/dev/null 2>&1 || true
  rm -f "$UNITDIR/$UNIT_NAME" "$LIBDIR/vpnkelvra-helper" "$LIBDIR/sing-box"
  rmdir "$LIBDIR" 2>/dev/null || true
  "$SYSTEMCTL" daemon-reload >/dev/null 2>&1 || true
  ;;
*)
  fail "usage: install HELPER UNIT [SING_BOX] | uninstall"
  ;;
esac
