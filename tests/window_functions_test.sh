#!/bin/sh
# SPDX-License-Identifier: MIT
# window_functions_test.sh WINDOW_TESTS FUNCTION...: every test function the window
# test program has (as Qt Test lists them) is one CTest runs, so that none compiles
# and never runs.
program=$1
shift
has=$(QT_QPA_PLATFORM=offscreen "$program" -functions 2>/dev/null | sed 's/()$//' | sort)
registered=$(printf '%s\n' "$@" | sort)
if [ "$has" != "$registered" ]; then
    echo "FAILED: the window tests and the registered ones differ:" >&2
    printf '%s\n' "$has" >"${TMPDIR:-/tmp}/window-has.$$"
    printf '%s\n' "$registered" | diff "${TMPDIR:-/tmp}/window-has.$$" - >&2
    rm -f "${TMPDIR:-/tmp}/window-has.$$"
    exit 1
fi
echo "every window test function is registered"
