# SPDX-License-Identifier: MIT
# The table of agreements: each case of cases/ read by its owners and by
# tavocrypt-cli (get, exec), then each name set and the owners read again. Started by
# tools/conformance, which makes the key, the homes and wine's prefix:
#   conformance.py CLI WORK [--no-wine] [--only SYNTAX,...]
# WINE names wine's loader and INI_READER the built read_ini.exe (without them,
# --no-wine). Exit status 1 on a difference not in deliberate.txt.
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
PYTHON = "/usr/bin/python3"
OWNERS = {  # a syntax's owners, the one the tool follows first
    "ini": ["windows"], "properties": ["java"], "env": ["compose", "dotenv"],
    "json": ["json"], "yaml": ["yaml"]}
SYNTAX_OF = {".ini": "ini", ".properties": "properties", ".env": "env", ".json": "json",
             ".yaml": "yaml", ".yml": "yaml"}
EXEC_TAKES = {"ini", "properties", "env"}


def unescaped(text):
    out, at = [], 0
    while at < len(text):
        if text[at] == "\\" and at + 1 < len(text):
            letter = text[at + 1]
            if letter == "u":
                out.append(chr(int(text[at + 2:at + 6], 16)))
                at += 6
                continue
            out.append({"t": "\t", "r": "\r", "n": "\n", "\\": "\\"}[letter])
            at += 2
        else:
            out.append(text[at])
            at += 1
    return "".join(out)


class Case:
    """A settings file of cases/ and what its owners read in it (FILE.expected)."""

    def __init__(self, file):
        self.file = file
        self.name = os.path.basename(file)
        self.syntax = SYNTAX_OF[os.path.splitext(file)[1]]
        self.dotnet_only = False
        self.following = set()
        self.expected = {owner: {} for owner in OWNERS[self.syntax]}
        owners = list(self.expected)
        with open(file + ".expected", encoding="utf-8") as lines:
            for line in lines.read().split("\n"):
                if not line or line.startswith("#"):
                    continue
                if line == "! .NET only":
                    self.dotnet_only = True
                elif line.startswith("~ "):  # names whose values follow others' (references)
                    self.following.update(unescaped(name) for name in line[2:].split(" "))
                elif line.startswith("@"):
                    owners = [line[1:]]
                else:
                    fields = line.split("\t")
                    if self.syntax == "ini":  # SECTION KEY [VALUE]
                        name = fields[1] if not fields[0] else fields[0] + "." + fields[1]
                        value = (fields[0], fields[1], unescaped(fields[2]) if len(fields) > 2
                                 else None)
                    else:
                        name = fields[0]
                        value = unescaped(fields[1]) if len(fields) > 1 else None
                    for owner in owners:
                        self.expected[owner][unescaped(name)] = value

    def values(self, owner):
        entries = self.expected[owner]
        if self.syntax != "ini":
            return entries
        return {name: looked[2] for name, looked in entries.items()}


def run(command, **options):
    return subprocess.run(command, capture_output=True, **options)


def lines_of(output):
    return [line for line in output.decode("utf-8", "surrogateescape").split("\n") if line]


def owners_read(owner, files, cases, wine):
    """{file: {name: value}} as the owner reads each file."""
    found = {file: {} for file in files}
    if not files:
        return found
    if owner == "windows":
        lookups = [(file, section, key) for file, case in zip(files, cases)
                   for section, key, _ in case.expected["windows"].values()]
        stdin = "".join("%s\t%s\t%s\n" % lookup for lookup in lookups).encode("utf-8")
        # wine's ANSI code page comes from the locale: 936, as on Simplified-Chinese Windows.
        shown = run(wine + ["-"], input=stdin, check=True,
                    env=dict(os.environ, LANG="zh_CN.UTF-8")).stdout
        for (file, section, key), line in zip(lookups, lines_of(shown)):
            name = key if not section else section + "." + key
            if line.startswith("="):
                found[file][name] = unescaped(line[1:])
        return found
    if owner == "java":
        stdin = "".join(file + "\n" for file in files).encode("utf-8")
        shown = run(["java", os.path.join(HERE, "ReadProperties.java"), "-"], input=stdin)
    else:
        reader = {"dotenv": "read_env.py", "compose": "read_compose.py", "json": "read_json.py",
                  "yaml": "read_yaml.py"}[owner]
        shown = run([PYTHON, os.path.join(HERE, reader)] + files + files)
        if shown.returncode != 0:  # a file it refuses: one at a time, to know which
            shown.stdout = b""
            for file in files:
                one = run([PYTHON, os.path.join(HERE, reader), file, file])
                if one.returncode != 0:
                    found[file] = None
                shown.stdout += one.stdout
    for line in lines_of(shown.stdout):
        fields = line.split("\t")
        if found.get(fields[0]) is not None:
            found[fields[0]][unescaped(fields[1])] = (unescaped(fields[2]) if len(fields) > 2
                                                      else None)
    return found


class Tool:
    def __init__(self, cli, home):
        self.cli = cli
        self.environment = {"PATH": "/usr/bin:/bin", "HOME": home, "LANGUAGE": "en",
                            "LC_ALL": "C.UTF-8", "XDG_CONFIG_HOME": os.path.join(home, "config")}

    def __call__(self, *arguments, stdin=b""):
        return run([self.cli] + list(arguments), input=stdin, env=self.environment)

    def get(self, file, name):
        """What get says of the name: ("value", plain), ("plain", None) where the entry holds
        no cipher text, ("absent", None), ("several", None), or ("error", message)."""
        got = self("get", file, name)
        said = got.stderr.decode("utf-8", "replace")
        if got.returncode == 0:
            return "value", got.stdout.decode("utf-8", "surrogateescape").removesuffix("\n")
        if "which holds no value" in said:
            return "no value", None
        if "holds no cipher text" in said:
            return "plain", None
        if "there is no entry" in said:
            return "absent", None
        if "is never read" in said:  # a name the owner passes over, told why
            return "not read", None
        if "names " in said and " entries of " in said:
            return "several", None
        return "error", said.strip()

    def exec(self, file):
        shown = self("exec", file, "--", "/usr/bin/env", "-0")
        if shown.returncode != 0:
            return None, shown.stderr.decode("utf-8", "replace").strip()
        variables = {}
        for entry in shown.stdout.decode("utf-8", "surrogateescape").split("\0"):
            name, _, value = entry.partition("=")
            if entry and name not in self.environment:
                variables[name] = value
        return variables, ""


def shown(value):
    if value is None:
        return "(none)"
    from escaping import escaped
    return escaped(value)


class Table:
    def __init__(self, deliberate):
        self.rows, self.failures, self.deliberate = [], [], deliberate

    def add(self, case, name, check, agrees, owner_value, tool_value):
        excused = (case, name) in self.deliberate or (case, "*") in self.deliberate
        verdict = "agrees" if agrees else ("deliberate" if excused else "DIFFERS")
        self.rows.append((verdict, case, name, check, owner_value, tool_value))
        if not agrees and not excused:
            self.failures.append(self.rows[-1])

    def show(self):
        for verdict, case, name, check, owner_value, tool_value in self.rows:
            line = "%-10s %-34s %-28s %-14s" % (verdict, case, name, check)
            if verdict != "agrees":
                line += " owner: %s | tool: %s" % (owner_value, tool_value)
            print(line.rstrip())
        agreed = sum(1 for row in self.rows if row[0] == "agrees")
        print("\n%d agree, %d deliberate, %d differ" % (
            agreed, len(self.rows) - agreed - len(self.failures), len(self.failures)))


def read_deliberate():
    pairs = set()
    with open(os.path.join(HERE, "deliberate.txt"), encoding="utf-8") as lines:
        for line in lines:
            if line.strip() and not line.startswith("#"):
                case, name, _reason = line.rstrip("\n").split("\t", 2)
                pairs.add((case, unescaped(name)))
    return pairs


def check_owners(table, cases, files, read):
    """The owners read what each case file says they read."""
    for case, file in zip(cases, files):
        for owner, expected in ((owner, case.values(owner)) for owner in case.expected):
            if case.dotnet_only:
                continue
            found = read[owner][file]
            if found is None:
                table.add(case.name, "*", owner + " reads", False, "(refused)", "")
                continue
            for name in sorted(set(expected) | (set(found) if case.syntax != "ini" else set())):
                table.add(case.name, name, owner + " reads", found.get(name) == expected.get(name),
                          shown(found.get(name)), "expected " + shown(expected.get(name)))


def check_tool_reads(table, tool, cases, files):
    """get finds each name the first owner has, and only those; exec gives its value."""
    for case, file in zip(cases, files):
        expected = case.values(OWNERS[case.syntax][0])
        for name, value in sorted(expected.items()):
            kind, _ = tool.get(file, name)
            present = value is not None
            # A .env name alone: python-dotenv holds it without a value. A YAML null
            # ("key:", "~") is an entry the tool lists, which holds no cipher text.
            absent = {"env": "no value", "yaml": "plain"}.get(case.syntax, "absent")
            agrees = kind in ("plain", "value") if present else kind in (absent, "not read")
            table.add(case.name, name, "get", agrees, "present" if present else "absent", kind)
        if case.syntax not in EXEC_TAKES:
            continue
        variables, refusal = tool.exec(file)
        if variables is None:
            table.add(case.name, "*", "exec", False, "runs", refusal)
            continue
        if case.syntax == "ini":
            # Windows looks names up without regard to case: exec hands each on as
            # the entry it reads writes it, a program finds it by any case.
            variables = {name.lower(): value for name, value in variables.items()}
            expected = {name.lower(): value for name, value in expected.items()}
        for name in sorted(set(expected) | set(variables)):
            table.add(case.name, name, "exec", variables.get(name) == expected.get(name),
                      shown(expected.get(name)), shown(variables.get(name)))


def set_copies(tool, cases, files, work):
    """Each name set in a copy of its case: [(case, file, name, text, refusal)]."""
    made = []
    for case, file in zip(cases, files):
        expected = case.values(OWNERS[case.syntax][0])
        for index, name in enumerate(sorted(n for n, v in expected.items() if v is not None)):
            copy = os.path.join(work, "set", case.name, str(index), case.name)
            os.makedirs(os.path.dirname(copy))
            with open(file, "rb") as source, open(copy, "wb") as target:
                target.write(source.read())
            text = "set %s of %s" % (name, case.name)
            done = tool("set", copy, name, stdin=(text + "\n").encode("utf-8"))
            refusal = "" if done.returncode == 0 else done.stderr.decode("utf-8", "replace")
            made.append((case, copy, name, text, refusal.strip()))
    return made


def check_sets(table, tool, made, read):
    """The owners read the same data but the value set, which decrypts to what was set, and
    get gives it back."""
    for case, copy, name, text, refusal in made:
        if refusal:
            table.add(case.name, name, "set", False, "sets", refusal)
            continue
        for owner in case.expected:
            if case.dotnet_only:
                continue
            expected = dict(case.values(owner))
            found = read[owner][copy]
            if found is None:
                table.add(case.name, name, "set, " + owner, False, "reads it", "(refused)")
                continue
            now = found.get(name)
            # The entry set, under each name the owner reads it by (INI ignores case); and
            # the values that follow others.
            same_entry = {n for n in expected if n == name or
                          case.syntax == "ini" and n.lower() == name.lower()}
            set_ones = {n: found.pop(n, None) for n in same_entry | {name}}
            for other in same_entry | case.following | {name}:
                expected.pop(other, None)
                found.pop(other, None)
            plain = tool("decrypt", stdin=(now or "").encode("utf-8") + b"\n")
            decrypted = plain.stdout.decode("utf-8", "replace").removesuffix("\n")
            same = {n: v for n, v in found.items() if case.syntax != "ini" or n in expected}
            others = same == {n: v for n, v in expected.items()
                              if case.syntax != "ini" or v is not None}
            alike = all(value == now for value in set_ones.values())
            table.add(case.name, name, "set, " + owner, plain.returncode == 0 and
                      decrypted == text and others and alike, "the set value and the rest",
                      "value %s, rest %s" % (shown(now), "same" if others else "changed: " +
                                             shown(repr(sorted(same.items())))))
        kind, plain = tool.get(copy, name)
        table.add(case.name, name, "set, get", (kind, plain) == ("value", text), text,
                  shown(plain) if kind == "value" else kind)


def main(arguments):
    cli, work = arguments[0], arguments[1]
    wine = os.environ.get("WINE"), os.environ.get("INI_READER")
    wine = [wine[0], wine[1]] if all(wine) and "--no-wine" not in arguments else None
    only = arguments[arguments.index("--only") + 1].split(",") if "--only" in arguments else None
    folder = os.path.join(HERE, "cases")
    cases = [Case(os.path.join(folder, name)) for name in sorted(os.listdir(folder))
             if not name.endswith(".expected")]
    cases = [case for case in cases if (wine or case.syntax != "ini") and
             (not only or case.syntax in only)]
    files = []
    for case in cases:  # copies, so that nothing the tool does reaches the cases
        copy = os.path.join(work, "original", case.name)
        os.makedirs(os.path.dirname(copy), exist_ok=True)
        with open(case.file, "rb") as source, open(copy, "wb") as target:
            target.write(source.read())
        files.append(copy)
    tool = Tool(cli, os.path.join(work, "home"))
    made = set_copies(tool, cases, files, work)
    owners = sorted({owner for case in cases for owner in case.expected})
    every = files + [copy for _, copy, _, _, refusal in made if not refusal]
    every_case = cases + [case for case, _, _, _, refusal in made if not refusal]
    read = {}
    for owner in owners:
        mine = [(file, case) for file, case in zip(every, every_case)
                if owner in case.expected and not case.dotnet_only]
        read[owner] = owners_read(owner, [f for f, _ in mine], [c for _, c in mine], wine)
    table = Table(read_deliberate())
    check_owners(table, cases, files, read)
    check_tool_reads(table, tool, cases, files)
    check_sets(table, tool, made, read)
    table.show()
    return 1 if table.failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
