#!/usr/bin/env bash
# Builds a libFuzzer target with clang and runs it.
#   tools/fuzz.sh TARGET [SECONDS] [libFuzzer options...]
#   tools/fuzz.sh --list
# The build lives in build-fuzz/ (clang-14, KELVRA_BUILD_FUZZ=ON, ASan + UBSan). Seeds are
# read from tests/fuzz/*/seeds/TARGET; the growing corpus stays in build-fuzz/corpus/TARGET
# and any crashing input lands in build-fuzz/artifacts/ — copy it to the group's
# regressions/TARGET folder so that the unit tests replay it from then on.
set -euo pipefail
cd "$(dirname "$0")/.."

BUILD=${FUZZ_BUILD_DIR:-build-fuzz}
if [ ! -f "$BUILD/build.ninja" ]; then
  CC=${CC:-clang-14} CXX=${CXX:-clang++-14} cmake -S . -B "$BUILD" -G Ninja \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKELVRA_BUILD_FUZZ=ON \
    -DKELVRA_BUILD_QT=OFF -DKELVRA_BUILD_TESTS=OFF -DKELVRA_BUILD_BENCH=OFF >/dev/null
fi

if [ "${1:-}" = "--list" ] || [ $# -eq 0 ]; then
  ninja -C "$BUILD" -t targets all | sed -n 's/^\(fuzz_[a-z0-9_]*\): .*/\1/p' | sort -u
  [ $# -eq 0 ] && echo "usage: tools/fuzz.sh TARGET [SECONDS] [libFuzzer options...]" >&2
  exit 0
fi

TARGET=$1
SECONDS_TO_RUN=${2:-60}
shift $(( $# >= 2 ? 2 : 1 ))

ninja -C "$BUILD" -j "${FUZZ_BUILD_JOBS:-4}" "$TARGET"
BIN=$(find "$BUILD/tests/fuzz" -type f -name "$TARGET" -perm -u+x | head -n1)

CORPUS="$BUILD/corpus/$TARGET"
ARTIFACTS="$BUILD/artifacts/"
mkdir -p "$CORPUS" "$ARTIFACTS"
SEEDS=()
for dir in tests/fuzz/*/seeds/"$TARGET" tests/fuzz/*/regressions/"$TARGET"; do
  [ -d "$dir" ] && SEEDS+=("$dir")
done
# The share links gathered in tests/data seed the link targets too: one link a file for the
# parser, the whole text (comments and all) for the extractor.
LINKS=tests/data/share_links.txt
if [ -f "$LINKS" ] && { [ "$TARGET" = fuzz_key_parse ] || [ "$TARGET" = fuzz_extract_links ]; }; then
  GENERATED="$BUILD/seeds/$TARGET"
  rm -rf "$GENERATED"
  mkdir -p "$GENERATED"
  if [ "$TARGET" = fuzz_key_parse ]; then
    grep -v -e '^#' -e '^[[:space:]]*$' "$LINKS" | split -l 1 -a 4 - "$GENERATED/link_"
  else
    cp "$LINKS" "$GENERATED/share_links"
  fi
  SEEDS+=("$GENERATED")
fi

exec "$BIN" "$CORPUS" "${SEEDS[@]}" \
  -max_total_time="$SECONDS_TO_RUN" -timeout=5 -max_len=16384 -rss_limit_mb=2048 \
  -artifact_prefix="$ARTIFACTS" -print_final_stats=1 "$@"
