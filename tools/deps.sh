#!/usr/bin/env bash
# Installs the Debian packages the project builds and tests with. Idempotent: only what is
# missing is installed. Works as root or through sudo.
set -euo pipefail

PKGS=(
  build-essential cmake ninja-build pkg-config git ccache clang-format
  qt6-base-dev qt6-base-dev-tools qt6-declarative-dev qt6-declarative-dev-tools
  qt6-multimedia-dev qt6-svg-dev qt6-httpserver-dev qt6-websockets-dev qt6-tools-dev
  qml6-module-qtquick qml6-module-qtquick-controls qml6-module-qtquick-templates
  qml6-module-qtquick-layouts qml6-module-qtquick-window qml6-module-qtqml
  qml6-module-qtqml-workerscript qml6-module-qtquick-shapes qml6-module-qt-labs-platform
  qml6-module-qtmultimedia qml6-module-qtqml-models qml6-module-qttest qml6-module-qtcore
  qt6-qpa-plugins libqt6svg6 libqt6opengl6-dev
  qcoro-qt6-dev qtkeychain-qt6-dev nlohmann-json3-dev libssl-dev
  libgtest-dev libgmock-dev googletest libbenchmark-dev
  libsystemd-dev iproute2 nftables libfreetype-dev libglib2.0-dev gsettings-desktop-schemas
  xvfb xauth x11-utils hyperfine
  gnome-keyring dbus-x11 libsecret-tools
  dbus-daemon systemd
  lintian desktop-file-utils man-db
  fonts-jetbrains-mono fonts-material-design-icons-iconfont
  curl unzip ca-certificates openssl
  shadowsocks-libev simple-obfs
  clang-14 libclang-rt-14-dev
)
# clang-14 with its runtime (libFuzzer, sanitizers) builds the fuzz targets: tools/fuzz.sh,
# tools/fuzz-helper.sh.
# Oswald and, on releases without, IBM Plex Sans come from npm packages.
command -v npm >/dev/null || PKGS+=(npm)

missing=()
for p in "${PKGS[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

# The pinned sing-box core, built from its Go module (does nothing when it is already there).
fetch_core() {
  bash "$(dirname "$0")/fetch_singbox" >/dev/null
}

if [ ${#missing[@]} -eq 0 ]; then
  bash "$(dirname "$0")/fetch_fonts.sh"
  fetch_core
  exit 0
fi

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq || true
# A package this release does not carry is left out rather than failing the whole install; the
# build says clearly if something it needs is still missing.
installable=()
for p in "${missing[@]}"; do
  if apt-cache show "$p" >/dev/null 2>&1; then installable+=("$p"); else echo "deps: $p is not available here, skipped"; fi
done
if [ ${#installable[@]} -gt 0 ]; then
  $SUDO apt-get install -y -qq --no-install-recommends "${installable[@]}"
fi
# shadowsocks-libev (a test server for the core's Shadowsocks client) starts its own system
# service on install; the tests run their own servers, so that one is switched off again.
if [[ " ${installable[*]} " == *" shadowsocks-libev "* ]] && command -v systemctl >/dev/null; then
  $SUDO systemctl disable --now shadowsocks-libev.service >/dev/null 2>&1 || true
fi
bash "$(dirname "$0")/fetch_fonts.sh"
fetch_core
