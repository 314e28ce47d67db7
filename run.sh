#!/usr/bin/env bash
# Installs what is missing, builds, and starts the console.
set -euo pipefail
cd "$(dirname "$0")"
./setup.sh --target talvex-tool talvex-sim
exec ./build/talvex-tool "$@"
