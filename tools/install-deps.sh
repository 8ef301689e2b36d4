#!/usr/bin/env bash
# Installs the Debian packages the clock needs to build, test and run, once.
# Only packages that are missing are installed; a machine that has them all is left alone.
set -euo pipefail

packages=(
  # build and run
  cmake ninja-build g++ pkg-config libgtest-dev libbenchmark-dev
  zlib1g-dev libdeflate-dev libjpeg62-turbo-dev libexpat1-dev libagg-dev libfreetype-dev
  libfontconfig-dev libpolyclipping-dev qt6-base-dev libsdl2-mixer-dev
  libcurl4-openssl-dev fonts-dejavu-core fonts-liberation2
  # the General MIDI sound font the MIDI synthesiser plays with
  timgm6mb-soundfont
  # tests that need a display, and test oracles
  xvfb xauth xcompmgr trayer x11-utils imagemagick libpng-dev
  # the scripted HTTP server of the web-image tests
  python3
  # SVG drawings are compared by eye with a common viewer's rendering
  librsvg2-bin
  # autostart entries are checked with desktop-file-validate
  desktop-file-utils
  # the desktop layer (EWMH and input shapes over xcb) and its X checks
  libxcb1-dev libxcb-shape0-dev openbox xdotool wmctrl
  # the user journeys: two monitors on one screen, and time moved by libfaketime
  x11-xserver-utils faketime
  # fuzz targets: clang with its libFuzzer runtime
  clang libclang-rt-14-dev
  # benchmarks
  libcairo2-dev libspng-dev
  # the idle and start-up benchmarks measure the clock against xclock
  x11-apps
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing missing packages: ${missing[*]}"
sudo=()
[ "$(id -u)" -ne 0 ] && sudo=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -qq
"${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
