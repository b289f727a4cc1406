# SPDX-License-Identifier: MIT
# docker compose's reading of .env files given as a service's env_file:
# read_compose.py FILE..., as escaping.py writes. One "docker-compose config" for all
# the files (a service each), in an empty environment, so that a name without a
# value stays without one.
import os
import subprocess
import sys
import tempfile

import yaml

from escaping import write_entries

files = [os.path.abspath(file) for file in sys.argv[1:]]
with tempfile.TemporaryDirectory() as folder:
    project = os.path.join(folder, "docker-compose.yml")
    with open(project, "w", encoding="utf-8") as out:
        yaml.safe_dump({"version": "3.9", "services": {
            "s%d" % at: {"image": "none", "env_file": file} for at, file in enumerate(files)}},
            out)
    shown = subprocess.run(["docker-compose", "--project-directory", folder, "-f", project,
                            "config"], env={"PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                                            "HOME": folder},
                           check=True, capture_output=True).stdout
services = yaml.safe_load(shown)["services"]


def read(file):
    environment = services["s%d" % files.index(os.path.abspath(file))].get("environment", {})
    # config writes a "$" of a value as "$$".
    return sorted((name, None if value is None else str(value).replace("$$", "$"))
                  for name, value in environment.items())


write_entries(read, sys.argv[1:])
