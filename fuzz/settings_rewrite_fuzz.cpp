// SPDX-License-Identifier: MIT
// A rewrite of a settings file on any document and value, as set and recrypt make
// it: the first byte picks the syntax, the second how the file is stored, the third
// the length of the value that follows; the rest is the document. Each entry's
// value is either refused or written so that the text read again holds the new
// value there and every other entry as it was; a new entry in each place for one
// is that, or refused by the check the tool makes before it writes a file. That
// check, which reads the entries outside a change by their places alone, takes
// every such rewrite, and takes the value's bytes written as they stand only where
// a whole reread finds every other entry as it was.
#include "codepage/utf8_check.h"
#include "fuzz/fuzz_support.h"
#include "syntax/encoding.h"
#include "syntax/rewrite.h"
#include "syntax/syntax.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace tavo;
using namespace tavo::syntax;

namespace {

// Written out, so that a syntax added later leaves what the corpus means.
constexpr TSyntax kSyntaxOfByte[] = {TSyntax::Ini,  TSyntax::Properties, TSyntax::Env,
                                     TSyntax::Json, TSyntax::Yaml,       TSyntax::Lines};

enum class TStorage { AsGiven, Utf8WithMark, Utf16, CodePage };
constexpr TStorage kStorageOfByte[] = {TStorage::AsGiven, TStorage::Utf8WithMark, TStorage::Utf16,
                                       TStorage::CodePage};
constexpr const char* kCodePage = "CP936";

using TPairs = std::vector<std::pair<std::string, std::string>>;

std::string NameAsRead(TSyntax syntax, std::string name) {
    // Windows reads INI names in any case.
    if (SyntaxRow(syntax).namesIgnoreCase)
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char character) {
            return character >= 'A' && character <= 'Z' ? static_cast<char>(character + 32)
                                                        : static_cast<char>(character);
        });
    return name;
}

void Add(TSyntax syntax, TPairs& pairs, const std::string& name, const std::string& value) {
    pairs.emplace_back(NameAsRead(syntax, name), value);
}

// What a failure shows of the text it found it in.
[[noreturn]] void FailIn(const std::string& text, const char* what) {
    std::string shown;
    for (const unsigned char character : text) {
        if (character >= 0x20 && character < 0x7F) {
            shown += static_cast<char>(character);
            continue;
        }
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\x%02x", character);
        shown += escaped;
    }
    std::fprintf(stderr, "in \"%s\":\n", shown.c_str());
    fuzz::Fail(what);
}

// The changed text reads back with exactly the entries wanted, as the tool checks
// its rewrite before it writes; a text the file's encoding cannot hold is refused.
void CheckRewrite(TSyntax syntax, const TStoredText& stored, const std::string& changed,
                  TPairs wanted) {
    TDocument reread;
    try {
        reread = ReadDocument(syntax, changed);
    } catch (const Exception& failure) {
        std::fprintf(stderr, "%s\n", failure.Text().english.c_str());
        FailIn(changed, "the rewritten file does not read back");
    }
    TPairs found;
    for (const TEntry& entry : reread.entries)
        Add(syntax, found, entry.name, entry.value);
    std::sort(wanted.begin(), wanted.end());
    std::sort(found.begin(), found.end());
    if (found != wanted)
        FailIn(changed, "the rewritten file reads back with other entries");
    // Written in the file's encoding, the next read finds the same text, or the tool
    // refuses the rewrite (a file in a code page that would read as UTF-8).
    std::string bytes;
    try {
        bytes = EncodeStoredText(stored, changed);
    } catch (const Exception&) {
        return;
    }
    const TStoredText next = DecodeStoredText(bytes, kCodePage);
    // The tool refuses a text that would read in another encoding (a byte-order mark
    // at the start of a file without one included).
    if (next.encoding != stored.encoding)
        return;
    if (next.utf8 != changed)
        FailIn(changed, "the rewritten file reads back in another encoding");
}

// Whether TRewrite's check takes the rewrite.
bool RewriteCheckTakes(const TRewrite& rewrite) {
    try {
        rewrite.Verify(rewrite.Text(), "'file'");
        return true;
    } catch (const Exception&) {
        return false;
    }
}

// What a whole reread finds: the entries wanted, and the statements passed over as
// they were.
bool WholeRereadFinds(TSyntax syntax, const TDocument& before, std::string_view text,
                      const std::string& changed, TPairs wanted) {
    TDocument reread;
    try {
        reread = ReadDocument(syntax, changed);
    } catch (const Exception&) {
        return false;
    }
    TPairs found;
    for (const TEntry& entry : reread.entries)
        Add(syntax, found, entry.name, entry.value);
    std::sort(wanted.begin(), wanted.end());
    std::sort(found.begin(), found.end());
    return found == wanted && SkippedTexts(text, before) == SkippedTexts(changed, reread);
}

std::string StoredBytes(TStorage storage, const std::string& text) {
    switch (storage) {
    case TStorage::AsGiven:
        return text;
    case TStorage::Utf8WithMark:
        return EncodeStoredText({TEncoding::Utf8WithMark, "", ""}, text);
    case TStorage::Utf16:
        return EncodeStoredText({TEncoding::Utf16LittleEndian, "", ""}, text);
    case TStorage::CodePage:
        return EncodeStoredText({TEncoding::CodePage, kCodePage, ""}, text);
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3)
        return 0;
    const TSyntax syntax = kSyntaxOfByte[data[0] % std::size(kSyntaxOfByte)];
    const TStorage storage = kStorageOfByte[data[1] % std::size(kStorageOfByte)];
    const std::size_t valueSize = std::min<std::size_t>(data[2], size - 3);
    const std::string value(fuzz::AsText(data + 3, valueSize));
    const std::string text(fuzz::AsText(data + 3 + valueSize, size - 3 - valueSize));
    // The commands write texts, never other bytes.
    if (!IsUtf8(value))
        return 0;
    TStoredText stored;
    TDocument document;
    try {
        stored = DecodeStoredText(StoredBytes(storage, text), kCodePage);
        document = ReadDocument(syntax, stored.utf8);
    } catch (const Exception&) {
        return 0;
    }
    TPairs all;
    for (const TEntry& entry : document.entries)
        Add(syntax, all, entry.name, entry.value);

    for (std::size_t at = 0; at < document.entries.size(); ++at) {
        const TEntry& entry = document.entries[at];
        if (!entry.isString)
            continue;
        std::string written;
        try {
            written = WrittenValue(syntax, entry, value);
        } catch (const Exception&) {
            continue;
        }
        TPairs wanted = all;
        wanted.erase(wanted.begin() + static_cast<std::ptrdiff_t>(at));
        Add(syntax, wanted, entry.name, value);
        CheckRewrite(syntax, stored, Spliced(stored.utf8, {{entry.begin, entry.end, written}}),
                     wanted);
        TRewrite rewrite(syntax, stored.utf8, document);
        rewrite.ReplaceWritten(at, written, value);
        if (!RewriteCheckTakes(rewrite))
            FailIn(rewrite.Text(), "the rewrite's check refuses a rewrite that reads back");
        // The value's bytes as the text written: taken only where nothing else changed.
        TRewrite raw(syntax, stored.utf8, document);
        raw.ReplaceWritten(at, value, value);
        if (RewriteCheckTakes(raw) &&
            !WholeRereadFinds(syntax, document, stored.utf8, raw.Text(), wanted))
            FailIn(raw.Text(), "the rewrite's check takes a rewrite that changes other entries");
    }

    // A new entry in each place the syntax has for one.
    std::vector<std::string> names = {"ADDED"};
    for (const TParent& parent : document.parents)
        if (!parent.name.empty())
            names.push_back(parent.name + ".added");
    for (const std::string& name : names) {
        if (std::any_of(all.begin(), all.end(),
                        [&](const auto& pair) { return pair.first == NameAsRead(syntax, name); }))
            continue;
        std::optional<TInsertion> insertion;
        try {
            insertion = NewEntry(syntax, stored.utf8, document, name, value);
        } catch (const Exception&) {
            continue;
        }
        if (!insertion)
            continue;
        fuzz::Check(insertion->at <= stored.utf8.size(), "a new entry goes beyond the text");
        // Where the syntax's place for it does not read back (a YAML mapping whose
        // last key is a complex one with no value), the check refuses, and nothing
        // is written.
        TRewrite rewrite(syntax, stored.utf8, document);
        fuzz::Check(rewrite.Insert(name, value), "a new entry has a place, then none");
        if (!RewriteCheckTakes(rewrite))
            continue;
        TPairs wanted = all;
        Add(syntax, wanted, name, value);
        CheckRewrite(syntax, stored, rewrite.Text(), std::move(wanted));
    }
    return 0;
}
