#!/bin/sh
# Checks manual pages as lintian does: man formats each without a warning, and lexgrog reads
# its NAME line (what whatis and apropos show).   usage: check-man.sh PAGE...
set -u
if ! command -v man >/dev/null || ! command -v lexgrog >/dev/null; then
	echo "man-db is not installed" >&2
	exit 77
fi
status=0
for page in "$@"; do
	warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l "$page" 2>&1 >/dev/null)
	if [ -n "$warnings" ]; then
		echo "$page: $warnings" >&2
		status=1
	fi
	if ! lexgrog "$page" >/dev/null 2>&1; then
		echo "$page: no whatis entry (NAME section) that lexgrog can read" >&2
		status=1
	fi
done
exit $status
