#!/bin/sh
# SPDX-License-Identifier: MIT
# platform_seam_test.sh SOURCE_DIR ROOM...: no room but platform/ includes a header of the
# operating system. (The build compiles every room against tests/seam/ as well,
# where such headers stop it; this also catches the ones the C++ library itself
# includes, such as <unistd.h>.) Nothing outside platform/ includes the headers of
# one platform's folder (platform/windows/wide.h): platform/wide.h is their face.
cd "$1" || exit 1
shift
for room in "$@"; do
    [ -d "$room" ] || { echo "FAILED: no room $room" >&2; exit 1; }
done
headers='(unistd|fcntl|termios|iconv|pwd|getopt|poll|dirent|signal|limits|sys/[a-z_]+|windows|io|direct|process)\.h|csignal'
found=$(grep -rnE "^#include <($headers)>" "$@")
if [ -n "$found" ]; then
    echo "FAILED: system headers outside platform/:" >&2
    echo "$found" >&2
    exit 1
fi
# The faces and the tests too ask platform/'s headers, not a platform's own.
found=$(grep -rnE '^#include "platform/[a-z]+/' --exclude-dir=platform --exclude-dir=build \
    --exclude-dir=.git --include='*.cpp' --include='*.h' --include='*.c' .)
if [ -n "$found" ]; then
    echo "FAILED: a platform's own header outside platform/:" >&2
    echo "$found" >&2
    exit 1
fi
echo "every room asks the operating system through platform/"
