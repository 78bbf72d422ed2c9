#!/usr/bin/env bash
# Start-up of kelvra-vpn against the smallest Qt Quick window built in the same tree: time to
# first frame (hyperfine) and peak RSS (/usr/bin/time), both with the software renderer on the
# offscreen platform. Prints the two ratios; the goal is 1.5 or less on both.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
BUILD_DIR=build-bench BUILD_TYPE=Release bash tools/build.sh -DKELVRA_BUILD_BENCH=ON -DKELVRA_BUILD_TESTS=OFF

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kelvra-runtime.XXXXXX)}
export KELVRA_PREFS_FILE=$(mktemp /tmp/kelvra-bench-prefs.XXXXXX)
APP=build-bench/app/kelvra-vpn
MIN=build-bench/bench/startup/minimal-window
mkdir -p bench/results
out=bench/results/startup.json

hyperfine -N --warmup 3 --runs "${RUNS:-20}" --export-json "$out" \
  -n kelvra-vpn "$APP --quit-after-first-frame" \
  -n minimal-window "$MIN"

rss() {
  local best=0
  for _ in 1 2 3 4 5; do
    local kb
    kb=$( /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1 )
    [ "$kb" -gt "$best" ] && best=$kb
  done
  echo "$best"
}
app_rss=$(rss "$APP" --quit-after-first-frame)
min_rss=$(rss "$MIN")

mean() { grep -o "\"mean\": *[0-9.e-]*" "$out" | sed -n "${1}p" | awk '{print $2}'; }
app_t=$(mean 1)
min_t=$(mean 2)
awk -v a="$app_t" -v m="$min_t" -v ar="$app_rss" -v mr="$min_rss" 'BEGIN {
  printf "time to first frame: kelvra-vpn %.1f ms, minimal window %.1f ms, ratio %.2f\n", a*1000, m*1000, a/m
  printf "peak RSS:            kelvra-vpn %d KiB, minimal window %d KiB, ratio %.2f\n", ar, mr, ar/mr
}'
rm -f "$KELVRA_PREFS_FILE"
