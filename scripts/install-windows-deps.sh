#!/usr/bin/env bash
# Installs what the Windows edition needs to be cross-built and tested here: mingw-w64, Wine, the
# Windows builds of zlib and libgcrypt, GoogleTest's sources, an X display with a Chinese face,
# OpenSSL's command (the HTTPS test server beside Wine), the zh_CN.UTF-8 locale under which Wine's ANSI
# code page is 936 (GBK), and a static liblzma built from Debian's xz-utils source archive, as Debian
# has no mingw-w64 package of it. Does nothing when everything is there.
set -euo pipefail

packages=(cmake ninja-build g++-mingw-w64-x86-64-posix wine wine64 fonts-wine libz-mingw-w64-dev
  libgcrypt-mingw-w64-dev googletest locales xvfb icewm x11-utils openssl fonts-wqy-zenhei curl xz-utils)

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

# liblzma, for the delta patches: static, so that no DLL ships beside the programs, and built with the
# project's own toolchain file, which searches this prefix (keep the two in step). Only the library:
# xz's CMake build has no translations, and its commands and tests are left out.
lzma_version=5.4.1
lzma_prefix=/opt/qiwu-mingw/liblzma-$lzma_version
lzma_archive=xz-utils_$lzma_version.orig.tar.xz
lzma_sha256=5d9827aa1875b21c288f78864bb26d2650b436ea8d2cad364e4921eb6266a5a5 # bookworm's Sources index
if [ ! -f "$lzma_prefix/lib/liblzma.a" ] || [ ! -f "$lzma_prefix/lib/cmake/liblzma/liblzma-config.cmake" ]; then
  echo "install-windows-deps: building liblzma $lzma_version for mingw-w64 into $lzma_prefix"
  toolchain="$(cd "$(dirname "$0")/.." && pwd)/cmake/toolchains/mingw-w64-x86_64.cmake"
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  # The build's chatter is shown only when a step fails.
  quietly() { "$@" >"$work/log" 2>&1 || { cat "$work/log" >&2; exit 1; }; }
  curl -fsS --retry 3 -o "$work/$lzma_archive" "http://deb.debian.org/debian/pool/main/x/xz-utils/$lzma_archive"
  # Fetched over plain HTTP: the digest is what vouches for the bytes.
  got=$(sha256sum "$work/$lzma_archive" | cut -d' ' -f1)
  if [ "$got" != "$lzma_sha256" ]; then
    echo "install-windows-deps: $lzma_archive has the SHA-256 $got, not $lzma_sha256" >&2
    exit 1
  fi
  tar -xJf "$work/$lzma_archive" -C "$work"
  quietly cmake -S "$work/xz-$lzma_version" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBUILD_TESTING=OFF
  quietly cmake --build "$work/build" --target liblzma -j2
  # Staged, then moved into place whole: a build cut short never leaves a prefix that looks complete.
  quietly cmake --install "$work/build" --component liblzma_Development --prefix "$work/stage"
  "${as_root[@]}" mkdir -p "$(dirname "$lzma_prefix")"
  "${as_root[@]}" rm -rf "$lzma_prefix.partial"
  "${as_root[@]}" cp -R "$work/stage" "$lzma_prefix.partial"
  "${as_root[@]}" rm -rf "$lzma_prefix"
  "${as_root[@]}" mv "$lzma_prefix.partial" "$lzma_prefix"
fi
