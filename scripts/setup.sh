#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and any named as arguments (scripts that
# need more); only the missing ones, so a second run is quick.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

korvath_install_missing \
  g++ cmake ninja-build pkg-config ccache \
  juce-modules-source juce-tools \
  libasound2-dev libjack-jackd2-dev libfreetype-dev libfontconfig1-dev \
  libx11-dev libxext-dev libxrandr-dev libxinerama-dev libxcursor-dev \
  libpng-dev libjpeg-dev zlib1g-dev libfftw3-dev \
  libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev \
  xvfb xauth x11-utils fontconfig-config fonts-dejavu-core dconf-cli \
  "$@"
