# SPDX-License-Identifier: MIT
# Python's json reading of a JSON file (its bytes, so a byte-order mark and UTF-16
# are taken as json takes them): read_json.py FILE..., as escaping.py writes.
import json
import sys

from escaping import write_entries
from tree_names import scalars


def read(file):
    with open(file, "rb") as data:
        return sorted(scalars(json.loads(data.read())))


write_entries(read, sys.argv[1:])
