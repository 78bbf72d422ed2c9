#!/usr/bin/env bash
# CPU time of the running application over a period (60 s unless SECONDS_PER_CASE says
# otherwise), window shown on the offscreen platform with the software renderer:
#   1. disconnected, animations off (goal: at most 0.2 % of one core);
#   2. connected in the demo with animations and the edge glow on (goal: at most 4 %).
# APP and DRIVER name other builds to compare (the default builds build-bench first); ROUNDS
# repeats both cases, so that two builds can be measured in turn under the same load.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ -z "${APP:-}" ]; then
  bash tools/deps.sh
  BUILD_DIR=build-bench BUILD_TYPE=Release bash tools/build.sh -DKELVRA_BUILD_BENCH=ON -DKELVRA_BUILD_TESTS=OFF
fi

export QT_QPA_PLATFORM=offscreen QT_QUICK_BACKEND=software
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kelvra-runtime.XXXXXX)}
APP=${APP:-build-bench/app/kelvra-vpn}
DRIVER=${DRIVER:-$(dirname "$APP")/../tools/driver-client/kelvra-driver}
ROUNDS=${ROUNDS:-1}
PERIOD=${SECONDS_PER_CASE:-60}
TICKS=$(getconf CLK_TCK)
work=$(mktemp -d /tmp/kelvra-idle.XXXXXX)
trap 'rm -rf "$work"' EXIT

cpu_ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {  # measure NAME ANIMATIONS DEMO GOAL
  local name=$1 animations=$2 demo=$3 goal=$4 sock="$work/$1.sock" prefs="$work/$1.ini"
  printf '[General]\nfx_animations=%s\nfx_edge_glow=%s\n' "$animations" "$animations" > "$prefs"
  KELVRA_PREFS_FILE="$prefs" KELVRA_SECURE_STORE=file KELVRA_SECURE_DIR="$work/secure-$name" \
    "$APP" --driver "$sock" >/dev/null 2>&1 &
  local pid=$!
  "$DRIVER" "$sock" '{"cmd":"resize","width":1280,"height":800}' >/dev/null
  if [ "$demo" = 1 ]; then "$DRIVER" "$sock" '{"hook":"demo","arg":"start"}' >/dev/null; fi
  sleep 3  # let start-up and the connect animation settle
  local before after
  before=$(cpu_ticks "$pid")
  sleep "$PERIOD"
  after=$(cpu_ticks "$pid")
  local state
  state=$("$DRIVER" "$sock" '{"cmd":"state"}' | grep -o '"connectionState":"[a-z]*"' || true)
  "$DRIVER" "$sock" '{"cmd":"quit"}' >/dev/null || kill "$pid"
  wait "$pid" 2>/dev/null || true
  awk -v n="$name" -v t=$((after - before)) -v hz="$TICKS" -v p="$PERIOD" -v s="$state" -v g="$goal" \
    -v l="$(cut -d' ' -f1 /proc/loadavg)" \
    'BEGIN { c = 100 * t / hz / p; printf "%-34s %6.2f %% of one core over %d s (goal %s %%: %s)  load %s  %s\n",
             n, c, p, g, c <= g ? "met" : "missed", l, s }'
}

for ((round = 1; round <= ROUNDS; round++)); do
  measure "disconnected, animations off" false 0 0.2
  measure "demo connected, animations+glow" true 1 4
done
