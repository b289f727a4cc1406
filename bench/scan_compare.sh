#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Whole-process CPU time and peak memory of 'tavocrypt-cli scan' over a tree of
# 2,000 files and 200 MB (settings files, prose, logs, Base64 blobs, binary and
# UTF-16 files, ten of 5 MB beside many of 40 to 110 KB, cipher texts among them),
# beside grep -r -c -F '{tavo' and ripgrep on the same tree, in alternation.
# Usage: bench/scan_compare.sh [ROUNDS]   (default 5)
source "$(dirname "${BASH_SOURCE[0]}")/../tools/common.sh"
# ripgrep only for this measurement, not for CI.
install_missing "${BUILD_PACKAGES[@]}" time grep ripgrep python3

rounds=${1:-5}
build="${TAVOCRYPT_BENCH_BUILD:-$TOP/build/bench}"
cmake -S "$TOP" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVOCRYPT_BUILD_TESTS=OFF \
    -DTAVOCRYPT_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" --target tavocrypt-cli >/dev/null
cli="$build/cli/tavocrypt-cli"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A throwaway key for the measurement only.
export TAVOCRYPT_TEXTKEY=000102030405060708090A0B0C0D0E0F
export XDG_CONFIG_HOME="$work/config"
for ((at = 0; at < 40; at++)); do
    printf 'secret %d\n' "$at" | "$cli" encrypt --format legacy
    printf 'secret %d\n' "$at" | "$cli" encrypt --format sealed
done > "$work/texts"

python3 - "$work/tree" "$work/texts" <<'PY'
import os, random, sys
root, texts = sys.argv[1], open(sys.argv[2]).read().split()
r = random.Random(31)
words = ("the server Password timeout=30 user_name /var/log/app enabled true 0x1F listen "
         "port: 8080 # and of to in is that for it with as was on be at by this had not "
         "are but from or have an they which you were her all she there would their we "
         "him been has when who will more no if out so said what up its about into than "
         "them can only other new some could time these two may then do first any my now "
         "such like our over man me even most made after also did many before must through").split()
def prose(size):
    out, n = [], 0
    while n < size:
        line = " ".join(r.choice(words) for _ in range(r.randint(4, 14)))
        if r.random() < 0.01:
            line += " = " + r.choice(texts)
        out.append(line); n += len(line) + 1
    return "\n".join(out) + "\n"
block = prose(1 << 20)
b64 = "".join(r.choice("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
              for _ in range(1 << 20))
binary = bytes(r.getrandbits(8) if r.random() < 0.7 else 0 for _ in range(1 << 20))
def piece(source, size):
    start = r.randrange(0, len(source) - size) if size < len(source) else 0
    return (source * (size // len(source) + 1))[start:start + size]
total = 0
for at in range(2000):
    folder = os.path.join(root, "d%02d" % (at % 40), "e%d" % (at % 7))
    os.makedirs(folder, exist_ok=True)
    big = at % 200 == 0          # 10 files of 5 MB
    size = (5 << 20) if big else r.randint(40 << 10, 110 << 10)
    kind = at % 10
    if kind == 7:
        data = "\n".join(b64[i:i + 76] for i in range(0, len(b64), 76)).encode()
        data = piece(data, size)
        name = "blob%d.pem" % at
    elif kind == 8:
        data = piece(binary, size)
        name = "data%d.bin" % at
    elif kind == 9:
        data = b"\xff\xfe" + piece(block, size // 2).encode("utf-16-le")
        name = "win%d.ini" % at
    else:
        data = piece(block, size).encode()
        name = "%s%d.%s" % (("app", "notes", "server")[at % 3], at, ("conf", "txt", "log", "yaml")[at % 4])
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
    total += len(data)
print("tree: 2000 files, %.0f MB" % (total / 1e6))
PY

# Runs a command, its output thrown away, and prints "cpu_seconds peak_kib" (as
# compare.sh measures).
measure() {
    (
        /usr/bin/time -f '%M' -o "$work/time" "$@" </dev/null >/dev/null
        [ $? -le 1 ] || exit 1 # grep's 1: no match in some file
        times
    ) >"$work/times" || { echo "failed: $*" >&2; exit 1; }
    awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.3f ", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' \
        "$work/times"
    cat "$work/time"
}
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

echo "machine: $(nproc) cores, $(awk -F': ' '/model name/ { print $2; exit }' /proc/cpuinfo)"
echo "tools: $(grep --version | head -1), $(rg --version | head -1)"
"$cli" scan "$work/tree" | tail -3
find "$work/tree" -type f -exec cat {} + >/dev/null # the tree in the page cache for every tool alike
declare -A cpu=() mem=()
for ((round = 0; round < rounds; round++)); do
    for tool in scan grep rg rg-one-thread; do
        case $tool in
        scan) result=$(measure "$cli" scan "$work/tree") ;;
        grep) result=$(measure grep -r -c -F '{tavo' "$work/tree") ;;
        rg) result=$(measure rg -uuu -c -F '{tavo' "$work/tree") ;;
        rg-one-thread) result=$(measure rg -uuu -j1 -c -F '{tavo' "$work/tree") ;;
        esac
        cpu[$tool]+="${result% *}"$'\n'
        mem[$tool]="${result#* }"
    done
done
base=$(printf '%s' "${cpu[grep]}" | median)
printf '\n%-16s %9s %8s %10s\n' tool "cpu s" "÷ grep" "peak KiB"
for tool in scan grep rg rg-one-thread; do
    seconds=$(printf '%s' "${cpu[$tool]}" | median)
    printf '%-16s %9.3f %8.2f %10s\n' "$tool" "$seconds" "$(awk -v a="$seconds" -v b="$base" 'BEGIN { print a / b }')" "${mem[$tool]}"
done

# Memory against one file's size: the same bytes as one file of 1 MB and of 200 MB.
find "$work/tree" -type f -exec cat {} + | head -c 200M > "$work/one-large"
head -c 1M "$work/one-large" > "$work/one-small"
printf '\n%-24s %10s\n' "scan of one file" "peak KiB"
for file in one-small one-large; do
    result=$(measure "$cli" scan "$work/$file")
    printf '%-24s %10s\n' "$file ($(du -h "$work/$file" | cut -f1))" "${result#* }"
done
