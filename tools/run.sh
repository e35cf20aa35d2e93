#!/usr/bin/env bash
# Installs what is missing, builds the program and starts it.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/tools/deps.sh"
cd "$here"
cmake --preset default
cmake --build --preset default -j "$(nproc)"
exec "$here/build/bin/duplicator" "$@"
