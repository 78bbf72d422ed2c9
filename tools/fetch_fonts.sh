#!/usr/bin/env bash
# Collects the application's type families into .cache/fonts/ under fixed names, where the
# build picks them up and embeds them. Sources, in order of preference: the Debian packages
# installed by deps.sh (JetBrains Mono, Material Icons, IBM Plex where the release has it), then
# the npm registry (Google Fonts' static cuts of IBM Plex Sans and Oswald, which carry Latin and
# Cyrillic in one file). Whatever cannot be had is skipped: the application then falls back to
# the system's fonts. Idempotent; nothing is fetched twice.
set -uo pipefail
cd "$(dirname "$0")/.."
OUT=.cache/fonts
mkdir -p "$OUT"

copy_first() {  # copy_first TARGET CANDIDATE...
  local target=$1; shift
  [ -s "$OUT/$target" ] && return 0
  for c in "$@"; do
    if [ -s "$c" ]; then cp "$c" "$OUT/$target"; return 0; fi
  done
  return 1
}

copy_first JetBrainsMono-Regular.ttf /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf
copy_first JetBrainsMono-Medium.ttf /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Medium.ttf
copy_first JetBrainsMono-Bold.ttf /usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Bold.ttf
copy_first MaterialIcons-Regular.ttf \
  /usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf
for w in Regular Medium SemiBold Bold; do
  copy_first "IBMPlexSans-$w.ttf" "/usr/share/fonts/truetype/ibm-plex/IBMPlexSans-$w.ttf" \
    "/usr/share/fonts/opentype/ibm-plex/IBMPlexSans-$w.otf" || true
done

# npm package, version, then pairs of "file inside the package" and "target name".
fetch_npm() {
  local pkg=$1 version=$2; shift 2
  local need=0 args=("$@")
  for ((i = 1; i < ${#args[@]}; i += 2)); do [ -s "$OUT/${args[i]}" ] || need=1; done
  [ $need = 1 ] || return 0
  command -v npm >/dev/null || { echo "fetch_fonts: npm missing, $pkg skipped" >&2; return 0; }
  local tmp
  tmp=$(mktemp -d)
  if (cd "$tmp" && npm pack --silent "$pkg@$version" >/dev/null 2>&1); then
    tar -xzf "$tmp"/*.tgz -C "$tmp"
    for ((i = 0; i < ${#args[@]}; i += 2)); do
      [ -s "$OUT/${args[i + 1]}" ] || cp "$tmp/package/${args[i]}" "$OUT/${args[i + 1]}" 2>/dev/null || true
    done
  else
    echo "fetch_fonts: could not fetch $pkg@$version; the system's fonts stand in" >&2
  fi
  rm -rf "$tmp"
}

fetch_npm @expo-google-fonts/ibm-plex-sans 0.4.1 \
  400Regular/IBMPlexSans_400Regular.ttf IBMPlexSans-Regular.ttf \
  500Medium/IBMPlexSans_500Medium.ttf IBMPlexSans-Medium.ttf \
  600SemiBold/IBMPlexSans_600SemiBold.ttf IBMPlexSans-SemiBold.ttf \
  700Bold/IBMPlexSans_700Bold.ttf IBMPlexSans-Bold.ttf
fetch_npm @expo-google-fonts/oswald 0.4.2 \
  500Medium/Oswald_500Medium.ttf Oswald-Medium.ttf \
  700Bold/Oswald_700Bold.ttf Oswald-Bold.ttf
exit 0
