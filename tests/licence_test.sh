#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Every source, build and script file names its licence in its first lines.
# Usage: licence_test.sh SOURCE_DIR
set -euo pipefail
cd "$1"
missing=0
# One awk reads the first three lines of each file the find names (one a line).
unnamed=$(find . \( -path ./build -o -path ./.git -o -path ./fuzz/corpus -o -path ./tests/data \) \
    -prune -o -type f \( -name '*.cpp' -o -name '*.h' -o -name '*.c' \
    -o -name '*.sh' -o -name '*.py' -o -name '*.cmake' -o -name '*.in' -o -name CMakeLists.txt \
    -o -path './tools/*' -o -path './.ci/*' -o -name rules \) -print |
    awk '{
        found = 0
        for (n = 0; n < 3 && (getline line < $0) > 0; n++)
            if (line ~ /SPDX-License-Identifier: MIT/)
                found = 1
        close($0)
        if (!found)
            print "no SPDX-License-Identifier line: " $0
    }')
if [ -n "$unnamed" ]; then
    echo "$unnamed" >&2
    missing=1
fi
[ -f LICENSE ] || { echo "no LICENSE file" >&2; missing=1; }
exit $missing
