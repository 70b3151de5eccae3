#!/usr/bin/env bash
# Fails when a C++ source under src, tests, bench or fuzz is not formatted as
# .clang-format says. Fix with: clang-format -i FILE...
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
ZP_FORMAT_DEPS=1 "$root/scripts/deps.sh"
cd "$root"
git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
    'fuzz/*.cpp' 'fuzz/*.h' |
  xargs -0 clang-format --dry-run -Werror
echo "clang-format: every source is formatted" >&2
