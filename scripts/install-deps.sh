#!/usr/bin/env bash
# Installs the Debian 12 packages the build needs. Run as root (or with sudo).
#   scripts/install-deps.sh          everything: core, editor, tests and benchmarks
#   scripts/install-deps.sh core     only what the headless core and its tests need
set -euo pipefail

core=(
  build-essential cmake ninja-build ccache pkg-config python3
  libeigen3-dev nlohmann-json3-dev libspdlog-dev libfmt-dev libglm-dev libtinyxml2-dev libcli11-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev
  python3-dev pybind11-dev python3-numpy python3-dask python3-distributed python3-pytest
  locales
)
editor=(
  libbullet-dev libbox2d-dev
  libglfw3-dev python3-glad libstb-dev xvfb xauth libgl1-mesa-dri mesa-utils
  libassimp-dev libimgui-dev libmimalloc-dev
  qt6-base-dev qt6-base-dev-tools libx11-dev libxtst-dev
)

packages=("${core[@]}")
if [[ "${1:-all}" != core ]]; then
  packages+=("${editor[@]}")
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# The tests write files under a German locale (decimal comma) to show numbers stay locale-free.
if ! locale -a 2>/dev/null | grep -qiE '^de_DE\.utf-?8$'; then
  SUDO=""
  [[ $(id -u) -eq 0 ]] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  dpkg-query -W -f='${Status}' locales 2>/dev/null | grep -q 'install ok installed' ||
    { $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends locales; }
  $SUDO sed -i 's/^# *\(de_DE\.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^de_DE\.UTF-8 UTF-8' /etc/locale.gen || echo 'de_DE.UTF-8 UTF-8' | $SUDO tee -a /etc/locale.gen >/dev/null
  $SUDO locale-gen >/dev/null
fi
