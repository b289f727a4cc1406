// SPDX-License-Identifier: MIT
// edit's store of the edited copy on any copy: a settings document whose chosen
// values are made cipher texts under the key 00..0F, opened as edit opens them, and
// the marked copy changed by the input. The store either refuses, or its text reads
// back with each unchanged marked value as its cipher text was written, each
// changed one a cipher text of its new plain text, and every other entry as it was.
//
// Input: a syntax byte (kSyntaxByByte), a flags byte (bit 0: the file's texts are
// sealed; bit 1: the store seals), a byte whose bits choose the entries to encrypt
// (entry k by bit k % 8), the document, a zero byte, then the changes: each a byte
// whose low two bits say what (0: a marked value's new plain text, 3: an entry's
// new unmarked value, both a length byte and its bytes; 1: bytes inserted, 2: bytes
// removed, both at a two-byte offset) and whose other bits choose the entry.
#include "cli/edit_store.h"
#include "crypt/blank_rule.h"
#include "formats/text_formats.h"
#include "fuzz_support.h"

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>

namespace {

using namespace tavo;
using namespace tavo::cli;
using fuzz::Check;
using syntax::TEntry;
using syntax::TSyntax;

// Fixed, so that a syntax added to the list does not move the seeds.
constexpr TSyntax kSyntaxByByte[] = {TSyntax::Ini,  TSyntax::Properties, TSyntax::Env,
                                     TSyntax::Json, TSyntax::Yaml,       TSyntax::Lines};

class TReader {
  public:
    explicit TReader(std::string_view bytes) : bytes_(bytes) {}
    bool Done() const noexcept { return at_ >= bytes_.size(); }
    std::uint8_t Byte() { return Done() ? 0 : static_cast<std::uint8_t>(bytes_[at_++]); }
    std::string_view Bytes(std::size_t count) {
        const std::string_view taken = bytes_.substr(std::min(at_, bytes_.size()), count);
        at_ += taken.size();
        return taken;
    }

  private:
    std::string_view bytes_;
    std::size_t at_ = 0;
};

bool IsBlank(std::string_view text) {
    return std::all_of(text.begin(), text.end(),
                       [](char character) { return IsBlankCharacter(character); });
}

std::string Decrypted(std::string_view cipher, const TKeyRing& keys) {
    TSecureBytes plain;
    DecryptEitherFormat(cipher, keys, TFormatRule::Sealed, plain);
    return std::string(AsText(plain));
}

// The file: the document with the chosen values made cipher texts.
std::optional<TSettingsFile> FileOf(TSyntax syntax, const std::string& document,
                                    std::uint8_t chosen, TTextFormat format, const TKeyRing& keys) {
    const syntax::TDocument plain = syntax::ReadDocument(syntax, document);
    std::vector<syntax::TSplice> splices;
    for (std::size_t at = 0; at < plain.entries.size(); ++at) {
        const TEntry& entry = plain.entries[at];
        if (!entry.isString || !(chosen >> (at % 8) & 1) || IsBlank(entry.value))
            continue;
        const std::string cipher = EncryptInFormat(entry.value, keys, format);
        splices.push_back({entry.begin, entry.end, syntax::WrittenValue(syntax, entry, cipher)});
    }
    TSettingsFile file;
    file.path = "fuzz";
    file.name = "'fuzz'";
    file.syntax = syntax;
    file.stored.utf8 = syntax::Spliced(document, std::move(splices));
    file.document = syntax::ReadDocument(syntax, file.stored.utf8);
    return file;
}

// A change of bytes: an insertion, or a removal of count bytes.
struct TRawChange {
    bool insert = false;
    std::size_t offset = 0;
    std::string bytes;
    std::size_t count = 0;
};

// The marked copy with the input's changes made.
std::string Changed(TSyntax syntax, const std::string& copy, TReader& changes) {
    const syntax::TDocument document = syntax::ReadDocument(syntax, copy);
    std::map<std::size_t, std::string> values; // by entry
    std::vector<TRawChange> raw;
    while (!changes.Done()) {
        const std::uint8_t what = changes.Byte();
        if ((what & 3) == 1 || (what & 3) == 2) {
            TRawChange change;
            change.insert = (what & 3) == 1;
            change.offset = changes.Byte();
            change.offset |= std::size_t{changes.Byte()} << 8;
            if (change.insert)
                change.bytes = changes.Bytes(changes.Byte() % 16);
            else
                change.count = changes.Byte() % 16;
            raw.push_back(std::move(change));
            continue;
        }
        const std::string text(changes.Bytes(changes.Byte() % 32));
        if (document.entries.empty())
            continue;
        const std::size_t at = (what >> 2) % document.entries.size();
        try {
            values[at] = syntax::WrittenValue(syntax, document.entries[at],
                                              (what & 3) == 0 ? "ENCRYPT[" + text + "]" : text);
        } catch (const Exception&) {
        }
    }
    std::vector<syntax::TSplice> splices;
    for (const auto& [at, text] : values)
        splices.push_back({document.entries[at].begin, document.entries[at].end, text});
    std::string edited = syntax::Spliced(copy, std::move(splices));
    for (const TRawChange& change : raw) {
        const std::size_t offset = change.offset % (edited.size() + 1);
        if (change.insert)
            edited.insert(offset, change.bytes);
        else
            edited.erase(offset, change.count);
    }
    return edited;
}

void CheckStored(const TSettingsFile& file, const std::string& copy,
                 const std::vector<TOpenedValue>& opened, const syntax::TRewrite& result,
                 const TKeyRing& keys) {
    const std::string text = result.Text();
    const syntax::TDocument back = syntax::ReadDocument(file.syntax, text);
    const syntax::TDocument& shape = result.Document();
    Check(back.entries.size() == shape.entries.size(), "the stored text has the copy's entries");
    std::map<std::pair<std::string_view, std::size_t>, const TOpenedValue*> openedAt;
    for (const TOpenedValue& value : opened)
        openedAt[{value.name, value.occurrence}] = &value;
    std::map<std::string, std::size_t> seen;
    for (std::size_t at = 0; at < shape.entries.size(); ++at) {
        const TEntry& edited = shape.entries[at];
        const TEntry& stored = back.entries[at];
        Check(stored.name == edited.name, "each entry keeps its name");
        const auto found = openedAt.find({edited.name, seen[edited.name]++});
        const TOpenedValue* was = found == openedAt.end() ? nullptr : found->second;
        const std::string written = text.substr(stored.begin, stored.end - stored.begin);
        const bool replaced = result.Replaces(at);
        if (!replaced) {
            Check(!edited.isString || !IsMarked(edited.value), "every marked value is stored");
            Check(was == nullptr, "an opened value that is no longer marked is refused");
            Check(stored.value == edited.value && stored.isString == edited.isString &&
                      written == copy.substr(edited.begin, edited.end - edited.begin),
                  "an entry that is not marked stays as it is");
            continue;
        }
        Check(edited.isString && IsMarked(edited.value), "only marked values are stored");
        const std::string_view plain = Unmarked(edited.value);
        if (was && *was->plain == plain) {
            // Byte for byte, unless the copy's quoting must stay for what follows it.
            const bool endsFreely =
                edited.end >= copy.size() ||
                std::string_view(" \t\r\n").find(copy[edited.end]) != std::string_view::npos;
            Check(endsFreely ? written == was->written : stored.value == was->cipher,
                  "an unchanged value comes back byte for byte");
            continue;
        }
        std::string decrypted;
        try {
            decrypted = Decrypted(stored.value, keys);
        } catch (const Exception&) {
            fuzz::Fail("a changed value is stored as a cipher text");
        }
        Check(decrypted == (IsBlank(plain) ? std::string() : std::string(plain)),
              "a changed value decrypts to its new plain text");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TReader input(fuzz::AsText(data, size));
    const std::uint8_t syntaxByte = input.Byte();
    if (syntaxByte >= std::size(kSyntaxByByte))
        return 0;
    const TSyntax syntax = kSyntaxByByte[syntaxByte];
    const std::uint8_t flags = input.Byte();
    const std::uint8_t chosen = input.Byte();
    const std::string_view rest = fuzz::AsText(data, size).substr(std::min<std::size_t>(3, size));
    const std::size_t end = std::min(rest.find('\0'), rest.size());
    const std::string document(rest.substr(0, end));
    TReader changes(rest.substr(std::min(end + 1, rest.size())));
    const TKeyRing keys(test::SequentialKey());

    std::optional<TSettingsFile> file;
    TMarkedCopy copy;
    try {
        file = FileOf(syntax, document, chosen,
                      flags & 1 ? TTextFormat::Sealed : TTextFormat::Legacy, keys);
        RefuseMarkedValues(*file);
        // As edit opens them.
        const TCipherValues found = FindCipherValues(*file, {"*"}, keys.LegacyKey(), std::nullopt);
        std::vector<TShownValue> shown;
        for (const TCipherValue& value : found.values) {
            if (value.keyId && !keys.HasKeyId(*value.keyId))
                continue;
            const TSecureBytes plain = DecryptValue(*file, value, keys, TFormatRule::Sealed);
            shown.push_back({value.entry, PlainForPeople(plain, std::nullopt)});
        }
        copy = MarkedCopy(*file, std::move(shown));
    } catch (const Exception&) {
        return 0;
    }
    std::string edited;
    try {
        edited = Changed(syntax, *copy.text, changes);
    } catch (const Exception&) {
        Check(false, "the marked copy reads in its syntax");
    }
    std::optional<syntax::TRewrite> result;
    try {
        result.emplace(StoreEdited(*file, edited, copy.opened, keys,
                                   flags & 2 ? TTextFormat::Sealed : TTextFormat::Legacy,
                                   std::nullopt));
    } catch (const Exception&) {
        return 0;
    }
    try {
        CheckStored(*file, edited, copy.opened, *result, keys);
    } catch (const Exception&) {
        fuzz::Fail("the stored text reads back in its syntax");
    }
    return 0;
}
