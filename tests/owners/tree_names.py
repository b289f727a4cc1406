# SPDX-License-Identifier: MIT
# The scalars of a JSON or YAML document under the tool's names: "$.a.b" for a key
# of letters, digits, "_" and "-", else '$["a b"]'; "$.a[0]" for an item; "$[true]"
# for a key that is no string.
import json
import re


def scalar_text(value):
    if isinstance(value, bool):
        return "true" if value else "false"
    if value is None:
        return None
    return value if isinstance(value, str) else str(value)


def member(path, key):
    # A YAML key read as null, a boolean or a number is in brackets, unquoted, as the
    # tool names it ("$[true]" for "yes:"): apart from the string "true". The tool
    # names a number as written, so the cases write numbers as Python shows them.
    if not isinstance(key, str):
        return path + "[" + ("null" if key is None else scalar_text(key)) + "]"
    if re.fullmatch(r"[A-Za-z0-9_-]+", key):
        return path + "." + key
    return path + "[" + json.dumps(key, ensure_ascii=False) + "]"


def scalars(value, path="$"):
    if isinstance(value, dict):
        for key, item in value.items():
            yield from scalars(item, member(path, key))
    elif isinstance(value, list):
        for index, item in enumerate(value):
            yield from scalars(item, "%s[%d]" % (path, index))
    else:
        yield path, scalar_text(value)
