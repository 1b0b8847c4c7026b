#!/usr/bin/env bash
# Installs the kit into a temporary prefix and builds a door from outside the
# tree three ways: the CMake package, pkg-config, and add_subdirectory(). Each
# door runs on a demo BBS and must end with exit code 4 and the caller's level
# raised from 10 to 11 in EXITINFO.BBS.
# usage: run.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
src=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "install test: $*" >&2; exit 1; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
for f in bin/ascendo bin/ascsetup bin/ratool bin/ascendo-tryout bin/moxi-console include/moxi/moxi.h include/moxi/version.h \
         share/man/man1/ascendo.1 share/man/man1/ascsetup.1 share/man/man1/ratool.1 \
         share/man/man1/ascendo-tryout.1 share/man/man1/moxi-console.1 share/doc/moxi/guide.md \
         share/doc/moxi/examples/oneliners/main.cpp; do
  [ -e "$prefix/$f" ] || fail "$f not installed"
done
# The face and what it includes, not the kit's inside.
for f in include/moxi/platform/presenter.h include/moxi/platform/console_server.h include/moxi/data/notice.h; do
  [ ! -e "$prefix/$f" ] || fail "$f is installed, though the face does not include it"
done
lib=$(find "$prefix" -name libmoxi.a)
[ -n "$lib" ] || fail "libmoxi.a not installed"
# Neither the source nor the build directory is written into what is installed.
for f in "$prefix"/bin/* "$lib"; do
  if grep -a -q -F -e "$src/" -e "$build/" "$f"; then fail "$f holds the path it was built in"; fi
done
pcdir=$(dirname "$(find "$prefix" -name moxi.pc)")
[ -d "$pcdir" ] || fail "moxi.pc not installed"
# A door directory for a BBS takes the door component alone.
cmake --install "$build" --prefix "$work/doordir" --component door >/dev/null
[ -x "$work/doordir/bin/ascendo" ] && [ -x "$work/doordir/bin/ascsetup" ] || fail "the door component lacks its programs"
[ ! -e "$work/doordir/bin/ratool" ] && [ -z "$(find "$work/doordir" -name '*.a')" ] || fail "the door component holds more than the door"
# The sources stay behind: the door is built from a copy.
cp -r "$src/tests/install/door" "$work/door"
cxx=${CXX:-c++}

cmake -S "$work/door" -B "$work/by-package" -DCMAKE_PREFIX_PATH="$prefix" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "find_package(moxi) failed"; }
cmake --build "$work/by-package" >>"$work/package.log" 2>&1 || { cat "$work/package.log"; fail "door build through the CMake package failed"; }

flags=$(PKG_CONFIG_PATH=$pcdir pkg-config --cflags --libs moxi) || fail "pkg-config does not know moxi"
mkdir -p "$work/by-pkgconfig"
# shellcheck disable=SC2086
"$cxx" -std=c++20 "$work/door/door.cpp" -o "$work/by-pkgconfig/door" $flags || fail "door build through pkg-config failed"

cmake -S "$work/door" -B "$work/by-subdir" -DMOXI_SOURCE_DIR="$src" \
  -DCMAKE_CXX_COMPILER="$cxx" >"$work/subdir.log" 2>&1 || { cat "$work/subdir.log"; fail "add_subdirectory() of the kit failed"; }
cmake --build "$work/by-subdir" -j4 >>"$work/subdir.log" 2>&1 || { cat "$work/subdir.log"; fail "door build with the kit as a subdirectory failed"; }
# A consumer gets the kit, not the kit's tests.
if grep -q test_support "$work/by-subdir/moxi/Makefile" 2>/dev/null; then fail "the kit's tests are built for a consumer"; fi

for how in by-package by-pkgconfig by-subdir; do
  bbs=$work/bbs-$how
  # A caller on standard I/O: a local call without a terminal would end at once.
  "$prefix/bin/ratool" demo "$bbs" --remote >/dev/null
  mkfifo "$bbs/line"
  set +e
  (cd "$bbs" && RA=$bbs MOXI_COM1=stdio "$work/$how/door" <>"$bbs/line" >/dev/null 2>&1)
  code=$?
  set -e
  [ "$code" -eq 4 ] || fail "$how: the door ended with $code, not 4"
  level=$("$prefix/bin/ratool" get "$bbs/EXITINFO.BBS" SecurityLevel)
  [ "$level" = 11 ] || fail "$how: SecurityLevel is $level after the door, not 11"
done
echo "install test: the door built and ran through the CMake package, pkg-config and add_subdirectory()"
