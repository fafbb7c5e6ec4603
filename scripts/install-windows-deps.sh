#!/usr/bin/env bash
# Installs what the Windows edition needs to be cross-built and tested here: mingw-w64, Wine, the
# Windows builds of zlib and libgcrypt, GoogleTest's sources, an X display, OpenSSL's command (the
# HTTPS test server beside Wine), and the zh_CN.UTF-8 locale under which Wine's ANSI code page is 936
# (GBK). Does nothing when everything is there.
set -euo pipefail

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 fonts-wine libz-mingw-w64-dev
  libgcrypt-mingw-w64-dev googletest locales xvfb icewm x11-utils openssl)

as_root=()
if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || { echo "install-windows-deps: need root or sudo" >&2; exit 1; }
  as_root=(sudo)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "install-windows-deps: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${as_root[@]}" apt-get update -qq
  "${as_root[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if ! locale -a | grep -qi '^zh_CN\.utf-\?8$'; then
  "${as_root[@]}" localedef -i zh_CN -f UTF-8 zh_CN.UTF-8
fi
