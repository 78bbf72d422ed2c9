#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds, and runs every test. Exit status is
# CTest's (or the first failing step's).
set -euo pipefail
cd "$(dirname "$0")"

bash tools/deps.sh
# A formatting difference fails the run before anything is built; so does a compiler warning in
# our own code (the build uses -Werror).
bash tools/check_format.sh
bash tools/build.sh

# Tests that need a display run offscreen with the software renderer; those that need a
# desktop session bus start their own.
export QT_QPA_PLATFORM=offscreen
export QT_QUICK_BACKEND=software
export XDG_RUNTIME_DIR=${XDG_RUNTIME_DIR:-$(mktemp -d /tmp/kelvra-runtime.XXXXXX)}
chmod 700 "$XDG_RUNTIME_DIR"

cd build
# Long soak runs have their own label and their own script.
ctest --output-on-failure -j "${TEST_JOBS:-2}" -LE soak "$@"
