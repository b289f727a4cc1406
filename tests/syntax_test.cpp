// SPDX-License-Identifier: MIT
// The settings-file readers on fixtures written the way people write such files:
// where each value lies, rewriting one value leaves every other byte, new entries
// go where the syntax puts them, and the files' encodings come back as they were.
#include "coder_support.h"
#include "syntax/encoding.h"
#include "syntax/read_limits.h"
#include "syntax/rewrite.h"
#include "syntax/syntax.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace tavo::syntax {
namespace {

using test::Repeated;

std::string Fixture(const std::string& name) {
    std::ifstream file(std::string(TAVOCRYPT_TEST_DATA_DIR) + "/settings/" + name,
                       std::ios::binary);
    return {std::istreambuf_iterator<char>(file), {}};
}

struct TDecoded {
    TStoredText stored;
    TDocument document;
    TSyntax syntax;
};

TDecoded Read(const std::string& name) {
    TDecoded decoded;
    decoded.stored = DecodeStoredText(Fixture(name), "CP936");
    decoded.syntax = SyntaxOfFileName(name);
    decoded.document = ReadDocument(decoded.syntax, decoded.stored.utf8);
    return decoded;
}

const TEntry* Find(const TDocument& document, const std::string& name) {
    for (const TEntry& entry : document.entries)
        if (entry.name == name)
            return &entry;
    return nullptr;
}

constexpr const char* kSealed = "{tavo2}1yStuMcFELsAAQIDBAUGBwgJCgsMDQ4PEBESExQVFhc/"
                                "jTXLxpZNqBBK5Vc60JLX3EFeXTBF7HytbFRlGUQqrMU=";

struct TFoundCase {
    const char* file;
    const char* name;
    std::size_t line;
    const char* value;
};

TEST(Syntax, EachReaderFindsTheValuesWhereTheyAre) {
    const TFoundCase cases[] = {
        {"app.ini", "LogLevel", 4, "info"},
        {"app.ini", "database.Password", 9, "FhnYBUxv4o8="},
        {"app.ini", "database.ReplicaPassword", 11, "T06HXRZZ1bJ+fLRpI2/iig=="},
        {"app.ini", "api.Token", 14, kSealed},
        {"app.ini", "api.Greeting", 16, "spaced value"},
        {"windows-utf16.ini", "database.User", 8, "订单"},
        {"app.properties", "db.user", 4, "orders"},
        {"app.properties", "api.token", 6, kSealed},
        {"app.properties", "welcome.text", 7, "Hello, world"},
        {"app.properties", "public.id", 9, "QUJDREVGR0g="},
        {"gbk.properties", "db.comment", 3, "中文说明"},
        {"app.env", "DB_HOST", 2, "db.internal"},
        {"app.env", "API_TOKEN", 4, kSealed},
        {"app.env", "GREETING", 6, "Hello\nworld"},
        {"app.json", "$.database.password", 5, "FhnYBUxv4o8="},
        {"app.json", "$.services.mail.token", 9, kSealed},
        {"app.json", "$.services.search.token", 11, "qKx6rSNv4o4="}, // "\u003d" in the file
        {"app.yaml", "$.database.host", 3, "db.internal"},
        {"app.yaml", "$.services.mail.token", 8, kSealed},
        {"app.yaml", "$.services.search.token", 10, "T06HXRZZ1bJ+fLRpI2/iig=="},
        {"stored.txt", "3", 3, "T06HXRZZ1bJ+fLRpI2/iig=="},
    };
    for (const TFoundCase& expected : cases) {
        SCOPED_TRACE(std::string(expected.file) + " " + expected.name);
        const TDecoded decoded = Read(expected.file);
        const TEntry* entry = Find(decoded.document, expected.name);
        ASSERT_NE(entry, nullptr);
        EXPECT_EQ(entry->line, expected.line);
        EXPECT_EQ(entry->value, expected.value);
    }
    // A YAML block scalar and a JSON number are listed, never rewritten.
    EXPECT_FALSE(Find(Read("app.yaml").document, "$.services.notes")->isString);
    EXPECT_FALSE(Find(Read("app.json").document, "$.database.port")->isString);
}

// Writing a value in each entry's place, one at a time: the file reads back with
// every other entry as it was and that one as written, and every byte outside it
// is the same.
TEST(Syntax, RewritingOneValueChangesNothingElse) {
    const std::string written[] = {kSealed,
                                   "T06HXRZZ1bJ+fLRpI2/iig==", "a \"quoted\" #value\\ too"};
    for (const char* name : {"app.ini", "windows-utf16.ini", "app.properties", "gbk.properties",
                             "app.env", "app.json", "app.yaml", "stored.txt"}) {
        const TDecoded decoded = Read(name);
        const std::string& text = decoded.stored.utf8;
        for (const TEntry& entry : decoded.document.entries) {
            if (!entry.isString)
                continue;
            for (const std::string& value : written) {
                SCOPED_TRACE(std::string(name) + " " + entry.name + " <- " + value);
                std::string token;
                try {
                    token = WrittenValue(decoded.syntax, entry, value);
                } catch (const Exception&) {
                    continue; // a value the syntax cannot hold there (INI quotes, lines)
                }
                const std::string changed = Spliced(text, {{entry.begin, entry.end, token}});
                EXPECT_EQ(changed.substr(0, entry.begin), text.substr(0, entry.begin));
                EXPECT_EQ(changed.substr(entry.begin + token.size()), text.substr(entry.end));
                const TDocument reread = ReadDocument(decoded.syntax, changed);
                ASSERT_EQ(reread.entries.size(), decoded.document.entries.size());
                for (std::size_t at = 0; at < reread.entries.size(); ++at) {
                    EXPECT_EQ(reread.entries[at].name, decoded.document.entries[at].name);
                    const bool isThis = decoded.document.entries[at].begin == entry.begin;
                    EXPECT_EQ(reread.entries[at].value,
                              isThis ? value : decoded.document.entries[at].value);
                }
            }
        }
        // With nothing changed, the file's own bytes come back.
        EXPECT_EQ(EncodeStoredText(decoded.stored, text), Fixture(name));
    }
}

TEST(Syntax, SealedValuesGetTheQuotesTheSyntaxNeeds) {
    TEntry bare;
    bare.end = 1; // not an empty YAML scalar, which needs a blank after its colon
    TEntry empty;
    EXPECT_EQ(WrittenValue(TSyntax::Yaml, empty, "FhnYBUxv4o8="), " FhnYBUxv4o8=");
    EXPECT_EQ(WrittenValue(TSyntax::Yaml, bare, kSealed), "\"" + std::string(kSealed) + "\"");
    EXPECT_EQ(WrittenValue(TSyntax::Yaml, bare, "FhnYBUxv4o8="), "FhnYBUxv4o8=");
    EXPECT_EQ(WrittenValue(TSyntax::Ini, bare, kSealed), kSealed);
    EXPECT_EQ(WrittenValue(TSyntax::Env, bare, kSealed), kSealed);
    TEntry single = bare;
    single.quoting = TQuoting::Single;
    EXPECT_EQ(WrittenValue(TSyntax::Yaml, single, "it's"), "'it''s'");
    EXPECT_THROW(WrittenValue(TSyntax::Ini, bare, "two\nlines"), Exception);
    EXPECT_EQ(WrittenValue(TSyntax::Properties, bare, " two\nlines"), "\\ two\\nlines");
}

struct TPropertiesCase {
    std::string_view text;
    std::vector<std::pair<std::string, std::string>> entries; // as java.util.Properties reads them
};

// Each rule of java.util.Properties.load, as tests/owners/ReadProperties.java shows
// it reading the same text.
TEST(Syntax, PropertiesReadAsJavaReadsThem) {
    const TPropertiesCase cases[] = {
        {"a=\\ud83d\\ude00\n", {{"a", "\xF0\x9F\x98\x80"}}},
        {"a=\\u00fc\\u4E2D\n", {{"a", "ü中"}}},
        {"esc=\\t\\n\\r\\f\\b\\q\\\\\n", {{"esc", "\t\n\r\fbq\\"}}},
        {"cr=1\rcrlf=2\r\nlf=3\n", {{"cr", "1"}, {"crlf", "2"}, {"lf", "3"}}},
        {"key alone\nalone\n", {{"key", "alone"}, {"alone", ""}}},
        {"  # c\n  !c=1\n x=y # not a comment\n", {{"x", "y # not a comment"}}},
        {"# comment \\\nb=1\n", {{"b", "1"}}},
        {"c=a\\\n    b\\\r  c\n", {{"c", "abc"}}},
        {"c=a\\\n# not a comment\n", {{"c", "a# not a comment"}}},
        {"ke\\\n  y=v\nc6 \\\n  = v\n", {{"key", "v"}, {"c6", "v"}}},
        {"k\\ ey:v\nk2 : v2\nk3   v3\nk4 = \\ lead\n",
         {{"k ey", "v"}, {"k2", "v2"}, {"k3", "v3"}, {"k4", " lead"}}},
        {"=empty\n\\#hash=1\n\\u0020sp=2\n", {{"", "empty"}, {"#hash", "1"}, {" sp", "2"}}},
        {"c5=\\u0041\\U0041\ntrail=v \\", {{"c5", "AU0041"}, {"trail", "v "}}},
        {"# \\u12\n! \\u1\na=1\n", {{"a", "1"}}},
    };
    for (const TPropertiesCase& row : cases) {
        SCOPED_TRACE(std::string(row.text));
        std::vector<std::pair<std::string, std::string>> read;
        for (const TEntry& entry : ReadDocument(TSyntax::Properties, row.text).entries)
            read.emplace_back(entry.name, entry.value);
        EXPECT_EQ(read, row.entries);
    }
    // Beyond ASCII as Java's store writes it: \u escapes, which read the same in
    // any encoding; ASCII, as cipher texts are, as it is.
    const TEntry bare{};
    EXPECT_EQ(WrittenValue(TSyntax::Properties, bare, "Müller 中\xF0\x9F\x98\x80"),
              "M\\u00FCller \\u4E2D\\uD83D\\uDE00");
    EXPECT_EQ(WrittenValue(TSyntax::Properties, bare, kSealed), kSealed);
    const auto inserted = NewEntry(TSyntax::Properties, "", {}, "名 字", "V");
    ASSERT_TRUE(inserted);
    EXPECT_EQ(inserted->text, "\\u540D\\ \\u5B57=V\n");
}

struct TNewEntryCase {
    const char* file;
    const char* name;
    const char* after; // the text the new entry follows, then the entry as written
    const char* inserted;
};

TEST(Syntax, NewEntriesGoWhereTheSyntaxPutsThem) {
    const TNewEntryCase cases[] = {
        {"app.ini", "database.Token", "ReplicaPassword=\"T06HXRZZ1bJ+fLRpI2/iig==\"\r\n",
         "Token=V\r\n"},
        {"app.ini", "cache.Password", "Greeting=  spaced value  \r\n",
         "\r\n[cache]\r\nPassword = V\r\n"},
        {"app.properties", "new.key", "public.id=QUJDREVGR0g=", "\nnew.key=V"},
        {"app.env", "NEW_TOKEN", "PUBLIC_ID=QUJDREVGR0g=\n", "NEW_TOKEN=V\n"},
        {"app.json", "$.database.user", "\"port\": 5432", ",\n    \"user\": \"V\""},
        {"app.json", "$.services.mail.key", "\"retries\": 3", ", \"key\": \"V\""},
        {"app.yaml", "$.database.user", "port: 5432", "\n  user: V"},
    };
    for (const TNewEntryCase& expected : cases) {
        SCOPED_TRACE(std::string(expected.file) + " " + expected.name);
        const TDecoded decoded = Read(expected.file);
        const auto insertion =
            NewEntry(decoded.syntax, decoded.stored.utf8, decoded.document, expected.name, "V");
        ASSERT_TRUE(insertion);
        EXPECT_EQ(insertion->text, expected.inserted);
        const std::string after = expected.after;
        ASSERT_GE(insertion->at, after.size());
        EXPECT_EQ(decoded.stored.utf8.substr(insertion->at - after.size(), after.size()), after);
        std::string changed = decoded.stored.utf8;
        changed.insert(insertion->at, insertion->text);
        const TDocument reread = ReadDocument(decoded.syntax, changed);
        ASSERT_NE(Find(reread, expected.name), nullptr);
        EXPECT_EQ(Find(reread, expected.name)->value, "V");
    }
    const TDecoded json = Read("app.json");
    EXPECT_FALSE(NewEntry(TSyntax::Json, json.stored.utf8, json.document, "$.nowhere.key", "V"));
    EXPECT_FALSE(NewEntry(TSyntax::Lines, "", ReadDocument(TSyntax::Lines, ""), "1", "V"));
}

struct TRewriteCase {
    TSyntax syntax;
    const char* text;
    const char* name; // an entry's, or a new one's
    const char* value;
    const char* changed; // the text after
};

// Values written where the reader ends a key or a line as Java and python-dotenv
// do: after a key alone, after blanks alone, after a continued or a dangling line.
TEST(Syntax, ValuesWrittenAfterEveryKindOfKeyEndReadBack) {
    const TRewriteCase cases[] = {
        {TSyntax::Properties, "db.password\nother=1\n", "db.password", "V",
         "db.password=V\nother=1\n"},
        {TSyntax::Properties, "other=1\ndb.password", "db.password", "", "other=1\ndb.password="},
        {TSyntax::Properties, "key value\n", "key", "=V", "key \\=V\n"},
        {TSyntax::Properties, "key:value\n", "key", "=V", "key:=V\n"},
        {TSyntax::Properties, "key value\n", "new", ":V", "key value\nnew \\:V\n"},
        {TSyntax::Properties, "a=x\\\n  y\nb=2\n", "a", "", "a=\nb=2\n"},
        {TSyntax::Properties, "a \\\n  =x\n", "a", "V", "a \\\n  =V\n"},
        {TSyntax::Properties, "a=1\\", "a", "V", "a=V"},
        {TSyntax::Properties, "a\\\n", "a", "V", "a=V\n"},
        {TSyntax::Properties, "a=1\\\n", "new", "V", "a=1\\\n\nnew=V\n"},
        {TSyntax::Properties, "a=1\\", "new", "V", "a=1\\\n\nnew=V"},
        {TSyntax::Properties, "a=1\rb=x\\\r  y\r", "b", "V", "a=1\rb=V\r"},
        {TSyntax::Env, "B=2\rA=\"x\" # q\rC=3", "C", "V", "B=2\rA=\"x\" # q\rC=V"},
        {TSyntax::Env, "A=1 # one\n", "A", "", "A=\"\" # one\n"},
        // The owner reads a CR in quotes as an LF (Python's universal newlines): only
        // the escape in double quotes keeps it.
        {TSyntax::Env, "C=''", "C", "\r\n", "C=\"\\r\\n\""},
        {TSyntax::Env, "C=x\n", "C", "a\rb", "C=\"a\\rb\"\n"},
        {TSyntax::Ini, "[s]\rA=1\r", "s.B", "V", "[s]\rA=1\rB=V\r"},
        {TSyntax::Yaml, "a:\n  b\n", "$.c", "V", "a:\n  b\nc: V\n"},
        // Tags, anchors and aliases before keys, and keys after "?", are the keys'
        // own: new entries take the column where they begin.
        {TSyntax::Yaml, "a:\n  !t k: v\n", "$.a.c", "V", "a:\n  !t k: v\n  c: V\n"},
        {TSyntax::Yaml, "a:\n  &x k: v\n  *x : w\n", "$.a.c", "V",
         "a:\n  &x k: v\n  *x : w\n  c : V\n"},
        {TSyntax::Yaml, "a:\n  ? k\n  : v\n", "$.a.c", "V", "a:\n  ? k\n  : v\n  c: V\n"},
        {TSyntax::Yaml, "? k\n: v\n", "$.k", "V", "? k\n: V\n"},
        {TSyntax::Yaml, "a: !t\nb: 1\n", "$.a", "V", "a: !t V\nb: 1\n"},
        {TSyntax::Yaml, "&a:b\n", "$", "V", "&a V\n"},
        // A lone CR ends a line in YAML too.
        {TSyntax::Yaml, "a: 1\rb:\r  c: 2\r", "$.b.d", "V", "a: 1\rb:\r  c: 2\r  d: V\r"},
        {TSyntax::Yaml, "a: 1\rb: |\r  x\r", "$.c", "V", "a: 1\rb: |\r  x\rc: V\r"},
        {TSyntax::Yaml, "---\na:\n  b:\n...\n", "$.a.c", "V", "---\na:\n  b:\n  c: V\n...\n"},
        {TSyntax::Yaml, "a: x\n", "$.a", "...", "a: \"...\"\n"}, // "..." ends a document
        // Values under keys that are collections, aliases or no strings; values that
        // plain would read as no string.
        {TSyntax::Yaml, "t:\n  ? [a, b]\n  : v\n", "$.t[? [a, b]]", "V", "t:\n  ? [a, b]\n  : V\n"},
        {TSyntax::Yaml, "a: &k key\nt:\n  *k : v\n", "$.t.key", "V", "a: &k key\nt:\n  *k : V\n"},
        {TSyntax::Yaml, "t:\n  1: v\n", "$.t[1]", "V", "t:\n  1: V\n"},
        {TSyntax::Yaml, "t:\n  1: v\n", "$.t.1", "V", "t:\n  1: v\n  \"1\": V\n"},
        {TSyntax::Yaml, "a: x\n", "$.a", "yes", "a: \"yes\"\n"},
        {TSyntax::Yaml, "a: x\n", "$.a", "1_000", "a: \"1_000\"\n"},
        {TSyntax::Yaml, "a: x\n", "$.a", "1e5", "a: \"1e5\"\n"},       // a number in YAML 1.2
        {TSyntax::Yaml, "---\n---\nz\n", "$", "V", "--- V\n---\nz\n"}, // after "---" alone
        // Control characters, and NEL and LS, which libyaml takes as line breaks, are
        // escaped: single quotes cannot hold them.
        {TSyntax::Yaml, "a: 'x'\n", "$.a", "\x01\xC2\x85\xE2\x80\xA8\x7F",
         "a: \"\\x01\\x85\\u2028\\x7f\"\n"},
    };
    for (const TRewriteCase& row : cases) {
        SCOPED_TRACE(std::string(row.text) + " " + row.name + " <- " + row.value);
        const TDocument document = ReadDocument(row.syntax, row.text);
        const TEntry* entry = Find(document, row.name);
        std::string changed = row.text;
        if (entry) {
            changed =
                Spliced(row.text,
                        {{entry->begin, entry->end, WrittenValue(row.syntax, *entry, row.value)}});
        } else {
            const auto insertion = NewEntry(row.syntax, row.text, document, row.name, row.value);
            ASSERT_TRUE(insertion);
            changed.insert(insertion->at, insertion->text);
        }
        EXPECT_EQ(changed, row.changed);
        const TDocument reread = ReadDocument(row.syntax, changed);
        ASSERT_NE(Find(reread, row.name), nullptr);
        EXPECT_EQ(Find(reread, row.name)->value, row.value);
        EXPECT_EQ(reread.entries.size(), document.entries.size() + (entry ? 0 : 1));
    }
    TEntry line;
    line.end = 1;
    for (const char* blank : {"", " V", "V\t"})
        EXPECT_THROW(WrittenValue(TSyntax::Lines, line, blank), Exception);
}

struct TJsonMemberCase {
    const char* text;
    const char* name;
    const char* changed;
};

// The reader is told of a bracket before it passes it: a new member still goes
// after the last one's closing bracket, or just inside an empty object.
TEST(Syntax, NewJsonMembersFollowNestedValuesAndOpenEmptyObjects) {
    const TJsonMemberCase cases[] = {
        {R"({})", "$.f", R"({"f": "V"})"},
        {R"({"c": {}})", "$.c.f", R"({"c": {"f": "V"}})"},
        {R"({"c": {"d": {"e": "y"}}})", "$.c.f", R"({"c": {"d": {"e": "y"}, "f": "V"}})"},
        {R"({"c": {"d": []}})", "$.c.f", R"({"c": {"d": [], "f": "V"}})"},
        {"{\n  \"c\": {\n    \"d\": {\"e\": 1}\n  }\n}", "$.c.f",
         "{\n  \"c\": {\n    \"d\": {\"e\": 1},\n    \"f\": \"V\"\n  }\n}"},
        // After a trailing comma, before a comment, around comments that hold quotes
        // and brackets, after a number beyond a double.
        {R"({"a": "1",})", "$.c", R"({"a": "1", "c": "V",})"},
        {"{\n  \"a\": \"1\", /* x */ // \"{\n}", "$.c",
         "{\n  \"a\": \"1\", /* x */ // \"{\n  \"c\": \"V\"\n}"},
        {"{\r\n  \"a\": {\"b\": 2},\r\n}", "$.c",
         "{\r\n  \"a\": {\"b\": 2},\r\n  \"c\": \"V\"\r\n}"},
        {"{\n  \"a\": \"1\", /* x\n */\n}", "$.c",
         "{\n  \"a\": \"1\",\n  \"c\": \"V\", /* x\n */\n}"},
        {"{\n  \"a\": \"1\" // \"{\n}", "$.c", "{\n  \"a\": \"1\",\n  \"c\": \"V\" // \"{\n}"},
        {R"({ /* "x": { */ })", "$.c", R"({"c": "V" /* "x": { */ })"},
        {R"({"a" /* : */ : 1e999 /* } */})", "$.c", R"({"a" /* : */ : 1e999, "c": "V" /* } */})"},
    };
    for (const TJsonMemberCase& expected : cases) {
        SCOPED_TRACE(expected.text);
        const std::string text = expected.text;
        const auto insertion =
            NewEntry(TSyntax::Json, text, ReadDocument(TSyntax::Json, text), expected.name, "V");
        ASSERT_TRUE(insertion);
        std::string changed = text;
        changed.insert(insertion->at, insertion->text);
        EXPECT_EQ(changed, expected.changed);
    }
}

// Every entry of a text as "name=value", "!" before one that is no string.
std::string Listed(TSyntax syntax, std::string_view text) {
    std::string listed;
    for (const TEntry& entry : ReadDocument(syntax, text).entries)
        listed += (entry.isString ? "" : "!") + entry.name + "=" + entry.value + "\n";
    return listed;
}

struct TListedCase {
    TSyntax syntax;
    std::string text;
    std::string listed;
};

// Names say where a value is as its program reads the file: JSON as .NET reads
// appsettings.json (comments, trailing commas; numbers of any size, which are no
// entries) and as Python's json reads it (a lone surrogate, which UTF-8 cannot hold:
// such a value is no string, such a key is named with its escape); YAML keys as
// PyYAML reads them.
TEST(Syntax, NamesSayWhereTheProgramReadsEachValue) {
    const TListedCase cases[] = {
        {TSyntax::Json,
         "{\n  // a \"quote\" and a { in a comment\n  \"a\": /* \"b\": \"x\" */ \"1\",\n"
         "  \"t\": [\"q\", 2,],\n}\n// after",
         "$.a=1\n$.t[0]=q\n!$.t[1]=2\n"},
        {TSyntax::Json, "{\"b\": \"1\" // c\r, \"a\": \"x\"\r}", "$.b=1\n$.a=x\n"}, // CR ends "//"
        {TSyntax::Json, "{\"n\": 1e999, \"m\": -1" + std::string(400, '0') + ".5, \"s\": \"x\"}",
         "!$.n=1e999\n!$.m=-1" + std::string(400, '0') + ".5\n$.s=x\n"},
        {TSyntax::Json, R"({"v": "\ud800x", "w": "\udc00", "p": "\ud83d\ude00"})",
         "!$.v=\xEF\xBF\xBDx\n!$.w=\xEF\xBF\xBD\n$.p=\xF0\x9F\x98\x80\n"},
        {TSyntax::Json, R"({"\udc00k\"y": {"z": "1"}, "\\ud800": "2"})",
         "$[\"\\udc00k\\\"y\"].z=1\n$[\"\\\\ud800\"]=2\n"},
        {TSyntax::Yaml, "top3:\n  ? [a, b]\n  : v1\n  ? {x: 1}\n  : v2\n  scalar1: s\n",
         "$.top3[? [a, b]]=v1\n$.top3[? {x: 1}]=v2\n$.top3.scalar1=s\n"},
        {TSyntax::Yaml, "top3:\n  ? - a\n    - {b: c d, e: }\n  : {f: v}\n",
         "$.top3[? [a, {b: \"c d\", e: null}]].f=v\n"},
        {TSyntax::Yaml, "a: &k key\nb: &c [x]\ntop3:\n  *k : v3\n  *c : v4\n",
         "$.a=key\n$.b[0]=x\n$.top3.key=v3\n$.top3[? *c]=v4\n"},
        // An alias as a value is listed as written, as no string; one of a collection
        // is not, as its scalars are named where they are written.
        {TSyntax::Yaml, "a: &k v\nb: *k\nc:\n  - *k\nd: &m {x: 1}\ne: *m\n",
         "$.a=v\n!$.b=*k\n!$.c[0]=*k\n$.d.x=1\n"},
        // PyYAML's booleans as keys; y alone is a string. An empty value is an entry.
        {TSyntax::Yaml, "yes: no\nOff: 1\ny: 2\nempty:\n",
         "$[true]=no\n$[false]=1\n$.y=2\n$.empty=\n"},
        {TSyntax::Yaml,
         "m:\n  1: a\n  \"1\": b\n  !!str 2: c\n  !!int \"3\": d\n  Yes: e\n  ~: f\n  ? \n  : g\n"
         "  2001-12-14: h\n  1e5: i\n  \"\": j\n",
         "$.m[1]=a\n$.m.1=b\n$.m.2=c\n$.m[3]=d\n$.m[true]=e\n$.m[null]=f\n$.m[null]=g\n"
         "$.m[2001-12-14]=h\n$.m.1e5=i\n$.m[\"\"]=j\n"},
    };
    for (const TListedCase& row : cases) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(Listed(row.syntax, row.text), row.listed);
    }
}

struct TErrorCase {
    TSyntax syntax;
    std::string_view text;
    std::size_t line, column;
};

const std::string kDeepJson =
    Repeated("[", detail::kMaxNesting + 1) + "\"x\"" + Repeated("]", detail::kMaxNesting + 1);
const std::string kDeepYamlFlow =
    Repeated("[", detail::kMaxNesting + 1) + "x" + Repeated("]", detail::kMaxNesting + 1) + "\n";
const std::string kDeepYamlBlock = Repeated("- ", detail::kMaxNesting + 1) + "x\n";

TEST(Syntax, NestingAsDeepAsTheReadersTakeIsRead) {
    const std::string json = Repeated("{\"a\": ", detail::kMaxNesting - 1) + "{\"a\": \"x\"" +
                             Repeated("}", detail::kMaxNesting);
    const TDocument document = ReadDocument(TSyntax::Json, json);
    ASSERT_EQ(document.entries.size(), 1u);
    EXPECT_EQ(document.entries[0].name, "$" + Repeated(".a", detail::kMaxNesting));
    EXPECT_EQ(
        ReadDocument(TSyntax::Yaml, Repeated("- ", detail::kMaxNesting) + "x\n").entries.at(0).name,
        "$" + Repeated("[0]", detail::kMaxNesting));
}

TEST(Syntax, TextsNotInTheSyntaxAreRefusedWithTheirPlace) {
    const TErrorCase cases[] = {
        {TSyntax::Json, "{\n  \"a\": \"b\",\n  \"c\": }\n", 3, 8},
        {TSyntax::Json, "{\"a\": \"b\"} trailing", 1, 12},
        {TSyntax::Json, std::string_view("{\"a\": \"b\"}\0x", 12), 1, 11},
        {TSyntax::Json, "{\"a\": \"b\"} /* open", 1, 12},
        {TSyntax::Json, "{\"a\": 01}", 1, 8},
        // .NET refuses a line or paragraph separator in a "//" comment.
        {TSyntax::Json, "{\"a\": \"b\" // x\xE2\x80\xA8y\n}", 1, 15},
        {TSyntax::Yaml, "a:\n  b: 1\n c: 2\n", 3, 2},
        // Java refuses a \u with fewer than four hex digits.
        {TSyntax::Properties, "a=1\nb=x\\u12\n", 2, 4},
        {TSyntax::Properties, "a=\\u12g\n", 1, 3},
        {TSyntax::Properties, "a\\u1=1\n", 1, 2},
        {TSyntax::Properties, "a=\\ud83d\\u12\n", 1, 9},
        // One level deeper than the readers take, refused where that level opens.
        {TSyntax::Json, kDeepJson, 1, detail::kMaxNesting + 1},
        {TSyntax::Yaml, kDeepYamlFlow, 1, detail::kMaxNesting + 1},
        {TSyntax::Yaml, kDeepYamlBlock, 1, 2 * detail::kMaxNesting + 1},
    };
    for (const TErrorCase& expected : cases) {
        SCOPED_TRACE(std::string(expected.text));
        try {
            ReadDocument(expected.syntax, expected.text);
            ADD_FAILURE() << "read";
        } catch (const ESyntaxError& error) {
            EXPECT_EQ(error.Line(), expected.line);
            EXPECT_EQ(error.Column(), expected.column);
        }
    }
}

// Java reads half a surrogate pair, which UTF-8 cannot hold: the entry is listed
// with U+FFFD in its value (its escape in its key), never rewritten; the others are
// read as ever.
TEST(Syntax, PropertiesWithLoneSurrogatesAreListedAsNoStrings) {
    const struct {
        const char* text;
        const char* name;
        const char* value;
    } cases[] = {
        {"a=\\ud83dx\nb=1\n", "a", "\xEF\xBF\xBDx"},
        {"a=\\ude00\\ud83d\nb=1\n", "a", "\xEF\xBF\xBD\xEF\xBF\xBD"},
        {"a=x\\ud83d\nb=1\n", "a", "x\xEF\xBF\xBD"},
        {"k\\udfff=v\nb=1\n", "k\\uDFFF", "v"},
    };
    for (const auto& expected : cases) {
        SCOPED_TRACE(expected.text);
        const TDocument document = ReadDocument(TSyntax::Properties, expected.text);
        ASSERT_EQ(document.entries.size(), 2u);
        EXPECT_EQ(document.entries[0].name, expected.name);
        EXPECT_EQ(document.entries[0].value, expected.value);
        EXPECT_FALSE(document.entries[0].isString);
        EXPECT_EQ(document.entries[1].value, "1");
        EXPECT_TRUE(document.entries[1].isString);
    }
}

struct TRefusedValueCase {
    const char* text;
    const char* name;  // an entry's, or a new one's
    const char* place; // where the message says the value would go
    TSyntax syntax = TSyntax::Yaml;
    const char* value = "V";
};

// Places in a text where a written value or a new entry would change what else
// reads: the rewrite is refused, naming the place.
TEST(Syntax, RewritesThatCannotStandThereAreRefusedWithTheirPlace) {
    const TRefusedValueCase cases[] = {
        {"? k\n? l\n: v\n", "$.k", "line 1, column 4:"}, // a key after "?" with no ":"
        {"m:\n  ? n\n", "$.m.n", "line 2, column 6:"},
        {"{? a, b: 1}", "$.a", "line 1, column 5:"},
        {"? k # c:\nb: 1\n", "$.k", "line 1, column 4:"},          // a ":" in a comment is none
        {"m:\n  ? n:\n", "$.m[? {n: null}]", "line 2, column 7:"}, // the key's own ":"
        {"x\n\t", "$", "line 1, column 1:"}, // a tab after the document's one plain scalar
        {"a: &k key\nt:\n  *k : v\n", "$.a", "line 1, column 7:"}, // it would rename $.t.key
        // A line after a block scalar that ends the file would add a line break to it.
        {"a: 1\nb: |\n  x", "$.c", "line 2, column 4:"},
        // A quote an earlier .env line leaves open would be closed by the one written.
        {"A=\"\nB=1\n", "B", "line 2, column 3:", TSyntax::Env, "V W"},
        {"A='\nB=1\n", "B", "line 2, column 3:", TSyntax::Env, "it's"},
        {"'A=1\nB=1\n", "B", "line 2, column 3:", TSyntax::Env, "it's"},
        {"A=\"\n", "C", "a new entry cannot be added:", TSyntax::Env, "V W"},
        // A backslash at the end would escape the closing quote: a later one closes.
        {"e=\n\"\"", "e", "line 1, column 3:", TSyntax::Env, "\\"},
    };
    for (const TRefusedValueCase& row : cases) {
        SCOPED_TRACE(row.text);
        const TDocument document = ReadDocument(row.syntax, row.text);
        const TEntry* entry = Find(document, row.name);
        try {
            if (entry)
                (void)WrittenValue(row.syntax, *entry, row.value);
            else
                (void)NewEntry(row.syntax, row.text, document, row.name, row.value);
            ADD_FAILURE() << "written";
        } catch (const Exception& refusal) {
            EXPECT_TRUE(refusal.Text().english.starts_with(row.place)) << refusal.Text().english;
        }
    }
}

TEST(Syntax, EncodingsComeBackAsTheyWereAndOddOnesAreRefused) {
    EXPECT_EQ(DecodeStoredText(Fixture("app.ini"), "CP936").encoding, TEncoding::Utf8WithMark);
    EXPECT_EQ(DecodeStoredText(Fixture("windows-utf16.ini"), "CP936").encoding,
              TEncoding::Utf16LittleEndian);
    EXPECT_EQ(DecodeStoredText(Fixture("gbk.properties"), "CP936").encoding, TEncoding::CodePage);
    EXPECT_EQ(DecodeStoredText(Fixture("app.json"), "CP936").encoding, TEncoding::Utf8);
    // A lone surrogate, and bytes that CP936 cannot read.
    EXPECT_THROW(DecodeStoredText(std::string("\xFF\xFE\x00\xD8", 4), "CP936"), Exception);
    EXPECT_THROW(DecodeStoredText("\xEF\xBB\xBF\xC3", "CP936"), Exception);
    EXPECT_THROW(DecodeStoredText("a=\xFF\xFF\n", "CP936"), Exception);
}

TEST(Syntax, NamePatternsTakeWholeNamesOrOwnKeys) {
    TEntry entry;
    entry.name = "$.services.mail.token";
    entry.key = "token";
    EXPECT_TRUE(NameMatches(TSyntax::Json, "$.services.*.token", entry));
    EXPECT_TRUE(NameMatches(TSyntax::Json, "token", entry));
    EXPECT_FALSE(NameMatches(TSyntax::Json, "TOKEN", entry));
    EXPECT_FALSE(NameMatches(TSyntax::Json, "$.services", entry));
    entry.name = "$.ids[1]";
    entry.key = "[1]";
    EXPECT_TRUE(NameMatches(TSyntax::Json, "$.ids[1]", entry)); // brackets stand for themselves
    EXPECT_TRUE(NameMatches(TSyntax::Json, "$.ids[?]", entry));
    entry.name = "database.Password";
    entry.key = "Password";
    EXPECT_TRUE(NameMatches(TSyntax::Ini, "PASSWORD", entry)); // as Windows reads INI files
}

struct TReadInsteadCase {
    TSyntax syntax;
    const char* text;
    // Each entry's: "" where the owner reads it, the line of the one it reads
    // instead, or "-" where it reads none.
    std::vector<std::string> readInstead;
};

// Which entry of a repeated name each owner reads: Windows the first (of keys,
// and of sections: a later section of a name is never read), Java, python-dotenv,
// Python's json and PyYAML the last.
TEST(Syntax, EntriesOfARepeatedNameNameTheOneTheOwnerReads) {
    const TReadInsteadCase cases[] = {
        {TSyntax::Ini, "[s]\nk=1\nk=2\n", {"", "2"}},
        {TSyntax::Ini, "[s]\nK=1\nk=2\n", {"", "2"}},
        {TSyntax::Ini, "[s]\nk=1\n[S]\nk=2\nj=3\n", {"", "2", "-"}},
        {TSyntax::Ini, "k=1\n[]\nk=2\n", {"", "1"}},
        {TSyntax::Ini, "[s.t]\nk=1\n[s]\nt.k=2\n", {"", ""}},
        {TSyntax::Ini, "[a]\nk=1\n[b]\nk=2\n", {"", ""}},
        {TSyntax::Properties, "k=1\nk=2\nK=3\n", {"2", "", ""}},
        {TSyntax::Env, "A=1\nB=2\nA=3\n", {"3", "", ""}},
        {TSyntax::Json, "{\"a\": \"1\", \"a\": \"x\"}", {"1", ""}},
        {TSyntax::Yaml, "a: 1\nb: 2\na: 3\n", {"3", "", ""}},
        {TSyntax::Lines, "x\nx\n", {"", ""}},
    };
    for (const TReadInsteadCase& one : cases) {
        const TDocument document = ReadDocument(one.syntax, one.text);
        ASSERT_EQ(document.entries.size(), one.readInstead.size()) << one.text;
        for (std::size_t at = 0; at < document.entries.size(); ++at) {
            const TEntry& entry = document.entries[at];
            const std::string instead =
                entry.read          ? ""
                : entry.readInstead ? std::to_string(document.entries[*entry.readInstead].line)
                                    : "-";
            EXPECT_EQ(instead, one.readInstead[at]) << one.text << " entry " << at;
            EXPECT_EQ(entry.read, !entry.readInstead && instead.empty()) << one.text;
        }
    }
}

// tests/owners/ini_cases.txt: its fields' escapes undone.
std::string Unescaped(std::string_view field) {
    std::string out;
    for (std::size_t at = 0; at < field.size(); ++at) {
        if (field[at] != '\\' || at + 1 == field.size()) {
            out += field[at];
            continue;
        }
        const char next = field[++at];
        if (next == 'x') {
            out += static_cast<char>(std::stoi(std::string(field.substr(at + 1, 2)), nullptr, 16));
            at += 2;
        } else {
            out += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next;
        }
    }
    return out;
}

std::string Folded(std::string_view name) {
    std::string folded;
    const std::size_t begin = name.find_first_not_of(" \t");
    const std::size_t end = name.find_last_not_of(" \t");
    for (const char letter : begin == name.npos ? "" : name.substr(begin, end - begin + 1))
        folded += letter >= 'A' && letter <= 'Z' ? static_cast<char>(letter + 32) : letter;
    return folded;
}

// What Windows gives for a look-up: the entry read of that section and key.
std::string LookedUp(const TDocument& document, std::string_view section, std::string_view key) {
    for (const TEntry& entry : document.entries) {
        const std::string_view name = entry.name;
        const std::string_view own =
            name.substr(0, name.size() - entry.key.size() - (name.size() > entry.key.size()));
        if (entry.read && Folded(own) == Folded(section) && Folded(entry.key) == Folded(key))
            return entry.value;
    }
    return "<absent>";
}

// The look-ups measured with Windows' own reader (under wine, in code page 936).
TEST(Syntax, IniFilesReadAsWindowsReadsThem) {
    std::ifstream file(std::string(TAVOCRYPT_TEST_DATA_DIR) + "/../owners/ini_cases.txt",
                       std::ios::binary);
    ASSERT_TRUE(file) << "tests/owners/ini_cases.txt";
    std::size_t count = 0;
    for (std::string line; std::getline(file, line);) {
        if (line.empty() || line.front() == '#')
            continue;
        std::vector<std::string> fields;
        for (std::size_t at = 0;;) {
            const std::size_t tab = line.find('\t', at);
            fields.push_back(Unescaped(std::string_view(line).substr(at, tab - at)));
            if (tab == std::string::npos)
                break;
            at = tab + 1;
        }
        ASSERT_EQ(fields.size(), 4u) << line;
        const TStoredText stored = DecodeStoredText(fields[0], "CP936", TUnmarked::CodePage);
        EXPECT_EQ(LookedUp(ReadDocument(TSyntax::Ini, stored.utf8), fields[1], fields[2]),
                  fields[3])
            << line;
        ++count;
    }
    EXPECT_GE(count, 40u);
}

// An INI file without a byte-order mark is in the code page, as Windows reads it,
// and says so where UTF-8 reads it otherwise; where it is no text in the code page
// but UTF-8, it is read as UTF-8, and it is written back in the encoding it was
// read in.
TEST(Syntax, IniFilesWithoutAMarkAreInTheCodePage) {
    const std::string utf8 = "[s]\nk=\xE5\xAF\x86\xE7\xA0\x81\n"; // 密码
    const TStoredText asWindows = DecodeStoredText(utf8, "CP936", TUnmarked::CodePage);
    EXPECT_EQ(asWindows.encoding, TEncoding::CodePage);
    EXPECT_EQ(asWindows.utf8, "[s]\nk=\xE7\x80\xB5\xE5\x97\x99\xE7\x88\x9C\n"); // 瀵嗙爜
    EXPECT_TRUE(asWindows.utf8ReadsOtherwise);
    EXPECT_EQ(EncodeStoredText(asWindows, asWindows.utf8), utf8);
    const TStoredText asUtf8 = DecodeStoredText(utf8, "UTF-8", TUnmarked::CodePage);
    EXPECT_EQ(asUtf8.encoding, TEncoding::Utf8);
    EXPECT_EQ(asUtf8.utf8, utf8);
    EXPECT_FALSE(asUtf8.utf8ReadsOtherwise);
    EXPECT_EQ(DecodeStoredText(utf8, "CP936").encoding, TEncoding::Utf8); // other syntaxes
    const std::string euro = "[s]\nk=\xE2\x82\xAC\n"; // not in CP936 byte for byte
    const TStoredText notInCodePage = DecodeStoredText(euro, "CP936", TUnmarked::CodePage);
    EXPECT_EQ(notInCodePage.encoding, TEncoding::Utf8);
    EXPECT_TRUE(notInCodePage.utf8ReadsOtherwise);
    const TStoredText ascii = DecodeStoredText("[s]\nk=v\n", "CP936", TUnmarked::CodePage);
    EXPECT_EQ(ascii.encoding, TEncoding::CodePage);
    EXPECT_FALSE(ascii.utf8ReadsOtherwise);
    EXPECT_EQ(DecodeStoredText("\xEF\xBB\xBF" + utf8, "CP936", TUnmarked::CodePage).encoding,
              TEncoding::Utf8WithMark);
    EXPECT_THROW(DecodeStoredText("[s]\nk=\xFF\xFF\n", "CP936", TUnmarked::CodePage), Exception);
}

struct TFileNameCase {
    const char* name;
    TSyntax syntax;
};

// The table's names and file-name ends, and the list of choices made from it.
TEST(Syntax, EachSyntaxIsKnownByItsNameAndItsFilesNames) {
    EXPECT_EQ(kSyntaxChoices, "ini, properties, env, json, yaml or lines");
    for (const TSyntax syntax : kSyntaxes) {
        SCOPED_TRACE(SyntaxName(syntax));
        EXPECT_EQ(SyntaxNamed(SyntaxName(syntax)), syntax);
    }
    EXPECT_FALSE(SyntaxNamed("INI"));
    EXPECT_FALSE(SyntaxNamed("toml"));
    const TFileNameCase cases[] = {
        {"app.ini", TSyntax::Ini},
        {"APP.INI", TSyntax::Ini},
        {"a.properties", TSyntax::Properties},
        {".env", TSyntax::Env},
        {"prod.env", TSyntax::Env},
        {".env.local", TSyntax::Env},
        {".env.ini", TSyntax::Ini},
        {".env.json", TSyntax::Env},
        {"a.json", TSyntax::Json},
        {"a.yaml", TSyntax::Yaml},
        {"a.YML", TSyntax::Yaml},
        {"keys.txt", TSyntax::Lines},
        {"env", TSyntax::Lines},
        {"ini", TSyntax::Lines},
    };
    for (const TFileNameCase& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(SyntaxOfFileName(row.name), row.syntax);
    }
}

struct TRewriteBuildCase {
    TSyntax syntax;
    const char* text;
    const char* replaced; // the entry whose value is replaced, or ""
    const char* added;    // a new entry's name, or ""
    const char* changed;  // the text after
};

// A rewrite replaces and adds in one go, and reads its text back before anyone
// writes it.
TEST(Rewrite, ReplacesAndAddsEntriesAndReadsTheTextBack) {
    const TRewriteBuildCase cases[] = {
        {TSyntax::Ini, "[db]\nuser=me\nPassword=old\n", "db.Password", "db.Token",
         "[db]\nuser=me\nPassword=V\nToken=V\n"},
        {TSyntax::Ini, "a=1\n", "", "s.b", "a=1\n\n[s]\nb=V\n"},
        {TSyntax::Properties, "a=1\nb : 2\n", "b", "c", "a=1\nb : V\nc : V\n"},
        {TSyntax::Env, "A=1\nB='2'\n", "B", "C", "A=1\nB='V'\nC=V\n"},
        {TSyntax::Json, "{\"a\": \"1\", \"b\": 2}", "$.a", "$.c",
         "{\"a\": \"V\", \"b\": 2, \"c\": \"V\"}"},
        {TSyntax::Yaml, "a:\n  b: 1\n", "$.a.b", "$.a.c", "a:\n  b: V\n  c: V\n"},
        {TSyntax::Lines, "x\n  y\n", "2", "", "x\n  V\n"},
    };
    for (const TRewriteBuildCase& row : cases) {
        SCOPED_TRACE(row.text);
        const std::string text = row.text;
        const TDocument document = ReadDocument(row.syntax, text);
        TRewrite rewrite(row.syntax, text, document);
        for (std::size_t at = 0; at < document.entries.size(); ++at)
            if (document.entries[at].name == row.replaced)
                rewrite.Replace(at, "V");
        if (*row.added) {
            EXPECT_TRUE(rewrite.Insert(row.added, "V"));
        }
        EXPECT_EQ(rewrite.Changes(), (*row.replaced ? 1u : 0u) + (*row.added ? 1u : 0u));
        const std::string changed = rewrite.Text();
        EXPECT_EQ(changed, row.changed);
        EXPECT_NO_THROW(rewrite.Verify(changed, "'file'"));
    }
    // Where the syntax has no place for a new entry, nothing is added.
    const std::string lines = "x\n";
    TRewrite rewrite(TSyntax::Lines, lines, ReadDocument(TSyntax::Lines, lines));
    EXPECT_FALSE(rewrite.Insert("2", "V"));
    EXPECT_EQ(rewrite.Changes(), 0u);
    EXPECT_EQ(rewrite.Text(), lines);
}

struct TRefusedRewriteCase {
    TSyntax syntax;
    const char* text;
    const char* written; // the first entry's value as written
    const char* value;   // what it is meant to read as
    const char* refusal;
};

// A rewrite that would change another entry, not hold the value meant, or not read
// at all is refused, naming the file.
TEST(Rewrite, RefusesATextThatDoesNotReadBackAsMeant) {
    const TRefusedRewriteCase cases[] = {
        {TSyntax::Ini, "a=1\nb=2\n", "1\nb=3", "1",
         "the rewritten 'file' would not read back with the same entries; nothing was written"},
        {TSyntax::Ini, "a=1\nb=2\n", "x", "y",
         "the rewritten 'file' would not read back with the same entries; nothing was written"},
        // python-dotenv passes the unclosed quote over, and with it the entry.
        {TSyntax::Env, "A=1\nB=2\n", "'x", "x",
         "the rewritten 'file' would not read back with the same entries; nothing was written"},
        {TSyntax::Json, "{\"a\": \"1\"}", "\"x", "x", "the rewritten 'file' would not read back ("},
        // Entries outside the change are checked by their places: one more, or one
        // that a change runs into, is found.
        {TSyntax::Json, "{\"a\": \"1\", \"b\": \"2\"}", "\"1\", \"b\": \"3\"", "1",
         "the rewritten 'file' would not read back with the same entries; nothing was written"},
        {TSyntax::Properties, "a=1\nb=2\nc=3\n", "1\\", "1",
         "the rewritten 'file' would not read back with the same entries; nothing was written"},
    };
    for (const TRefusedRewriteCase& row : cases) {
        SCOPED_TRACE(row.text);
        const std::string text = row.text;
        TRewrite rewrite(row.syntax, text, ReadDocument(row.syntax, text));
        rewrite.ReplaceWritten(0, row.written, row.value);
        try {
            rewrite.Verify(rewrite.Text(), "'file'");
            ADD_FAILURE() << "the rewrite was not refused";
        } catch (const Exception& failure) {
            EXPECT_EQ(failure.Code(), TErrorCode::Failed);
            EXPECT_TRUE(failure.Text().english.starts_with(row.refusal)) << failure.Text().english;
        }
    }
}

} // namespace
} // namespace tavo::syntax
