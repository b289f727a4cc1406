#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process CPU time and memory of tavocrypt-cli, in the old format ("ours")
# and the sealed one, beside base64 (GNU coreutils), OpenSSL's Blowfish-ECB with
# Base64, and cat of a file the size of the output (the cost of moving the bytes
# alone), on the same random files, run in alternation so that the machine's
# drift hits all alike.
# Usage: bench/compare.sh [ROUNDS]   (default 5; the 1 GiB size gets 3 at most)
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
install_missing "${BUILD_PACKAGES[@]}" openssl time coreutils

rounds=${1:-5}
build="$TOP/build/bench"
cmake -S "$TOP" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOCRYPT_BUILD_TESTS=OFF \
    -DTAVOCRYPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target tavocrypt-cli >/dev/null
cli="$build/cli/tavocrypt-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# Throwaway keys for the measurement only.
export TAVOCRYPT_TEXTKEY=000102030405060708090A0B0C0D0E0F
ossl=(openssl enc -bf-ecb -a -A -K 000102030405060708090A0B0C0D0E0F -provider legacy -provider default)

# Runs a command, its output thrown away, and prints "cpu_seconds peak_kib": the
# CPU time from bash's times (to the millisecond; GNU time rounds to 10 ms), the
# peak memory from GNU time.
measure() {
    (
        /usr/bin/time -f '%M' -o "$work/time" "$@" </dev/null >/dev/null || exit 1
        times
    ) >"$work/times" || { echo "failed: $*" >&2; exit 1; }
    # The second line of times: the children's user and system time, as 0m0.123s.
    awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f ", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
        "$work/times"
    cat "$work/time"
}

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "tools: $(base64 --version | head -1), $(openssl version)"
printf '\n%-8s %-18s %9s %8s %10s %8s %10s\n' size tool "cpu s" "MB/s" "÷ base64" "÷ cat" "peak KiB"

for size in 1 100 1024; do
    n=$rounds
    [ "$size" -ge 1024 ] && [ "$n" -gt 3 ] && n=3
    plain="$work/plain"
    head -c "${size}M" /dev/urandom > "$plain"
    "$cli" encrypt --binary "$plain" > "$work/ours.b64"
    "$cli" encrypt --binary --format sealed "$plain" > "$work/sealed.b64"
    base64 -w0 "$plain" > "$work/base64.b64"
    "${ossl[@]}" -in "$plain" > "$work/openssl.b64"

    declare -A cpu=() mem=()
    for ((round = 0; round < n; round++)); do
        for tool in ours-encrypt sealed-encrypt base64-encode openssl-encrypt cat-encrypt \
            ours-decrypt sealed-decrypt base64-decode openssl-decrypt cat-decrypt; do
            case $tool in
            ours-encrypt) result=$(measure "$cli" encrypt --binary "$plain") ;;
            sealed-encrypt) result=$(measure "$cli" encrypt --binary --format sealed "$plain") ;;
            base64-encode) result=$(measure base64 -w0 "$plain") ;;
            openssl-encrypt) result=$(measure "${ossl[@]}" -in "$plain") ;;
            ours-decrypt) result=$(measure "$cli" decrypt --binary "$work/ours.b64") ;;
            sealed-decrypt) result=$(measure "$cli" decrypt --binary "$work/sealed.b64") ;;
            base64-decode) result=$(measure base64 -d "$work/base64.b64") ;;
            openssl-decrypt) result=$(measure "${ossl[@]}" -d -in "$work/openssl.b64") ;;
            cat-encrypt) result=$(measure cat "$work/ours.b64") ;;
            cat-decrypt) result=$(measure cat "$plain") ;;
            esac
            cpu[$tool]+="${result% *}"$'\n'
            mem[$tool]="${result#* }"
        done
    done
    for direction in encrypt decrypt; do
        base=$(printf '%s' "${cpu[base64-${direction/crypt/code}]}" | median)
        copy=$(printf '%s' "${cpu[cat-$direction]}" | median)
        for tool in ours-$direction sealed-$direction base64-${direction/crypt/code} openssl-$direction \
            cat-$direction; do
            seconds=$(printf '%s' "${cpu[$tool]}" | median)
            awk -v size="$size" -v tool="$tool" -v s="$seconds" -v base="$base" -v copy="$copy" \
                -v kib="${mem[$tool]}" \
                'BEGIN { mbs = s > 0 ? size * 1.048576 / s : 0
                         printf "%-8s %-18s %9.3f %8.0f %10.2f %8.2f %10d\n", size " MiB", tool, s, mbs,
                             (base > 0 ? s / base : 0), (copy > 0 ? s / copy : 0), kib }'
        done
    done
    unset cpu mem
done
echo
echo "÷ base64, ÷ cat: the tool's CPU time over base64's and over cat's of a file the size"
echo "of the output (ours.b64 for encrypt, the plain file for decrypt); medians of the rounds"

# recrypt to the sealed format, in bounded memory whatever the size: a file of one
# old-format line of each size, and of 100,000 short lines; to standard output,
# which waits in a temporary file until every line has passed.
printf '\n%-16s %-18s %9s %10s\n' input tool "cpu s" "peak KiB"
for size in 1 100 1024 lines; do
    if [ "$size" = lines ]; then
        for ((line = 0; line < 100000; line++)); do echo FhnYBUxv4o8=; done > "$work/stored.txt"
        label="100,000 lines"
    else
        head -c "${size}M" /dev/urandom | "$cli" encrypt --binary > "$work/stored.txt"
        label="$size MiB, 1 line"
    fi
    seconds=""
    for ((round = 0; round < rounds; round++)); do
        result=$(measure "$cli" recrypt --binary "$work/stored.txt")
        seconds+="${result% *}"$'\n'
    done
    printf '%-16s %-18s %9.3f %10d\n' "$label" "recrypt --binary" \
        "$(printf '%s' "$seconds" | median)" "${result#* }"
done

# Settings files: 10,000 old-format values in 10 MB of INI and of JSON, found by
# name (values) and moved to the sealed format (recrypt, to another file so that
# each round starts alike), beside recrypt of the same values as lines.
filler=$(head -c 1000 /dev/zero | tr '\0' x)
{
    for ((entry = 0; entry < 10000; entry++)); do
        printf '[service%d]\r\n; %s\r\nPassword = FhnYBUxv4o8=\r\n' "$entry" "$filler"
    done
} > "$work/app.ini"
{
    printf '{\n  "services": [\n'
    for ((entry = 0; entry < 10000; entry++)); do
        printf '    {"note": "%s", "password": "FhnYBUxv4o8="}%s\n' "$filler" \
            "$([ "$entry" -lt 9999 ] && echo ,)"
    done
    printf '  ]\n}\n'
} > "$work/app.json"
for ((line = 0; line < 10000; line++)); do echo FhnYBUxv4o8=; done > "$work/values.txt"
printf '\n%-16s %-34s %9s %10s\n' input tool "cpu s" "peak KiB"
run_rows() {
    local label=$1
    shift
    local seconds="" result
    for ((round = 0; round < rounds; round++)); do
        result=$(measure "$@")
        seconds+="${result% *}"$'\n'
    done
    printf '%-16s %-34s %9.3f %10d\n' "$label" "${*:2:2}" "$(printf '%s' "$seconds" | median)" \
        "${result#* }"
}
run_rows "10,000 lines" "$cli" recrypt "$work/values.txt"
run_rows "INI, 10 MB" "$cli" values --name Password "$work/app.ini"
run_rows "INI, 10 MB" "$cli" recrypt --name Password -o "$work/out.ini" "$work/app.ini"
run_rows "JSON, 10 MB" "$cli" values --name '$.services[*].password' "$work/app.json"
run_rows "JSON, 10 MB" "$cli" recrypt --name password -o "$work/out.json" "$work/app.json"
