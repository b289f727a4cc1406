#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Installs the build into a temporary prefix and builds the README's examples
# against it, with pkg-config and with find_package, as a caller would.
# Usage: install_test.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1 source=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT

cmake --install "$build" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name tavocrypt.pc)")/..
export PKG_CONFIG_PATH="$libdir/pkgconfig" LD_LIBRARY_PATH="$libdir"
export TAVOCRYPT_TEXTKEY=000102030405060708090A0B0C0D0E0F

test -L "$libdir/libtavocrypt.so.1"
cc -Wall -Werror -o "$prefix/with-pkg-config" "$source/docs/examples/read_setting.c" \
    $(pkg-config --cflags --libs tavocrypt)
test "$("$prefix/with-pkg-config" FhnYBUxv4o8=)" = hello

cmake -S "$source/tests/consumer" -B "$prefix/consumer" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
    -DEXAMPLE="$source/docs/examples/read_setting.c" >/dev/null
cmake --build "$prefix/consumer" >/dev/null
test "$("$prefix/consumer/read_setting" T06HXRZZ1bJ+fLRpI2/iig==)" = 12345678
if "$prefix/consumer/read_setting" Pz73LWYppYM= 2>"$prefix/error"; then exit 1; fi
grep -q 'cannot decrypt the setting: Invalid file format' "$prefix/error"

if command -v python3 >/dev/null; then
    test "$(python3 "$source/docs/examples/read_setting.py" qKx6rSNv4o4=)" = "中文"
fi

# Without an argument, each example shows the round trip under a key of the user's
# own, as a new user runs it after 'tavocrypt-cli key new'.
(
    unset TAVOCRYPT_TEXTKEY
    export HOME="$prefix/home" XDG_CONFIG_HOME="$prefix/home/.config"
    "$prefix/bin/tavocrypt-cli" key new >/dev/null
    examples=("$prefix/with-pkg-config" "$prefix/consumer/read_setting")
    command -v python3 >/dev/null && examples+=("python3 $source/docs/examples/read_setting.py")
    for example in "${examples[@]}"; do
        out=$($example)
        grep -q "^'a sample setting' under your key: [A-Za-z0-9+/]*=*$" <<<"$out"
        test "$(tail -n 1 <<<"$out")" = "decrypted again: a sample setting"
    done
)
echo "installed library, header, pkg-config file and CMake package work"
