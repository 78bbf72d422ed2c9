#!/usr/bin/env bash
# Start-up of kelvra-vpn against the smallest Qt Quick window built in the same tree, on the
# offscreen platform with the software renderer and on an X server (Xvfb) with the default one:
#   - first frame inside the process: from the start of main to the render loop's first swap,
#     and the CPU time the process (all its threads, from exec) has used by then, as both
#     programs print it (median of RUNS runs, the two run in turn). On a busy machine the CPU
#     time is the steadier figure: waiting for a processor does not count in it;
#   - process wall time, exec to exit after the first frame (hyperfine);
#   - peak RSS (/usr/bin/time, the largest of five runs).
# Prints each figure for both programs and their ratio; the goal is 1.3 or less.
# On an X server without a graphics device (Xvfb) kelvra-vpn draws with Qt Quick's raster
# renderer, while the minimal window keeps Qt's default (OpenGL through Mesa's software
# rasteriser): that is the comparison the goal is about. Two more rows put both programs on the
# same renderer, to show what the application's own work costs on each: both through OpenGL
# (QT_QUICK_BACKEND=rhi) and both raster (QT_QUICK_BACKEND=software).
# APP and MIN name other builds of the two programs; BASE, when set, names an earlier build of
# kelvra-vpn that runs in turn with the other two, so that a change is measured against its
# baseline in the same run (its figures follow on a line of their own).
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/deps.sh
BUILD_DIR=build-bench BUILD_TYPE=Release bash tools/build.sh -DKELVRA_BUILD_BENCH=ON -DKELVRA_BUILD_TESTS=OFF

export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kelvra-runtime.XXXXXX)}
export KELVRA_PREFS_FILE=$(mktemp /tmp/kelvra-bench-prefs.XXXXXX)
APP=${APP:-build-bench/app/kelvra-vpn}
BASE=${BASE:-}
MIN=${MIN:-build-bench/bench/startup/minimal-window}
RUNS=${RUNS:-20}
mkdir -p bench/results
xvfb_pid=
cleanup() {
  rm -f "$KELVRA_PREFS_FILE"
  if [ -n "$xvfb_pid" ]; then kill "$xvfb_pid" 2>/dev/null || true; fi
}
trap cleanup EXIT

# What one run prints of its first swap: "WALL_MS CPU_MS".
swap_ms() {
  "$@" 2>&1 >/dev/null | sed -n 's/^first frame swapped after \([0-9.]*\) ms, \([0-9.]*\) ms of CPU$/\1 \2/p' | tail -n1
}
median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
rss() {
  local best=0
  for _ in 1 2 3 4 5; do
    local kb
    kb=$( /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -n1 )
    [ "$kb" -gt "$best" ] && best=$kb
  done
  echo "$best"
}

measure() {  # measure LABEL
  local label=$1 a=() m=() b=()
  for _ in 1 2 3; do
    swap_ms "$APP" --quit-after-first-frame >/dev/null
    swap_ms "$MIN" >/dev/null
    if [ -n "$BASE" ]; then swap_ms "$BASE" --quit-after-first-frame >/dev/null; fi
  done
  for _ in $(seq "$RUNS"); do
    a+=("$(swap_ms "$APP" --quit-after-first-frame)")
    m+=("$(swap_ms "$MIN")")
    if [ -n "$BASE" ]; then b+=("$(swap_ms "$BASE" --quit-after-first-frame)"); fi
  done
  local app_swap min_swap app_cpu min_cpu
  app_swap=$(printf '%s\n' "${a[@]}" | cut -d' ' -f1 | median)
  min_swap=$(printf '%s\n' "${m[@]}" | cut -d' ' -f1 | median)
  app_cpu=$(printf '%s\n' "${a[@]}" | cut -d' ' -f2 | median)
  min_cpu=$(printf '%s\n' "${m[@]}" | cut -d' ' -f2 | median)
  local out="bench/results/startup-$label.json" named=(-n kelvra-vpn "$APP --quit-after-first-frame" -n minimal-window "$MIN")
  if [ -n "$BASE" ]; then named+=(-n baseline "$BASE --quit-after-first-frame"); fi
  hyperfine -N --warmup 3 --runs "$RUNS" --export-json "$out" "${named[@]}" >/dev/null
  local app_t min_t
  app_t=$(grep -o '"median": *[0-9.e-]*' "$out" | sed -n 1p | awk '{print $2}')
  min_t=$(grep -o '"median": *[0-9.e-]*' "$out" | sed -n 2p | awk '{print $2}')
  local app_rss min_rss
  app_rss=$(rss "$APP" --quit-after-first-frame)
  min_rss=$(rss "$MIN")
  awk -v l="$label" -v as="$app_swap" -v ms="$min_swap" -v ac="$app_cpu" -v mc="$min_cpu" -v a="$app_t" -v m="$min_t" -v ar="$app_rss" \
    -v mr="$min_rss" 'BEGIN {
    printf "%s\n", l
    printf "  first swap in process: kelvra-vpn %6.1f ms, minimal window %6.1f ms, ratio %.2f\n", as, ms, as / ms
    printf "  CPU at first swap:     kelvra-vpn %6.1f ms, minimal window %6.1f ms, ratio %.2f\n", ac, mc, ac / mc
    printf "  process wall time:     kelvra-vpn %6.1f ms, minimal window %6.1f ms, ratio %.2f\n", a * 1000, m * 1000, a / m
    printf "  peak RSS:              kelvra-vpn %6d KiB, minimal window %6d KiB, ratio %.2f\n", ar, mr, ar / mr
  }'
  if [ -n "$BASE" ]; then
    local base_swap base_cpu base_t base_rss
    base_swap=$(printf '%s\n' "${b[@]}" | cut -d' ' -f1 | median)
    base_cpu=$(printf '%s\n' "${b[@]}" | cut -d' ' -f2 | median)
    base_t=$(grep -o '"median": *[0-9.e-]*' "$out" | sed -n 3p | awk '{print $2}')
    base_rss=$(rss "$BASE" --quit-after-first-frame)
    awk -v bs="$base_swap" -v ms="$min_swap" -v bc="$base_cpu" -v mc="$min_cpu" -v b="$base_t" -v m="$min_t" -v br="$base_rss" \
      -v mr="$min_rss" 'BEGIN {
      printf "  baseline: first swap %.1f ms (%.2f), CPU %.1f ms (%.2f), wall %.1f ms (%.2f), RSS %d KiB (%.2f)\n",
        bs, bs / ms, bc, bc / mc, b * 1000, b / m, br, br / mr
    }'
  fi
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) processors"
QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software measure offscreen

if command -v Xvfb >/dev/null; then
  display=$(( 200 + $$ % 500 ))
  Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X$display" ] && break; sleep 0.1; done
  # Without a session bus, as on a bare X server, and with a private one.
  (unset DBUS_SESSION_BUS_ADDRESS; DISPLAY=":$display" QT_QPA_PLATFORM=xcb measure xvfb)
  (unset DBUS_SESSION_BUS_ADDRESS; DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=rhi measure xvfb-both-opengl)
  (unset DBUS_SESSION_BUS_ADDRESS; DISPLAY=":$display" QT_QPA_PLATFORM=xcb QT_QUICK_BACKEND=software measure xvfb-both-raster)
  # A private bus has no Secret Service: asking it for the account would wait for the bus to give
  # up starting one, so the credential store is the encrypted file here.
  if command -v dbus-run-session >/dev/null; then
    DISPLAY=":$display" QT_QPA_PLATFORM=xcb KELVRA_SECURE_STORE=file KELVRA_SECURE_DIR="$XDG_RUNTIME_DIR/secure" \
      dbus-run-session -- bash -c "$(declare -f swap_ms median rss measure)
      APP=$APP MIN=$MIN BASE=$BASE RUNS=$RUNS; measure xvfb-with-session-bus"
  fi
else
  echo "Xvfb not installed: X server figures skipped"
fi
