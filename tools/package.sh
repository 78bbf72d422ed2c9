#!/usr/bin/env bash
# Builds the Debian packages (kelvra-vpn and vpnkelvra-helper) into build-release/packages and
# checks them with lintian (errors fail). With --test, then installs them into a throwaway root
# and removes them again (the "package" test label).
#
# The helper package ships the pinned sing-box core: the path tools/fetch_singbox prints on its
# last line, else $KELVRA_SINGBOX; without either the package is built without the core and
# says so.
set -euo pipefail
cd "$(dirname "$0")/.."

run_test=0
for a in "$@"; do
	case "$a" in
	--test) run_test=1 ;;
	*) echo "usage: tools/package.sh [--test]" >&2; exit 2 ;;
	esac
done

bash tools/deps.sh

singbox=${KELVRA_SINGBOX:-}
if [ -x tools/fetch_singbox ] || [ -f tools/fetch_singbox ]; then
	singbox=$(bash tools/fetch_singbox | tail -n 1)
fi
if [ -z "$singbox" ] || [ ! -x "$singbox" ]; then
	echo "package: no sing-box core found (tools/fetch_singbox or KELVRA_SINGBOX); the helper package is built without it" >&2
	singbox=
fi

export BUILD_DIR=${BUILD_DIR:-build-release}
export BUILD_TYPE=${BUILD_TYPE:-Release}
bash tools/build.sh -DKELVRA_BUILD_TESTS=OFF
cmake -S . -B "$BUILD_DIR" -DKELVRA_SINGBOX_BINARY="$singbox" >/dev/null
cmake --build "$BUILD_DIR" -j "${JOBS:-$(nproc)}"

rm -rf "$BUILD_DIR/packages"
(cd "$BUILD_DIR" && cpack --config CPackConfig.cmake >/dev/null)
mapfile -t debs < <(ls "$BUILD_DIR"/packages/*.deb)
printf '%s\n' "${debs[@]}"

# lintian: errors fail the build; warnings are shown.
if command -v lintian >/dev/null; then
	lintian --fail-on error "${debs[@]}"
fi

if [ $run_test -eq 1 ]; then
	packaging/deb/package_test.sh "$BUILD_DIR" "${debs[@]}"
fi
