#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it. Only the program is built: its
# libraries, which it links, and what it reads beside itself at run time (duplicator_resources:
# pictures, language files, help page; ProductConfig.xml is written when CMake configures).
# tools/test.sh builds the rest (tests, benchmarks).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/deps.sh"
cd "$here"
cmake --preset default
cmake --build --preset default -j "$(nproc)" --target duplicator duplicator_resources
exec "$here/build/bin/duplicator" "$@"
