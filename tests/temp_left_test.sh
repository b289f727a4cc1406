#!/bin/sh
# SPDX-License-Identifier: MIT
# temp_left_test.sh start|check LISTING: a test run leaves the temporary folder as it
# found it. "start" runs before the first test and notes what is there; "check",
# after the last one, names whatever is there now that was not. Only the names the
# tests and the libraries they use make count (the tests' own, mktemp's, Qt's
# runtime folder): what other programs on the machine make meanwhile is theirs.
mode=$1 listing=$2
folder=${TMPDIR:-/tmp}
list() {
    find "$folder" -mindepth 1 -maxdepth 1 -user "$(id -u)" \
        \( -name '*tavocrypt*' -o -name 'tmp.*' -o -name 'runtime-*' \) 2>/dev/null | LC_ALL=C sort
}
case $mode in
start)
    list >"$listing"
    ;;
check)
    # Run alone, without the start, there is nothing to hold the folder to.
    [ -e "$listing" ] || { echo "nothing was noted at the start: $listing"; exit 0; }
    left=$(list | LC_ALL=C comm -13 "$listing" -)
    rm -f "$listing"
    if [ -n "$left" ]; then
        echo "FAILED: the tests left these in $folder:" >&2
        printf '%s\n' "$left" >&2
        exit 1
    fi
    ;;
*)
    echo "usage: $0 start|check LISTING" >&2
    exit 2
    ;;
esac
