#!/usr/bin/env bash
# Installs every Debian package that building, playing and testing Quenmoor needs. Safe to run again: it only
# installs what is missing.
set -euo pipefail

PACKAGES=(
  g++ clang libclang-rt-dev cmake ninja-build ccache make pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libsdl2-dev libx11-dev libgl-dev libegl-dev libgl1-mesa-dri libglx-mesa0 mesa-utils
  glslang-dev glslang-tools spirv-cross libspirv-cross-c-shared-dev
  libstb-dev fonts-dejavu-core
  xvfb xauth xdotool xdg-utils
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "setup: installing ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi
export DEBIAN_FRONTEND=noninteractive
"${SUDO[@]}" apt-get update -q
"${SUDO[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
