#!/bin/sh
# Stand-in for gsettings (get/set of the proxy schemas only), for the system proxy tests.
# Values are kept as files in $FAKE_GSETTINGS_DIR, in GVariant text form as gsettings prints
# them; every "set" is also appended to $FAKE_GSETTINGS_DIR/log. Never installed.
set -eu
dir=${FAKE_GSETTINGS_DIR:?FAKE_GSETTINGS_DIR is not set}
[ -f "$dir/fail" ] && { echo "fake gsettings: scripted failure" >&2; exit 1; }
case "${2:-}" in
org.gnome.system.proxy | org.gnome.system.proxy.http | org.gnome.system.proxy.https | org.gnome.system.proxy.socks) ;;
*) echo "No such schema “${2:-}”" >&2; exit 1 ;;
esac
file="$dir/$2.$3"
case "$1" in
get)
  if [ -f "$file" ]; then cat "$file"; exit 0; fi
  case "$3" in
  mode) echo "'none'" ;;
  host) echo "''" ;;
  port) echo "0" ;;
  *) echo "No such key “$3”" >&2; exit 1 ;;
  esac
  ;;
set)
  printf '%s\n' "$4" > "$file"
  printf '%s %s %s\n' "$2" "$3" "$4" >> "$dir/log"
  ;;
*) echo "fake gsettings: only get and set" >&2; exit 1 ;;
esac
