#!/usr/bin/env bash
# Cross-builds the Windows x64 deliverables (Korvath.exe, Korvath.vst3, Korvath.clap) and the host
# tests with Debian's mingw-w64 toolchain into build-win/ (or $KORVATH_WIN_BUILD_DIR), then proves
# them under wine on a private Xvfb display.
#   windows.sh [setup|build|test|all]   (default: all)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
source "$root/scripts/common.sh"
source "$root/scripts/display.sh"
build="${KORVATH_WIN_BUILD_DIR:-$root/build-win}"
deps="$build/deps"
export KORVATH_WIN_DEPS_PREFIX="$deps/prefix"
toolchain="$root/cmake/mingw-w64-x86_64.cmake"
artefacts="$build/Korvath_artefacts/Release"
wine_bin=/usr/lib/wine/wine64

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)

export CCACHE_BASEDIR="$root"
export CCACHE_NOHASHDIR=1

install_packages() {
  stage_begin "Windows: set-up (Debian packages)"
  korvath_install_missing \
    cmake ninja-build ccache dpkg-dev juce-modules-source juce-tools googletest \
    gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev \
    wine64 xvfb xauth x11-utils
}

# apt-get source needs deb-src lines; add Debian's own archive once if none are configured.
enable_sources() {
  apt-get source --print-uris libpng1.6 >/dev/null 2>&1 && return
  local list=/etc/apt/sources.list.d/korvath-deb-src.sources
  echo "Adding deb-src lines in $list"
  printf '%s\n' "Types: deb-src" "URIs: http://deb.debian.org/debian" \
    "Suites: bookworm bookworm-updates" "Components: main" \
    "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" | "${sudo_cmd[@]}" tee "$list" >/dev/null
  korvath_apt_get update -q
}

# Configures, builds and installs one CMake project for the target into the deps prefix.
build_dep() {
  local src="$1" name; shift
  name="$(basename "$src")"
  cmake -S "$src" -B "$deps/build/$name" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_INSTALL_PREFIX="$KORVATH_WIN_DEPS_PREFIX" "$@" >/dev/null
  # shellcheck disable=SC2046
  cmake --build "$deps/build/$name" --parallel "$(korvath_jobs)" -- $(korvath_load_limit) >/dev/null
  cmake --install "$deps/build/$name" >/dev/null
}

# Debian's JUCE has its bundled libpng and libjpeg removed and bookworm packages neither for mingw:
# build static copies from Debian's source packages. GoogleTest comes from Debian's source package too.
build_deps() {
  local stamp="$KORVATH_WIN_DEPS_PREFIX/.complete"
  [ -f "$stamp" ] && return
  enable_sources
  mkdir -p "$deps/src"
  (cd "$deps/src" && { ls -d libpng1.6-*/ >/dev/null 2>&1 || apt-get source -q libpng1.6; } \
                  && { ls -d libjpeg-turbo-*/ >/dev/null 2>&1 || apt-get source -q libjpeg-turbo; })
  local png jpeg sysroot=/usr/x86_64-w64-mingw32
  png="$(ls -d "$deps"/src/libpng1.6-*/ | head -n1)"
  jpeg="$(ls -d "$deps"/src/libjpeg-turbo-*/ | head -n1)"

  echo "Building static libpng, libjpeg and GoogleTest for Windows"
  build_dep "$png" -DPNG_SHARED=OFF -DPNG_STATIC=ON -DPNG_EXECUTABLES=OFF -DPNG_TESTS=OFF \
    -DZLIB_INCLUDE_DIR="$sysroot/include" -DZLIB_LIBRARY="$sysroot/lib/libz.a"
  build_dep "$jpeg" -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_SIMD=OFF
  build_dep /usr/src/googletest -DBUILD_GMOCK=OFF -DINSTALL_GTEST=ON

  # JUCE's JPEG loader defines JPEG_INTERNALS, which pulls in jpegint.h; and it wraps jpeglib.h in
  # a namespace, so "boolean" must be declared there even after windows.h declared its own.
  cp "$jpeg/jpegint.h" "$KORVATH_WIN_DEPS_PREFIX/include/"
  sed -i '/#ifndef __RPCNDR_H__/{N;N;s/#ifndef __RPCNDR_H__[^\n]*\n\(typedef unsigned char boolean;\)\n#endif/\1/}' \
    "$KORVATH_WIN_DEPS_PREFIX/include/jconfig.h"
  grep -q '^typedef unsigned char boolean;' "$KORVATH_WIN_DEPS_PREFIX/include/jconfig.h"
  touch "$stamp"
}

# Windows programs run under wine in a prefix of their own; CTest runs the host tests through it.
export WINEPREFIX="$build/wineprefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="
wine_env=(/usr/bin/env "WINEPREFIX=$WINEPREFIX" "WINEDEBUG=$WINEDEBUG" "WINEDLLOVERRIDES=$WINEDLLOVERRIDES" "$wine_bin")

host_tests=(korvath_vst3_host_test korvath_clap_host_tests)
host_test_names='^(vst3_host|clap_host)$'

build_project() {
  stage_begin "Windows: dependencies (libpng, libjpeg, GoogleTest)"
  build_deps
  stage_begin "Windows: build (mingw-w64, Release)"
  local emulator
  emulator="$(IFS=';'; echo "${wine_env[*]}")"
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DKORVATH_WIN_DEPS_PREFIX="$KORVATH_WIN_DEPS_PREFIX" \
    -DKORVATH_BUILD_BENCH=OFF -DCMAKE_CROSSCOMPILING_EMULATOR="$emulator"
  # shellcheck disable=SC2046
  cmake --build "$build" --parallel "$(korvath_jobs)" \
    --target Korvath_Standalone Korvath_VST3 Korvath_CLAP "${host_tests[@]}" -- $(korvath_load_limit)
}

stop_wine() {
  /usr/lib/wine/wineserver -k 2>/dev/null || true
}

failures=()
check() {
  local name="$1"; shift
  if "$@"; then echo "PASS $name"; else echo "FAIL $name"; failures+=("$name"); fi
}

exported_names() {
  x86_64-w64-mingw32-objdump -p "$1" | sed -n '/\[Ordinal\/Name Pointer\] Table/,/^$/p' \
    | sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p' | sort | tr '\n' ' '
}

expect_exports() {
  local got
  got="$(exported_names "$1")"
  [ "$got" = "$2 " ] || { echo "$1 exports: $got (expected: $2)"; return 1; }
}

# The deliverables must run on a bare Windows: they may import system DLLs only, none of the
# mingw runtime (libstdc++, libgcc, winpthread) or of zlib.
expect_system_imports_only() {
  local f bad=0
  for f in "$@"; do
    if x86_64-w64-mingw32-objdump -p "$f" | grep 'DLL Name:' | grep -i -E 'lib(stdc|gcc|winpthread)|zlib|libpng|jpeg'; then
      echo "$f imports a runtime DLL"; bad=1
    fi
  done
  return "$bad"
}

# Korvath.exe starts from default settings, shows its window, stays alive, and on a close request
# exits with status 0 after writing its settings file.
standalone_smoke() {
  local log="$build/standalone-smoke.log" pid rc settings
  rm -rf "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Korvath
  "$wine_bin" "$artefacts/Standalone/Korvath.exe" >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    xwininfo -name Korvath 2>/dev/null | grep -q IsViewable && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.2
  done
  xwininfo -name Korvath 2>/dev/null | grep -q IsViewable || { echo "no Korvath window appeared"; kill "$pid" 2>/dev/null; return 1; }
  sleep 4
  kill -0 "$pid" 2>/dev/null || { wait "$pid"; echo "Korvath.exe exited early with status $?"; return 1; }
  "$wine_bin" taskkill /IM Korvath.exe >/dev/null
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
  if kill -0 "$pid" 2>/dev/null; then
    echo "Korvath.exe did not quit within 20 seconds"; kill "$pid"; return 1
  fi
  rc=0; wait "$pid" || rc=$?
  [ "$rc" -eq 0 ] || { echo "Korvath.exe exited with status $rc"; return 1; }
  settings="$(ls "$WINEPREFIX"/drive_c/users/*/AppData/Roaming/Korvath/Korvath.settings 2>/dev/null | head -n1)"
  [ -n "$settings" ] && grep -q 'name="filterState"' "$settings" \
    || { echo "Korvath.exe left no settings file with the processor state"; return 1; }
}

# What Korvath.exe's window shows under wine, read off the X screen: the editor's title in its own
# fonts, its palette and its tab bar, as the Linux build's reference tool finds them (built when missing).
standalone_look() {
  local checker="${KORVATH_BUILD_DIR:-$root/build}/tests/host/scale/korvath_editor_reference" pid window rc=0
  if [ ! -x "$checker" ]; then
    "$root/scripts/setup.sh" >/dev/null && "$root/scripts/build.sh" korvath_editor_reference >/dev/null || return 1
  fi
  "$wine_bin" "$artefacts/Standalone/Korvath.exe" >"$build/standalone-look.log" 2>&1 &
  pid=$!
  for _ in $(seq 150); do
    window="$(xwininfo -name Korvath 2>/dev/null | awk '/Window id:/ { print $4 }')"
    [ -n "$window" ] && xwininfo -id "$window" | grep -q IsViewable && break
    sleep 0.2
  done
  sleep 4
  "$checker" check "${window:-0}" "$build/standalone-under-wine.ppm" || rc=1
  "$wine_bin" taskkill /IM Korvath.exe >/dev/null 2>&1
  wait "$pid" 2>/dev/null
  return "$rc"
}

run_tests() {
  # wine's processes end before their X server does.
  korvath_at_exit stop_wine
  start_display
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    stage_begin "Windows: wine prefix"
    timeout 300 "$wine_bin" wineboot --init >/dev/null 2>&1
    /usr/lib/wine/wineserver -w
  fi
  stage_begin "Windows: tests under wine"
  local vst3="$artefacts/VST3/Korvath.vst3/Contents/x86_64-win/Korvath.vst3"
  local clap="$artefacts/CLAP/Korvath.clap"
  check "Korvath.vst3 exports GetPluginFactory, InitDll and ExitDll" expect_exports "$vst3" "ExitDll GetPluginFactory InitDll"
  check "Korvath.clap exports only clap_entry" expect_exports "$clap" "clap_entry"
  check "the deliverables import system DLLs only" expect_system_imports_only "$artefacts/Standalone/Korvath.exe" "$vst3" "$clap"
  check "host tests under wine" ctest --test-dir "$build" --output-on-failure --timeout 600 --no-tests=error -R "$host_test_names"
  check "Korvath.exe starts, shows its window and quits cleanly under wine" standalone_smoke
  check "Korvath.exe's window shows the editor's palette, fonts and tab bar under wine" standalone_look
  if [ ${#failures[@]} -gt 0 ]; then
    echo "Windows checks failed: ${failures[*]}"
    return 1
  fi
  echo "Windows checks passed"
}

case "${1:-all}" in
  setup) install_packages ;;
  build) install_packages; build_project ;;
  test)  run_tests ;;
  all)   install_packages; build_project; run_tests ;;
  *) echo "usage: $0 [setup|build|test|all]" >&2; exit 2 ;;
esac
