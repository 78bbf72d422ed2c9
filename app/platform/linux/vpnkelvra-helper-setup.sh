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

remove_files() {
  rm -f "$UNITDIR/$UNIT_NAME" "$LIBDIR/vpnkelvra-helper" "$LIBDIR/sing-box"
  rmdir "$LIBDIR" 2>/dev/null || true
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
  # The helper is a systemd service: where systemd is not the service manager (a container, a
  # machine booted with another init) nothing would start it, so nothing is put in place.
  if [ -z "${KELVRA_SYSTEMCTL:-}" ] && [ ! -d /run/systemd/system ]; then
    fail "systemd is not running on this machine; the helper needs it to run as a service"
  fi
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
  # A helper that systemd does not take is no use half in place: take it all out again.
  if ! out=$("$SYSTEMCTL" daemon-reload 2>&1 && "$SYSTEMCTL" enable --now "$UNIT_NAME" 2>&1); then
    "$SYSTEMCTL" disable "$UNIT_NAME" >/dev/null 2>&1 || true
    remove_files
    "$SYSTEMCTL" daemon-reload >/dev/null 2>&1 || true
    fail "systemctl could not start $UNIT_NAME ($(printf '%s\n' "$out" | tail -n 1)); nothing was left installed"
  fi
  ;;
uninstall)
  "$SYSTEMCTL" disable --now "$UNIT_NAME" >/dev/null 2>&1 || true
  remove_files
  "$SYSTEMCTL" daemon-reload >/dev/null 2>&1 || true
  ;;
*)
  fail "usage: install HELPER UNIT [SING_BOX] | uninstall"
  ;;
esac
