#!/usr/bin/env bash
# Installs everything the build, the tests, the benchmarks and the demo need
# on a Debian 12 machine. Run as root. (console-setup-linux: the console font
# that tools/font/make_font8x14.py turns into the built-in graphics font;
# libx11-dev: the window's idle read watches the X connection itself;
# libsamplerate: the playback's resampling between two sound cards' clocks;
# libpulse-dev: playback straight to a PulseAudio server;
# libxtst-dev: the whole-program tests type and click through XTEST;
# pulseaudio and its clients: the private sound server of the audio tests;
# librsvg2-bin draws the bitmap icon; dpkg-dev, desktop-file-utils, man-db and
# groff-base build the Debian package and check the installed tree; clang-14
# and its runtime libraries: the fuzz targets, libFuzzer included; python3:
# the soak run's overrun watch.)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
apt-get update
apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build pkg-config clang-format \
    libsdl2-dev libx11-dev libxtst-dev libpng-dev libgtest-dev libgmock-dev libbenchmark-dev libfftw3-dev \
    libsamplerate0-dev libpulse-dev \
    xvfb xauth xdotool imagemagick x11-apps x11-utils tmux \
    console-setup-linux sox pulseaudio pulseaudio-utils \
    librsvg2-bin dpkg-dev desktop-file-utils man-db groff-base \
    clang-14 libclang-rt-14-dev python3
