#!/usr/bin/env bash
# Installs what is missing, builds a release and starts Kelvra VPN. Arguments go to the app.
# On a machine without a display the app runs under a virtual X display and a screenshot of
# its window is saved under ./screenshots/.
set -euo pipefail
cd "$(dirname "$0")"

bash tools/deps.sh
BUILD_DIR=build-release BUILD_TYPE=Release bash tools/build.sh -DKELVRA_BUILD_TESTS=OFF
APP=build-release/app/kelvra-vpn

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  exec "$APP" "$@"
fi

echo "No display found: starting Kelvra VPN under a virtual X display."
mkdir -p screenshots
shot="$PWD/screenshots/kelvra-vpn-$(date +%Y%m%d-%H%M%S).png"
sock=$(mktemp -u /tmp/kelvra-driver.XXXXXX)
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kelvra-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"

xvfb-run -a -s "-screen 0 1280x800x24" "$APP" --driver "$sock" "$@" &
app_pid=$!
trap 'kill $app_pid 2>/dev/null || true' EXIT

# Wait for the driver socket, let the first frames settle, then take the screenshot.
for _ in $(seq 1 100); do [ -S "$sock" ] && break; sleep 0.1; done
if [ ! -S "$sock" ]; then
  echo "The application did not start; see the messages above." >&2
  exit 1
fi
sleep 1
build-release/tools/driver-client/kelvra-driver "$sock" \
  "{\"cmd\":\"screenshot\",\"path\":\"$shot\"}" >/dev/null
echo "Screenshot of the main window: $shot"
if [ "${KELVRA_KEEP_RUNNING:-0}" = 1 ]; then
  echo "The application keeps running on the virtual display (driver socket $sock); Ctrl+C stops it."
  trap - EXIT
  wait $app_pid
else
  build-release/tools/driver-client/kelvra-driver "$sock" '{"cmd":"quit"}' >/dev/null || true
  wait $app_pid 2>/dev/null || true
  trap - EXIT
  echo "Done. (KELVRA_KEEP_RUNNING=1 ./run.sh keeps it running on the virtual display.)"
fi
