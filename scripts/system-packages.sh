#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing Tessomat need:
# GLFW (headers and library), EGL (headers and library, for computing without
# a window), Mesa's OpenGL drivers (llvmpipe when there is no GPU), the Xvfb
# virtual X server and xdotool; with the argument `test` also Chromium and its
# WebDriver, for the tests that drive the notebook viewer and the census site in
# a browser, PostgreSQL, whose server the census store's tests start, and
# Golly (bgolly), the oracle of the rules of the 3 x 3 block and of the von
# Neumann and hexagonal neighbourhoods, of rule trees and of bounded grids, and
# xclip, with which the window's editor tests copy and paste through the system
# clipboard.  Does nothing when all are there.
set -euo pipefail

packages=(
    build-essential cmake pkg-config
    libglfw3-dev libgl1-mesa-dri libglx-mesa0 libegl1 libegl-dev libegl-mesa0
    xvfb xauth xdotool
    python3-venv
)
if [ "${1:-}" = test ]; then
    packages+=(chromium chromium-driver postgresql golly xclip)
fi
missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing Debian packages: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
