#!/bin/sh
# Writes the manual page kelvra-vpn(1) to standard output from the options the program itself
# lists in --help (Qt's command-line parser's layout), so that the page and the program cannot
# disagree.   usage: app-man.sh PROGRAM VERSION
set -eu
program=$1
version=$2
# --help needs no display: it is answered before the program binds to one (run here without
# one, so that a page cannot be built from a program that would fail there).
help=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM "$program" --help)

printf '%s\n' "$help" | awk -v version="$version" '
function esc(s) {
	gsub(/\\/, "\\e", s)
	# The dashes of options are minus signs; hyphens inside words stay.
	out = ""
	while (match(s, /(^|[^A-Za-z0-9_-])--?[a-z0-9]/)) {
		pre = substr(s, 1, RSTART - 1)
		m = substr(s, RSTART, RLENGTH)
		lead = substr(m, 1, 1) ~ /-/ ? "" : substr(m, 1, 1)
		dashes = m; sub(/^[^-]*/, "", dashes); sub(/[a-z0-9]$/, "", dashes)
		gsub(/-/, "\\-", dashes)
		out = out pre lead dashes substr(m, RLENGTH, 1)
		s = substr(s, RSTART + RLENGTH)
	}
	s = out s
	if (s ~ /^[.\047]/) s = "\\&" s
	return s
}
# "-h, --help" and "--open <WORD>": what is typed bold, what is filled in italic.
function term(t,   r, w, n, i, parts) {
	r = ""
	n = split(t, parts, / /)
	for (i = 1; i <= n; i++) {
		w = parts[i]
		if (w ~ /^<.*>$/) { gsub(/[<>]/, "", w); r = r (i > 1 ? " " : "") "\\fI" w "\\fR" }
		else {
			comma = ""
			if (w ~ /,$/) { comma = ","; sub(/,$/, "", w) }
			r = r (i > 1 ? " " : "") "\\fB" esc(w) "\\fR" comma
		}
	}
	return r
}
function flush() { if (t != "") { print ".TP"; print term(t); print esc(d) } t = ""; d = "" }
NR == 2 { summary = $0 }
/^Options:/ {
	print ".\\\" Made from the options that \"kelvra-vpn --help\" lists."
	print ".TH KELVRA-VPN 1 \"\" \"kelvra-vpn " version "\" \"User Commands\""
	print ".nh"
	print ".SH NAME"
	print "kelvra\\-vpn \\- " esc(summary)
	print ".SH SYNOPSIS"
	print ".B kelvra\\-vpn"
	print "[\\fIOPTIONS\\fR]"
	print ".SH DESCRIPTION"
	print ".B kelvra\\-vpn"
	print "is the desktop application of the Kelvra VPN service: sign in or go on as a guest, pick a"
	print "server of the service or import share links of your own (VLESS, VMess, Trojan, Shadowsocks,"
	print "subscriptions), and connect, either as a tunnel for all traffic of the computer (through the"
	print "system helper, with applications that bypass the VPN and an optional kill switch) or as the"
	print "desktop'"'"'s system proxy. Closing the window keeps it running in the tray where the desktop"
	print "has one."
	print ".SH OPTIONS"
	opts = 1
	next
}
opts && /^  -/ {
	flush()
	line = substr($0, 3)
	if (match(line, /  +/)) { t = substr(line, 1, RSTART - 1); d = substr(line, RSTART + RLENGTH) }
	else { t = line; d = "" }
	next
}
opts && /^    +[^ ]/ { s = $0; sub(/^ +/, "", s); d = d " " s; next }
END {
	flush()
	if (!opts) { print "app-man.sh: no options in the help text" > "/dev/stderr"; exit 1 }
	print ".SH FILES"
	print ".TP"
	print ".I $XDG_STATE_HOME/kelvra\\-vpn/core.log"
	print "The core'"'"'s log of the latest connections, the one Settings \\(-> Core log opens"
	print "(\\fI~/.local/state/kelvra\\-vpn/core.log\\fR when \\fBXDG_STATE_HOME\\fR is not set); readable"
	print "by the user alone, without credentials."
	print ".SH \"SEE ALSO\""
	print ".BR kelvractl (1)"
}'
