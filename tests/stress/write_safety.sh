#!/usr/bin/env bash
# The full-size write-safety run: the replace of a 1,025-sector find killed
# before every call of the write protocol (strace fault injection) and at
# random moments (400 rounds), with the backup on and off; 100 rounds each of two edits
# in one work folder on two containers, two replaces sharing a sector and
# two replaces of the same find with the backup; the replace through a
# symbolic link and import-all of three finds killed at every system call of
# their writes; a patch changing 70 MiB applied and undone, killed at random
# moments. Prints the figures (kills,
# torn containers, wrong backups, leftover files, lost edits); every figure
# but the kills must be 0, and the run fails otherwise.
#   tests/stress/write_safety.sh [BUILD_DIR]      (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build}
cmake --build "$build" --parallel 2 --target cli_tests >/dev/null
ZP_STRESS_FULL=1 "$build/tests/cli_tests" --gtest_filter='WriteKills.*:ParallelWrites.*' |
  tee /dev/stderr | grep '^figures:'
