#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, build and script file names its licence in its first lines.
# Usage: licence_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=0
while IFS= read -r -d '' file; do
    if ! head -n 3 "$file" | grep -q 'SPDX-License-Identifier: MIT'; then
        echo "no SPDX-License-Identifier line: $file" >&2
        missing=1
    fi
done < <(find . \( -path ./build -o -path ./.git -o -path ./fuzz/corpus -o -path ./tests/data \) \
    -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \
    -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name '*.in' -o -name CMakeLists.txt \
    -o -path './tools/*' -o -path './.ci/*' -o -name rules \) -print0)
[ -f LICENSE ] || { echo "no LICENSE file" >&2; missing=1; }
exit $missing
