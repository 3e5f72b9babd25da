#!/usr/bin/env bash
# Configures and builds with Ninja and ccache. Extra arguments go to CMake.
# BUILD_DIR (default build) names the build folder; executables land in $BUILD_DIR/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
export CCACHE_DIR="${CCACHE_DIR:-${HOME:-/root}/.cache/vornix-ccache}"
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir"
