# SPDX-License-Identifier: MIT
# python-dotenv's reading of a .env file: read_env.py FILE..., as escaping.py writes.
import sys

from dotenv import dotenv_values

from escaping import write_entries

write_entries(lambda file: sorted(dotenv_values(file, interpolate=True).items()), sys.argv[1:])
