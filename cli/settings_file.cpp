// SPDX-License-Identifier: MIT
#include "cli/settings_file.h"

#include "cli/command_support.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "codepage/code_page.h"
#include "crypt/string_transform.h"
#include "fileio/file_content.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"
#include "platform/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

namespace tavo::cli {

namespace fs = std::filesystem;

TWipedString& TWipedString::operator=(TWipedString&& other) noexcept {
    if (this != &other) {
        Wipe();
        text_ = std::move(other.text_);
    }
    return *this;
}

namespace {

[[noreturn]] void CannotRead(const TSettingsFile& file, const TText& why) {
    throw ECommandLine(
        TCommandLineError::InputOutput,
        Message("cannot read {name}: {reason}", {{"name", file.name}, {"reason", why}}));
}

// The code page a file that is not UTF-8 is read in: --code-page's, else its
// syntax's owner's (a file told by its content has none), else the configured one.
std::string DecodingCodePage(std::optional<syntax::TSyntax> syntax,
                             const syntax::TFileCodePage& codePage) {
    const std::string_view own = syntax ? syntax::SyntaxRow(*syntax).fallbackCodePage : "";
    return codePage.named || own.empty() ? codePage.name : std::string(own);
}

// A file without a byte-order mark that UTF-8 reads otherwise than the code page
// its owner reads it in: told once a file, as set reads it twice.
void NoteOtherReading(const TSettingsFile& file, const std::string& codePage) {
    static std::set<fs::path> noted;
    if (!file.stored.utf8ReadsOtherwise || !noted.insert(file.path).second)
        return;
    Note(file.stored.encoding == syntax::TEncoding::CodePage
             ? Message("note: {file} has no byte-order mark and is read in code page "
                       "{code_page}, as Windows programs read it; it is valid UTF-8 as well, "
                       "which reads otherwise: for a program that runs with UTF-8 as its code "
                       "page, give --code-page UTF-8",
                       {{"file", file.name}, {"code_page", codePage}})
             : Message("note: {file} has no byte-order mark and is not in code page "
                       "{code_page}, which Windows programs read it in; it is read as UTF-8, "
                       "which a program sees only where it runs with UTF-8 as its code page "
                       "(--code-page UTF-8 says so and leaves this note out)",
                       {{"file", file.name}, {"code_page", codePage}}));
}

} // namespace

TSettingsFile ReadSettingsFile(const fs::path& path, std::optional<syntax::TSyntax> syntax,
                               const syntax::TFileCodePage& codePage, TSettingsRead read) {
    TSettingsFile file;
    file.path = path;
    file.name = Quoted(path);
    std::optional<syntax::TSyntax> chosen = syntax ? syntax : syntax::SyntaxClaimingFileName(path);
    file.read = read;
    std::string bytes;
    const TFileContent content =
        read == TSettingsRead::ToRewrite
            ? ReadRegularFileLocked(path, kSettingsFileLimit, bytes, file.lock)
            : ReadRegularFile(path, kSettingsFileLimit, bytes);
    file.status = content.status;
    switch (content.outcome) {
    case TFileContent::TOutcome::Read:
        break;
    case TFileContent::TOutcome::Missing:
        CannotRead(file, SystemError(ENOENT));
    case TFileContent::TOutcome::NotRegular:
        CannotRead(file,
                   Message("it is not a regular file; settings files are rewritten in place"));
    case TFileContent::TOutcome::Failed:
        CannotRead(file, SystemError(content.error));
    }
    if (bytes.size() > kSettingsFileLimit)
        CannotRead(file, Message("it is larger than 64 MiB, which settings files are not"));
    if (!chosen) {
        // Told by the content, read as a file no owner claims would be.
        try {
            chosen = syntax::SyntaxOfContent(
                syntax::DecodeStoredText(bytes, DecodingCodePage(std::nullopt, codePage)).utf8);
        } catch (const Exception& failure) {
            RethrowAt(failure, file.name);
        }
        if (!chosen)
            throw ECommandLine(
                TCommandLineError::Usage,
                Message("no syntax claims the name of {file}, and its content is "
                        "plainly none of them: give --syntax ({choices})",
                        {{"file", file.name}, {"choices", std::string(syntax::kSyntaxChoices)}}));
        file.syntaxByContent = true;
    }
    file.syntax = *chosen;
    file.codePage = DecodingCodePage(chosen, codePage);
    try {
        file.stored = syntax::DecodeStoredText(std::move(bytes), file.codePage,
                                               syntax::SyntaxRow(file.syntax).unmarked);
        file.document = syntax::ReadDocument(file.syntax, file.stored.utf8);
    } catch (const Exception& failure) {
        RethrowAt(failure, file.name + " (" + syntax::SyntaxName(file.syntax) + ")");
    }
    NoteOtherReading(file, file.codePage);
    return file;
}

namespace {

// A name as a message shows it: its control characters escaped, as .properties
// writes them.
std::string ShownName(std::string_view name) {
    std::string shown;
    for (const char letter : name) {
        const auto code = static_cast<unsigned char>(letter);
        if (code == '\n')
            shown += "\\n";
        else if (code == '\t')
            shown += "\\t";
        else if (code == '\r')
            shown += "\\r";
        else if (code < 0x20 || code == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", code);
            shown += escaped;
        } else
            shown.push_back(letter);
    }
    return shown;
}

} // namespace

TText EntryPlace(const TSettingsFile& file, const syntax::TEntry& entry) {
    if (file.syntax == syntax::TSyntax::Lines)
        return Message("{file} line {line}",
                       {{"file", file.name}, {"line", std::to_string(entry.line)}});
    return Message("{file} line {line} ({name})", {{"file", file.name},
                                                   {"line", std::to_string(entry.line)},
                                                   {"name", ShownName(entry.name)}});
}

bool HasLegacyShape(std::string_view value) noexcept {
    // As the scanner takes a candidate: groups of four, the padding at the end only,
    // and a whole number of 8-byte blocks.
    const std::size_t pads = value.ends_with("==") ? 2 : value.ends_with('=') ? 1 : 0;
    if (value.size() < 12 || value.size() % 4 != 0 || (value.size() / 4 * 3 - pads) % 8 != 0)
        return false;
    return std::all_of(value.begin(), value.end() - static_cast<std::ptrdiff_t>(pads),
                       [](unsigned char character) {
                           return (character >= 'A' && character <= 'Z') ||
                                  (character >= 'a' && character <= 'z') ||
                                  (character >= '0' && character <= '9') || character == '+' ||
                                  character == '/';
                       });
}

TCipherValues FindCipherValues(const TSettingsFile& file, const std::vector<std::string>& names,
                               const TCipherKey& legacyKey,
                               const std::optional<std::string>& codePage) {
    TCipherValues found;
    std::vector<bool> used(names.size(), false);
    const auto& entries = file.document.entries;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const syntax::TEntry& entry = entries[at];
        if (!entry.isString)
            continue;
        if (IsSealedSettingsValue(entry.value)) {
            found.values.push_back(
                {at, TTextFormat::Sealed, KeyIdOfSealedText(entry.value), std::nullopt});
            for (std::size_t name = 0; name < names.size(); ++name)
                used[name] = used[name] || syntax::NameMatches(file.syntax, names[name], entry);
            continue;
        }
        bool named = file.syntax == syntax::TSyntax::Lines;
        for (std::size_t name = 0; name < names.size(); ++name)
            if (syntax::NameMatches(file.syntax, names[name], entry))
                named = used[name] = true;
        if (!named) {
            if (HasLegacyShape(entry.value))
                found.lookAlikes.push_back(at);
            continue;
        }
        // The core gives the empty text for a blank cipher text without decrypting
        // anything: a blank value stands for no cipher text here.
        if (IsBlankText(entry.value)) {
            found.notCipherTexts.push_back(at);
            continue;
        }
        TSecureBytes plain;
        try {
            DecryptEitherFormat(entry.value, legacyKey, TFormatRule::Legacy, plain);
        } catch (const Exception& failure) {
            if (failure.Code() == TErrorCode::InvalidBase64Character ||
                failure.Code() == TErrorCode::InvalidFileFormat) {
                found.notCipherTexts.push_back(at);
                continue;
            }
            throw;
        }
        if (codePage) {
            try {
                TPlainTextCheck check(*codePage, Message("the key"));
                check.Update(plain);
                check.Finish();
            } catch (const Exception& failure) {
                if (failure.Code() != TErrorCode::TextNotConvertible)
                    throw;
                found.notTexts.emplace_back(at, failure.Text());
                continue;
            }
        }
        found.values.push_back({at, TTextFormat::Legacy, std::nullopt, std::move(plain)});
    }
    for (std::size_t name = 0; name < names.size(); ++name)
        if (!used[name])
            found.unusedNames.push_back(names[name]);
    return found;
}

TSecureBytes DecryptValue(const TSettingsFile& file, const TCipherValue& value,
                          const TKeyRing& keys, TFormatRule rule) {
    const syntax::TEntry& entry = file.document.entries[value.entry];
    if (value.plain && ReadsLegacy(rule))
        return *value.plain;
    TSecureBytes plain;
    try {
        DecryptEitherFormat(entry.value, keys, rule, plain);
    } catch (const Exception& failure) {
        RethrowAt(failure, EntryPlace(file, entry));
    }
    return plain;
}

namespace {

// The text in the file's encoding. The next read must find the text this one
// wrote: a file in a code page is read as one only while some byte of it is not
// UTF-8 (one left with none but ASCII reads the same as UTF-8), and a file without
// a byte-order mark must not begin with one.
std::string EncodedForTheNextRead(const TSettingsFile& file, std::string utf8) {
    const syntax::TStoredText& stored = file.stored;
    // Bytes that every code page keeps read back as they were written.
    if (stored.encoding == syntax::TEncoding::CodePage && IsSameInCodePage(utf8, stored.codePage))
        return utf8;
    const syntax::TUnmarked unmarked = syntax::SyntaxRow(file.syntax).unmarked;
    syntax::TStoredText next;
    if (stored.encoding == syntax::TEncoding::Utf8) {
        // The text is its own bytes, taken by the next read as they are unless it
        // finds a mark or a code page in them.
        next = syntax::DecodeStoredText(std::move(utf8), file.codePage, unmarked);
        if (next.encoding == syntax::TEncoding::Utf8)
            return std::move(next.utf8);
    } else {
        std::string encoded = syntax::EncodeStoredText(stored, utf8);
        next = syntax::DecodeStoredText(encoded, file.codePage, unmarked);
        if (next.utf8 == utf8 &&
            (next.encoding == stored.encoding || stored.encoding == syntax::TEncoding::CodePage))
            return encoded;
    }
    // An INI file read as UTF-8 for not being in the code page, whose rewrite is.
    if (next.encoding == syntax::TEncoding::CodePage &&
        file.stored.encoding != syntax::TEncoding::CodePage)
        throw Exception(TErrorCode::Failed,
                        Message("the rewritten {name} would be read in {encoding}, not as UTF-8, "
                                "which changes its other entries; nothing was written",
                                {{"name", file.name}, {"encoding", syntax::EncodingName(next)}}));
    if (next.encoding != file.stored.encoding &&
        file.stored.encoding == syntax::TEncoding::CodePage)
        throw Exception(
            TErrorCode::Failed,
            Message("the rewritten {name} would be read as UTF-8, not as {encoding}, which "
                    "changes its other entries; nothing was written",
                    {{"name", file.name}, {"encoding", syntax::EncodingName(file.stored)}}));
    throw Exception(TErrorCode::Failed,
                    Message("the rewritten {name} would begin with a byte-order mark, which "
                            "the next read takes for the file's own; nothing was written",
                            {{"name", file.name}}));
}

// In the file's place, or -o naming the file itself: only over the file read.
void Replace(const TSettingsFile& file, const std::string& encoded,
             const std::optional<fs::path>& output) {
    bool inPlace = !output || *output == file.path;
    if (!inPlace) {
        platform::TFileStatus named;
        inPlace = platform::StatusOfTarget(*output, named) == 0 &&
                  named.kind == platform::TFileKind::Regular &&
                  platform::SameFile(named, file.status);
    }
    if (inPlace && !file.lock.IsOpen()) {
        // The write-back of an edit waits for a rewrite that holds the file now; the
        // file it then finds is checked in the replace.
        file.lock = platform::OpenFile(file.path, platform::TOpen::ReadWithoutWaiting);
        if (file.lock.IsOpen())
            (void)platform::LockExclusively(file.lock);
    }
    // A new file is no more open than the file its values come from.
    TOutput out(output ? *output : file.path,
                (file.status.permissions & 0666u) & platform::NewFilePermissions());
    if (inPlace)
        out.ReplaceOnly(
            file.status,
            file.read == TSettingsRead::ToWriteBack
                ? Message("{file} was changed by another program while it was being edited; "
                          "nothing was written: run edit again",
                          {{"file", file.name}})
                : Message("{file} was changed by another program after it was read; nothing was "
                          "written: run the command again",
                          {{"file", file.name}}),
            file.lock);
    out.Write(encoded);
    out.Commit();
}

} // namespace

void WriteSettingsFile(const TSettingsFile& file, const syntax::TRewrite& rewrite,
                       const std::optional<fs::path>& output) {
    std::string utf8 = rewrite.Text();
    rewrite.Verify(utf8, file.name);
    Replace(file, EncodedForTheNextRead(file, std::move(utf8)), output);
}

} // namespace tavo::cli
