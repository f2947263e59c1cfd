#!/bin/sh
# Installs the Debian packages Tessora needs to build, test and run.
set -e
SUDO=
[ "$(id -u)" -eq 0 ] || SUDO=sudo
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake ninja-build pkg-config clang \
  qt6-base-dev qt6-translations-l10n libgl-dev libarchive-dev zlib1g-dev liblzma-dev libzstd-dev libdeflate-dev libxxhash-dev libgtest-dev \
  fonts-ipafont-gothic xvfb xauth xdotool \
  libarchive-tools p7zip-full python3-py7zr zstd xz-utils time unzip zip pigz python3 \
  desktop-file-utils appstream dpkg-dev file lintian devscripts \
  libc-l10n
