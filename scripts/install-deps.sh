#!/usr/bin/env bash
# Installs every Debian package needed to build, test and run the demo.
# Works as root or through sudo; does nothing when everything is already there.
set -euo pipefail

packages=(
  # toolchain
  build-essential cmake pkg-config clang-format-16
  # the fuzz build: clang with libFuzzer and the sanitizer runtimes
  clang libclang-rt-14-dev
  # libraries
  qt6-base-dev qt6-base-dev-tools qt6-webengine-dev qt6-webengine-dev-tools qt6-webchannel-dev
  libqt6webenginecore6-bin libqt6opengl6-dev
  libcurl4-openssl-dev libssl-dev libx11-dev zlib1g-dev
  # delta patches: the suffix array of the maker's side, xz on both sides
  libdivsufsort-dev liblzma-dev
  # Qt's own translations (standard buttons, dialogs, the browser panes' menus) in Chinese
  qt6-translations-l10n
  # tests and benchmarks
  googletest libgtest-dev libbenchmark-dev libcpp-httplib-dev strace
  # the delta benchmark's peers
  bsdiff zstd bc
  # an X display for GUI and process tests, input and screenshots
  xvfb icewm xdotool x11-utils x11-apps imagemagick fonts-wqy-zenhei
  # peers in tests and benchmarks
  curl nginx-light
  # the Debian package and the checks of its desktop entry and metainfo
  dpkg-dev desktop-file-utils appstream
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-deps: need root or sudo to install: ${missing[*]}" >&2; exit 1; }
  as_root=(sudo)
fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -qq
"${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
