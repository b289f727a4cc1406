# SPDX-License-Identifier: MIT
# The scalars of a JSON or YAML document under the tool's names: "$.a.b" for a key
# of letters, digits, "_" and "-", else '$["a b"]'; "$.a[0]" for an item.
import json
import re


def scalar_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return None
    return value if isinstance(value, str) else str(value)


def member(path, key):
    key = scalar_text(key) if not isinstance(key, str) else key
    if key is not None and re.fullmatch(r"[A-Za-z0-9_-]+", key):
        return path + "." + key
    return path + "[" + json.dumps("null" if key is None else key, ensure_ascii=False) + "]"


def scalars(value, path="$"):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from scalars(item, member(path, key))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from scalars(item, "%s[%d]" % (path, index))
    else:
        yield path, scalar_text(value)
