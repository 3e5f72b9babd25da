#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, gl, e2e, and each
# benchmark once, briefly), then runs the scene tests again under the sanitizers.
# Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DVORNIX_BUILD_EDITOR=ON -DVORNIX_BUILD_TESTS=ON -DVORNIX_BUILD_BENCHMARKS=ON
(cd build && ctest --output-on-failure --timeout 300 -j2)

# The scene and its physics worlds once more under AddressSanitizer and UndefinedBehaviorSanitizer:
# stale handles and freed bodies are the faults that would crash the editor while it drives a robot.
export CCACHE_BASEDIR="$PWD" CCACHE_NOHASHDIR=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNIX_SANITIZE=ON \
  -DVORNIX_BUILD_EDITOR=ON -DVORNIX_BUILD_TESTS=ON -DVORNIX_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build build-asan --target test_engine_scene
(cd build-asan/bin && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ./test_engine_scene --gtest_brief=1)
