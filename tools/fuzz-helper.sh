#!/usr/bin/env bash
# Builds the helper's libFuzzer targets with clang (ASan + UBSan) in build-fuzz/ and runs each for
# FUZZ_SECONDS (default 600). Corpora grow in tests/fuzz/corpus-<target>/ (not committed), seeded
# from tests/fuzz/helper_seeds/ (with helper_seeds/TARGET.dict as a dictionary when there is one). Usage: tools/fuzz-helper.sh [target...]
set -euo pipefail
cd "$(dirname "$0")/.."
CLANG=${CLANG:-clang-14}
CLANGXX=${CLANGXX:-clang++-14}
BUILD_DIR=${BUILD_DIR:-build-fuzz}
SECONDS_EACH=${FUZZ_SECONDS:-600}
TARGETS=("$@")
[ ${#TARGETS[@]} -eq 0 ] && TARGETS=(helper_request_fuzz helper_guard_spec_fuzz helper_allowlist_fuzz)

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=$CLANG CXX=$CLANGXX cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKELVRA_BUILD_QT=OFF -DKELVRA_BUILD_TESTS=OFF -DKELVRA_BUILD_FUZZ=ON
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-4}" --target "${TARGETS[@]}"

declare -A SEEDS=([helper_request_fuzz]=request [helper_guard_spec_fuzz]=config [helper_allowlist_fuzz]=config)
status=0
for target in "${TARGETS[@]}"; do
  corpus=tests/fuzz/corpus-$target
  mkdir -p "$corpus"
  echo "== $target for ${SECONDS_EACH}s"
  dict=()
  [ -f "tests/fuzz/helper_seeds/$target.dict" ] && dict=(-dict="tests/fuzz/helper_seeds/$target.dict")
  "$BUILD_DIR/tests/fuzz/$target" -max_total_time="$SECONDS_EACH" -max_len=16384 -timeout=20 \
    -print_final_stats=1 -artifact_prefix="$BUILD_DIR/" "${dict[@]}" "$corpus" "tests/fuzz/helper_seeds/${SEEDS[$target]}" \
    || status=$?
done
exit $status
