#!/usr/bin/env bash
# Installs what is needed, builds everything and runs every test (unit, end-to-end, and each
# benchmark once, briefly). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh -DVORNIX_BUILD_EDITOR=ON -DVORNIX_BUILD_TESTS=ON -DVORNIX_BUILD_BENCHMARKS=ON
cd build
ctest --output-on-failure --timeout 300 -j2
