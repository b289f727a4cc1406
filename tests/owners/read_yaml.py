# SPDX-License-Identifier: MIT
# PyYAML's safe reading of a YAML file: read_yaml.py FILE..., as escaping.py writes.
import sys

import yaml

from escaping import write_entries
from tree_names import scalars


def read(file):
    with open(file, "rb") as data:
        return sorted(scalars(yaml.safe_load(data)))


write_entries(read, sys.argv[1:])
