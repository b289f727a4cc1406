#!/bin/sh
# SPDX-License-Identifier: MIT
# platform_seam_test.sh SOURCE_DIR: no folder but platform/ includes a header of the
# operating system. (The build compiles every room against tests/seam/ as well,
# where such headers stop it; this also catches the ones the C++ library itself
# includes, such as <unistd.h>.)
cd "$1" || exit 1
headers='(unistd|fcntl|termios|iconv|pwd|getopt|poll|dirent|signal|limits|sys/[a-z_]+|windows|io|direct|process)\.h|csignal'
found=$(grep -rnE "^#include <($headers)>" crypt seal formats fileio settings codepage syntax scan handover window cli app i18n)
if [ -n "$found" ]; then
    echo "FAILED: system headers outside platform/:" >&2
    echo "$found" >&2
    exit 1
fi
echo "every room asks the operating system through platform/"
