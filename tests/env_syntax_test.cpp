// SPDX-License-Identifier: MIT
// .env files read as python-dotenv reads them (docker compose reads its env files
// through it): the cases of tests/owners/env_cases.txt, checked against the reader
// and, where it is installed, against python-dotenv itself; statements it passes
// over; and the references exec expands.
#include "process.h"
#include "syntax/env_references.h"
#include "syntax/rewrite.h"
#include "syntax/syntax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

namespace tavo::syntax {
namespace {

// Reads Env documents through ReadDocument and compares names and values with a tab-separated
// table of cases; a Python script then puts the same table to python-dotenv, so reader and owner
// are held to one set of answers. Both sides undo the table's backslash escapes themselves, in
// Unescaped and in the script's unescaped, so the two must change together. The remaining tests
// keep their inputs inline: one follows passed-over statements into TRewrite, the other expands
// references through a lookup function.
const std::string kCasesFile = std::string(TAVOCRYPT_TEST_DATA_DIR) + "/../owners/env_cases.txt";

// A backslash before n, r or t gives the control character, and before any other character it
// gives that character, so two backslashes become one. A lone backslash at the very end is kept,
// as nothing follows it.
std::string Unescaped(std::string_view text) {
    std::string out;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '\\' || at + 1 == text.size()) {
            out += text[at];
            continue;
        }
        const char escaped = text[++at];
        out += escaped == 'n' ? '\n' : escaped == 'r' ? '\r' : escaped == 't' ? '\t' : escaped;
    }
    return out;
}

struct TEnvCase {
    std::size_t line = 0;
    std::string text, name, value;
};

std::vector<TEnvCase> EnvCases() {
    std::ifstream file(kCasesFile, std::ios::binary);
    std::vector<TEnvCase> cases;
    std::size_t number = 0;
    for (std::string line; std::getline(file, line);) {
        // Counted before comments and blank lines are passed over, so that the number is the one
        // an editor shows.
        ++number;
        if (line.empty() || line.front() == '#')
            continue;
        // Without any tab, first is npos and first + 1 wraps to 0, so the second search also ends
        // at npos and the check below reports the row. It has to be EXPECT: ASSERT returns without
        // a value, which a function returning a vector cannot do.
        const std::size_t first = line.find('\t'), second = line.find('\t', first + 1);
        EXPECT_NE(second, std::string::npos) << "line " << number;
        const std::string value = line.substr(second + 1);
        // A value that begins with < is kept as written, since it is a marker to compare with and
        // not text to unescape.
        cases.push_back({number, Unescaped(line.substr(0, first)),
                         Unescaped(line.substr(first + 1, second - first - 1)),
                         value.starts_with("<") ? value : Unescaped(value)});
    }
    return cases;
}

TEST(Env, ReadsTheCasesAsTheOwnerReadsThem) {
    const std::vector<TEnvCase> cases = EnvCases();
    // An unreadable table gives no rows, and the loop below would then pass without checking
    // anything.
    ASSERT_GT(cases.size(), 50u);
    for (const TEnvCase& row : cases) {
        SCOPED_TRACE("env_cases.txt line " + std::to_string(row.line));
        const TDocument document = ReadDocument(TSyntax::Env, row.text);
        std::string found = "<absent>";
        for (const TEntry& entry : document.entries) // the last one counts
            if (entry.name == row.name)
                found = entry.isString ? entry.value : "<none>";
        EXPECT_EQ(found, row.value);
    }
}

// Prints one line per mismatch and still exits with 0, so the caller must look at the output as
// well as the status. Interpolation is off because the table holds values before references are
// expanded. A row needs exactly two tabs here: a third would end the script with an error, while
// EnvCases would take it into the value.
constexpr const char* kDotenvCheck =
    "import os, sys, logging, tempfile\n"
    "logging.disable(logging.CRITICAL)\n"
    "from dotenv import dotenv_values\n"
    "def unescaped(s):\n"
    "    out, i = [], 0\n"
    "    while i < len(s):\n"
    "        if s[i] == '\\\\' and i + 1 < len(s):\n"
    "            out.append({'n': '\\n', 'r': '\\r', 't': '\\t'}.get(s[i + 1], s[i + 1]))\n"
    "            i += 2\n"
    "        else:\n"
    "            out.append(s[i])\n"
    "            i += 1\n"
    "    return ''.join(out)\n"
    "lines = open(sys.argv[1], encoding='utf-8').read().split('\\n')\n"
    "for number, line in enumerate(lines, 1):\n"
    "    if not line or line.startswith('#'):\n"
    "        continue\n"
    "    text, name, value = line.split('\\t')\n"
    "    with tempfile.NamedTemporaryFile('wb', suffix='.env', delete=False) as file:\n"
    "        file.write(unescaped(text).encode('utf-8'))\n"
    "    values = dotenv_values(file.name, interpolate=False)\n"
    "    os.unlink(file.name)\n"
    "    name = unescaped(name)\n"
    "    found = '<absent>' if name not in values else values[name]\n"
    "    found = '<none>' if found is None else found\n"
    "    if found != (value if value.startswith('<') else unescaped(value)):\n"
    "        print(f'line {number}: {name} reads as {found!r}')\n";

// The cases are the owner's own reading, where python-dotenv is installed.
TEST(Env, TheCasesAreAsPythonDotenvReadsThem) {
    if (test::RunProcess("/usr/bin/python3", {"-c", "import dotenv"}).exitStatus != 0)
        GTEST_SKIP() << "needs python3-dotenv";
    // After -c and the script, the next argument arrives as sys.argv[1], the path of the table.
    const auto check = test::RunProcess("/usr/bin/python3", {"-c", kDotenvCheck, kCasesFile});
    // The status tells that the script reached its end, the empty output that no row differed.
    EXPECT_EQ(check.exitStatus, 0) << check.err;
    EXPECT_EQ(check.out, "");
}

TEST(Env, StatementsNotReadArePassedOverWithTheirLine) {
    const std::string text = "A=1\nB: 2\n\n  C=\"open\nD=4\nE='x'y # z\nF=6\n";
    const TDocument document = ReadDocument(TSyntax::Env, text);
    std::vector<std::string> names;
    for (const TEntry& entry : document.entries)
        names.push_back(entry.name);
    EXPECT_EQ(names, (std::vector<std::string>{"A", "D", "F"}));
    // ASSERT, because the loop below indexes three elements.
    ASSERT_EQ(document.skipped.size(), 3u);
    const std::pair<std::size_t, std::string> skipped[] = {
        {2, "B: 2"}, {4, "C=\"open"}, {6, "E='x'y # z"}};
    for (std::size_t at = 0; at < 3; ++at) {
        EXPECT_EQ(document.skipped[at].line, skipped[at].first);
        EXPECT_EQ(text.substr(document.skipped[at].begin,
                              document.skipped[at].end - document.skipped[at].begin),
                  skipped[at].second);
    }
    // A rewrite keeps them byte for byte, and refuses one that would read another.
    TRewrite rewrite(TSyntax::Env, text, document);
    // The index counts the entries read, not the lines: 0 is A, 1 is D and 2 is F.
    rewrite.Replace(1, "V");
    EXPECT_TRUE(rewrite.Insert("G", "W"));
    EXPECT_EQ(rewrite.Text(), "A=1\nB: 2\n\n  C=\"open\nD=V\nE='x'y # z\nF=6\nG=W\n");
    EXPECT_NO_THROW(rewrite.Verify(rewrite.Text(), "'file'"));
    // Starts again from the unchanged text, so the edits above play no part.
    TRewrite opening(TSyntax::Env, text, document);
    // F="6" x has text after its closing quote, as E has, so it would no longer read back as 6 and
    // Verify has to throw.
    opening.ReplaceWritten(2, "\"6\" x", "6");
    EXPECT_THROW(opening.Verify(opening.Text(), "'file'"), Exception);
}

struct TExpansionCase {
    const char* value;
    const char* expanded;
};

TEST(Env, ReferencesExpandAsDotenvExpandsThem) {
    const std::map<std::string, std::string, std::less<>> set = {
        {"A", "a"}, {"EMPTY", ""}, {"B_2", "b"}};
    // An unset name gives nullopt, a set but empty one an empty view. The views point into the
    // map, which must outlive the pieces made from them.
    const TEnvLookup lookup = [&](std::string_view name) -> std::optional<std::string_view> {
        const auto found = set.find(name);
        return found == set.end() ? std::nullopt : std::optional<std::string_view>(found->second);
    };
    // A reference ends at the first closing brace: in ${NONE:-${A}x} the default is ${A, and the
    // rest, x}, follows as plain text, giving ${Ax}. A default replaces only an unset name, so
    // ${EMPTY:-d} stays empty. Without a colon, A-d is itself looked up as a name and found unset;
    // a colon followed by anything but a minus leaves the reference as written.
    const TExpansionCase cases[] = {
        {"plain", "plain"},
        {"$A", "$A"},
        {"x${A}y", "xay"},
        {"${A}.${B_2}-${NONE}.", "a.b-."},
        {"${NONE:-d}|${EMPTY:-d}|${A:-d}", "d||a"},
        {"${NONE-d}|${A-d}|${A+o}|${A:+o}|${A:?gone}", "|||${A:+o}|${A:?gone}"},
        {"${NONE:-${A}x}", "${Ax}"},
        {"${NONE:-{x}}", "{x}"},
        {"${NONE:-}", ""},
        {"$$A", "$$A"},
        {"$$${A}", "$$a"},
        {"$", "$"},
        {"${A", "${A"},
        {"${}", ""},
        {"${1A}|${A B}|${ A}", "||"},
        {"${A:x}${A}", "${A:x}a"},
        {"${${A}", ""},
    };
    for (const TExpansionCase& row : cases) {
        SCOPED_TRACE(row.value);
        // Views own no text, so they are joined while the row and the map still exist.
        std::vector<std::string_view> pieces;
        ExpandEnvReferences(row.value, lookup, pieces);
        std::string expanded;
        for (const std::string_view piece : pieces)
            expanded += piece;
        EXPECT_EQ(expanded, row.expanded);
    }
}

} // namespace
} // namespace tavo::syntax
