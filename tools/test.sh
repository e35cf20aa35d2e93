#!/usr/bin/env bash
# Installs what is missing, checks the sources against .clang-format (tools/format.sh --check), then
# builds and runs every test: the plain build, then the AddressSanitizer + UndefinedBehaviorSanitizer
# build, then the ThreadSanitizer build of the tests of threaded code. Each build treats compiler
# warnings as errors (DUPLICATOR_WERROR). DUPLICATOR_TEST_PRESETS picks a subset, for example
# "default".
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/deps.sh"
cd "$here"
./tools/format.sh --check
jobs=$(nproc)
for preset in ${DUPLICATOR_TEST_PRESETS:-default asan tsan}; do
  echo "=== $preset ==="
  cmake --preset "$preset" -DDUPLICATOR_WERROR=ON
  cmake --build --preset "$preset" -j "$jobs"
  ctest --preset "$preset" -j "$jobs"
done
