# SPDX-License-Identifier: MIT
# How the owners' readers write what they read: one "name<TAB>value" line an entry
# (with more than one file, "FILE<TAB>name<TAB>value"); a name alone where the
# owner holds it without a value. Backslash, tab, CR and LF as \\ \t \r \n; other
# control characters and lone surrogates as \uXXXX.
import sys


def escaped(text):
    out = []
    for character in text:
        code = ord(character)
        if character in "\\\t\r\n":
            out.append({"\\": "\\\\", "\t": "\\t", "\r": "\\r", "\n": "\\n"}[character])
        elif code < 0x20 or code == 0x7F or 0xD800 <= code <= 0xDFFF:
            out.append("\\u%04X" % code)
        else:
            out.append(character)
    return "".join(out)


def write_entries(read, files):
    """Writes what read(FILE) gives (pairs of name and value, or None) for each file."""
    out = open(sys.stdout.fileno(), "w", encoding="utf-8", closefd=False)
    for file in files:
        prefix = file + "\t" if len(files) > 1 else ""
        for name, value in read(file):
            line = prefix + escaped(name)
            if value is not None:
                line += "\t" + escaped(value)
            out.write(line + "\n")
    out.flush()
