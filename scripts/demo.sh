#!/usr/bin/env bash
# Installs what is needed, builds the headless core and shows it at work: a robot
# configuration is loaded and the retarget solver steps through a captured pose.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh core
scripts/build.sh -DVORNIX_BUILD_EDITOR=OFF
build/bin/bench_retarget_step --benchmark_min_time=0.2
