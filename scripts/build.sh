#!/usr/bin/env bash
# Configures and builds with Ninja and ccache. Extra arguments go to CMake.
# BUILD_DIR (default build) names the build folder; executables land in $BUILD_DIR/bin.
set -euo pipefail
cd "$(dirname "$0")/.."
# Paths inside the repository are hashed relative to it, so a fresh clone in another folder
# reuses the objects of an earlier build.
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$PWD}"
export CCACHE_NOHASHDIR="${CCACHE_NOHASHDIR:-1}"
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
cmake --build "$build_dir"
