#!/bin/sh
# What the Windows build links that Debian has no mingw-w64 package of, built here with
# mingw-w64 into DEPS (include/, lib/): ISA-L from Debian's own source package libisal
# (fetched with apt-get source through a sources list of its own, so the machine's apt
# set-up is left alone; the archive's signature is checked as for any package), and
# GoogleTest from the source that libgtest-dev installs. Each is built once; a second run
# finds it and does nothing. Usage: tools/windows-deps.sh DEPS
set -eu
deps=$(realpath -m "$1")
mkdir -p "$deps/include" "$deps/lib" "$deps/src"
jobs=$("$(dirname "$0")/jobs.sh")

if [ ! -f "$deps/lib/libisal.a" ]; then
  apt="$deps/src/apt"
  mkdir -p "$apt/lists/partial"
  echo "deb-src [signed-by=/usr/share/keyrings/debian-archive-keyring.gpg]" \
       "http://deb.debian.org/debian bookworm main" > "$apt/sources.list"
  set -- -o Dir::Etc::SourceList="$apt/sources.list" -o Dir::Etc::SourceParts=/dev/null \
         -o Dir::State::Lists="$apt/lists" -o APT::Sandbox::User=root
  apt-get -q "$@" update
  rm -rf "$deps/src/isal"
  mkdir -p "$deps/src/isal"
  (cd "$deps/src/isal" && apt-get -q "$@" source --download-only libisal &&
   tar xf libisal_*.orig.tar.*)
  source=$(find "$deps/src/isal" -mindepth 1 -maxdepth 1 -type d | head -n 1)
  make -C "$source" -f Makefile.unx arch=mingw AS=nasm CC=x86_64-w64-mingw32-gcc-posix \
       -j"$jobs" lib >/dev/null
  mkdir -p "$deps/include/isa-l"
  cp "$source"/include/*.h "$deps/include/isa-l/"
  cp "$source/include/isa-l.h" "$deps/include/" 2>/dev/null || true
  cp "$source/bin/isa-l.a" "$deps/lib/libisal.a"
fi

if [ ! -f "$deps/lib/libgtest.a" ]; then
  cmake -S /usr/src/googletest -B "$deps/src/googletest" \
        -DCMAKE_TOOLCHAIN_FILE="$(dirname "$(realpath "$0")")/../cmake/MinGW.cmake" \
        -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$deps" -Dgtest_disable_pthreads=OFF \
        >/dev/null
  MAKEFLAGS= cmake --build "$deps/src/googletest" -j"$jobs" >/dev/null
  cmake --install "$deps/src/googletest" >/dev/null
fi
