#!/bin/sh
# SPDX-License-Identifier: MIT
# one_core_test.sh WINDOW: the window holds the hand-over itself and does not load
# libtavocrypt.so as well, so that its process has one core, one key and one
# settings cache.
window=$1
if readelf -d "$window" | grep NEEDED | grep -q libtavocrypt; then
    echo "FAILED: $window loads libtavocrypt.so beside its own core" >&2
    exit 1
fi
if ! nm "$window" | grep -q ' T EncryptText$'; then
    echo "FAILED: $window does not hold the hand-over (EncryptText)" >&2
    exit 1
fi
echo "one core in the window"
