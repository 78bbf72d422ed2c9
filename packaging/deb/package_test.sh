#!/bin/bash
# Installs the two Debian packages into a throwaway root, checks what a user gets (files, the
# unit enabled, the helper started by the package and answering, kelvractl working), raises the
# kill switch through a headless connection, then purges them and checks that the package
# stopped the helper and left nothing: no files, no enablement, no firewall table, no state
# folder.
#
#   package_test.sh BUILD_DIR [DEB...]
#
# Without DEB files it runs cpack on BUILD_DIR first. The root is an overlay over this
# machine's own Debian system, mounted in a private mount and network namespace: it has the
# packages' dependencies, costs no download, and every write lands in a temporary folder that is
# thrown away. systemd is not the service manager there: a stand-in systemctl (fake-systemctl)
# answers the maintainer scripts' calls and starts and stops the unit's ExecStart as systemd
# would. Needs root and overlayfs; exits 77 (skipped) without them.
set -euo pipefail

build=$(cd "$1" && pwd)
shift
here=$(cd "$(dirname "$0")" && pwd)

if [ "${KELVRA_PACKAGE_TEST_INNER:-}" != 1 ]; then
	if [ "$(id -u)" -ne 0 ] || ! command -v unshare >/dev/null; then
		echo "SKIP: the package test needs root (dpkg --root, mounts)"
		exit 77
	fi
	work=$(mktemp -d "/tmp/kelvra-pkgtest.$$.XXXXXX")
	trap 'rm -rf "$work"' EXIT
	debs=("$@")
	if [ ${#debs[@]} -eq 0 ]; then
		echo "== building the packages"
		cpack --config "$build/CPackConfig.cmake" -B "$work/debs" >"$work/cpack.log" 2>&1 || {
			cat "$work/cpack.log"
			exit 1
		}
		mapfile -t debs < <(ls "$work"/debs/*.deb)
	fi
	# A private mount and network namespace: the overlay and the helper's firewall work are
	# invisible to the rest of the machine and vanish with the namespace.
	KELVRA_PACKAGE_TEST_INNER=1 KELVRA_PACKAGE_WORK=$work \
		unshare --mount --net --propagation private "$0" "$build" "${debs[@]}"
	exit $?
fi

work=$KELVRA_PACKAGE_WORK
root=$work/root
mkdir -p "$work/upper" "$work/ovl" "$root"
if ! mount -t overlay overlay -o "lowerdir=/,upperdir=$work/upper,workdir=$work/ovl" "$root" 2>"$work/mount.err"; then
	echo "SKIP: no overlay mount here ($(cat "$work/mount.err"))"
	exit 77
fi
for d in dev proc sys; do mount --rbind "/$d" "$root/$d"; done
mount -t tmpfs tmpfs "$root/run"
mount -t tmpfs tmpfs "$root/tmp"
ip link set lo up 2>/dev/null || true
# A booted systemd as the maintainer scripts see it: its runtime folder, a systemctl that acts,
# and no policy forbidding service starts (this machine's policy-rc.d stays untouched below).
mkdir -p "$root/run/systemd/system" "$root/usr/local/sbin"
install -m 0755 "$here/fake-systemctl" "$root/usr/local/sbin/systemctl"
rm -f "$root/usr/sbin/policy-rc.d"

fail() {
	echo "FAIL: $*"
	exit 1
}
check_file() { [ -e "$root$1" ] || fail "missing after install: $1"; }
check_gone() { [ ! -e "$root$1" ] && [ ! -L "$root$1" ] || fail "left after purge: $1"; }
in_root() { chroot "$root" env -i PATH=/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
calls() { cat "$root/run/fake-systemd/calls" 2>/dev/null; }

app_deb= helper_deb=
for deb in "$@"; do
	case "$(dpkg-deb -f "$deb" Package)" in
	kelvra-vpn) app_deb=$deb ;;
	vpnkelvra-helper) helper_deb=$deb ;;
	esac
done
[ -n "$app_deb" ] && [ -n "$helper_deb" ] || fail "need both packages, got: $*"
# Leftovers of an earlier install on this machine would hide what the packages do.
if dpkg --root="$root" -s vpnkelvra-helper >/dev/null 2>&1 || dpkg --root="$root" -s kelvra-vpn >/dev/null 2>&1; then
	dpkg --root="$root" --purge vpnkelvra-helper kelvra-vpn >/dev/null
fi

echo "== installing"
cp "$app_deb" "$helper_deb" "$root/tmp/"
in_root dpkg -i "/tmp/$(basename "$helper_deb")" "/tmp/$(basename "$app_deb")" >"$work/install.log" 2>&1 || {
	cat "$work/install.log"
	fail "dpkg -i failed"
}

echo "== files"
for f in /usr/bin/kelvra-vpn /usr/bin/kelvractl /usr/lib/kelvra-vpn/vpnkelvra-helper \
	/lib/systemd/system/vpnkelvra-helper.service /usr/share/applications/kelvra-vpn.desktop \
	/usr/share/metainfo/de.ruvivizuz.KelvraVPN.metainfo.xml \
	/usr/share/polkit-1/actions/de.ruvivizuz.helper.policy \
	/usr/share/bash-completion/completions/kelvractl \
	/usr/share/man/man1/kelvractl.1.gz /usr/share/man/man1/kelvra-vpn.1.gz \
	/usr/share/icons/hicolor/48x48/apps/kelvra-vpn.png /usr/share/icons/hicolor/256x256/apps/kelvra-vpn.png \
	/usr/lib/kelvra-vpn/bundle/vpnkelvra-helper-setup.sh /usr/share/doc/vpnkelvra-helper/copyright; do
	check_file "$f"
done
# The core, when the helper package carries one.
if dpkg-deb -c "$helper_deb" | grep -c '/usr/lib/kelvra-vpn/sing-box$' >/dev/null; then
	[ -x "$root/usr/lib/kelvra-vpn/sing-box" ] || fail "the core is not executable after install"
	in_root /usr/lib/kelvra-vpn/sing-box version >/dev/null || fail "the packaged core does not run"
fi
grep -q '^Exec=kelvra-vpn --open plans$' "$root/usr/share/applications/kelvra-vpn.desktop" ||
	fail "the desktop entry has no action that opens the plans"
if command -v desktop-file-validate >/dev/null; then
	desktop-file-validate "$root/usr/share/applications/kelvra-vpn.desktop" || fail "the desktop entry does not validate"
fi

echo "== the unit"
wants=/etc/systemd/system/multi-user.target.wants/vpnkelvra-helper.service
[ -L "$root$wants" ] || fail "the unit is not enabled ($wants missing)"
[ "$(readlink "$root$wants")" = /lib/systemd/system/vpnkelvra-helper.service ] || fail "the enablement points elsewhere"
if command -v systemd-analyze >/dev/null; then
	systemd-analyze --root="$root" verify vpnkelvra-helper.service >"$work/verify.log" 2>&1 || {
		cat "$work/verify.log"
		fail "systemd-analyze verify rejects the unit"
	}
fi

echo "== the package started the helper"
calls | grep -qE '(^| )start vpnkelvra-helper.service$' || fail "postinst did not start the unit: $(calls)"
for _ in $(seq 50); do
	[ -S "$root/run/vpnkelvra/helper.sock" ] && break
	sleep 0.1
done
helper=$(cat "$root/run/fake-systemd/vpnkelvra-helper.service.pid")
status=$(in_root kelvractl status --json 2>&1) || {
	cat "$root/run/fake-systemd/vpnkelvra-helper.service.log"
	fail "kelvractl status: $status"
}
echo "$status" | grep -q '"version"' || fail "the helper's status has no version: $status"
in_root kelvractl --lang ru --help >/dev/null || fail "kelvractl --help"

ctl=
if command -v nft >/dev/null; then
	echo "== the kill switch up"
	# A headless connection with the kill switch, as a user makes it: the helper starts the core
	# and loads its firewall table. The package is then removed under it.
	mkdir -p "$root/tmp/ctl/secure"
	chroot "$root" env -i PATH=/usr/local/sbin:/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LC_ALL=C.UTF-8 \
		KELVRA_PREFS_FILE=/tmp/ctl/prefs.ini KELVRA_SECURE_STORE=file KELVRA_SECURE_DIR=/tmp/ctl/secure \
		KELVRA_API_ORIGIN=http://127.0.0.1:9 \
		kelvractl connect --kill-switch \
		--link 'vless://0f2a5a1e-3c4d-4e5f-8a9b-112233445566@198.51.100.1:443?security=tls#T' \
		>"$work/connect.log" 2>&1 &
	ctl=$!
	up=0
	for _ in $(seq 150); do
		if nft list table inet kelvravpn >/dev/null 2>&1; then
			up=1
			break
		fi
		sleep 0.1
	done
	[ $up = 1 ] || {
		cat "$work/connect.log"
		fail "the kill switch's table did not come up"
	}
fi

echo "== purging"
in_root dpkg --purge kelvra-vpn vpnkelvra-helper >"$work/purge.log" 2>&1 || {
	cat "$work/purge.log"
	fail "dpkg --purge failed"
}
if [ -n "$ctl" ]; then
	kill "$ctl" 2>/dev/null || true
	wait "$ctl" 2>/dev/null || true
fi
calls | grep -qE '(^| )stop vpnkelvra-helper.service$' || fail "prerm did not stop the unit: $(calls)"
if [ -r "/proc/$helper/status" ] && ! grep -q '^State:[[:space:]]*Z' "/proc/$helper/status"; then
	fail "the helper still runs after removal"
fi
for f in /usr/bin/kelvra-vpn /usr/bin/kelvractl /usr/lib/kelvra-vpn /lib/systemd/system/vpnkelvra-helper.service \
	"$wants" /etc/systemd/system/vpnkelvra-helper.service /var/lib/kelvra-vpn \
	/usr/share/applications/kelvra-vpn.desktop /usr/share/polkit-1/actions/de.ruvivizuz.helper.policy \
	/usr/share/bash-completion/completions/kelvractl /usr/share/icons/hicolor/48x48/apps/kelvra-vpn.png; do
	check_gone "$f"
done
# The kill switch's table (inet kelvravpn) goes with the helper: prerm stops it, and its SIGTERM
# path takes the table down. None may stay.
if command -v nft >/dev/null && nft list tables 2>/dev/null | grep -qi kelvra; then
	fail "a firewall table of the helper is still loaded: $(nft list tables)"
fi
echo "systemctl calls of the maintainer scripts:"
calls | sed "s/^/  /"
echo "PASS"
