#!/bin/sh
# SPDX-License-Identifier: MIT
# open_key_file_test.sh WORK_DIR PROGRAM [EMULATOR]: the C interface refuses a key
# file that others may read and takes it once it is private. The mode is set from
# the host, which is also how wine shows a file's access list to Windows programs.
set -eu
work=$1/open-key-file
program=$2
emulator=${3:-}
rm -rf "$work" && mkdir -p "$work"
key=$work/textkey
printf '000102030405060708090A0B0C0D0E0F\n' >"$key"
name=$key
[ -z "$emulator" ] || name=$("$emulator" winepath -w "$key" 2>/dev/null)
chmod 644 "$key"
TAVOCRYPT_TEXTKEY= TAVOCRYPT_KEY_FILE=$name $emulator "$program" --open-key-file
chmod 600 "$key"
TAVOCRYPT_TEXTKEY= TAVOCRYPT_KEY_FILE=$name $emulator "$program" --private-key-file
