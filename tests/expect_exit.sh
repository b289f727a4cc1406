#!/bin/sh
# SPDX-License-Identifier: MIT
# expect_exit.sh STATUS TEXT COMMAND...: COMMAND exits with STATUS and says TEXT on
# standard error.
expected=$1 text=$2
shift 2
err=$("$@" 2>&1 >/dev/null)
status=$?
if [ "$status" -ne "$expected" ]; then
    echo "FAILED: exit status $status, expected $expected; it said: $err" >&2
    exit 1
fi
case $err in
*"$text"*) ;;
*)
    echo "FAILED: it said '$err', expected '$text'" >&2
    exit 1
    ;;
esac
