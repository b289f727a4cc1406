// SPDX-License-Identifier: MIT
#include "window/click.h"

#include "codepage/code_page.h"
#include "crypt/string_transform.h"
#include "handover/last_error.h"
#include "i18n/messages.h"
#include "syntax/syntax.h"
#include "tavocrypt/untTavoDecrypt.h"

#include <new>
#include <optional>

namespace tavo {

namespace {

std::string FailureStatus(TDirection direction, const std::string& reason) {
    return Message(direction == TDirection::Decrypt ? N_("Decryption failed: {reason}")
                                                    : N_("Encryption failed: {reason}"),
                   {{"reason", reason}})
        .localized;
}

// The status line after a successful click.
std::string SuccessStatus(const TStartupState& startup, TDirection direction,
                          const std::string& input, const TDecodedText& output) {
    // Read without a check: RunHandOver returns before this point when the code page is missing.
    const std::string& codePage = *startup.codePage;
    // Tested first, so a damaged result is reported even where the old-format hint would apply
    // too.
    if (output.replaced)
        return Message("The result holds bytes that are not valid in code page {code_page}, shown "
                       "as U+FFFD (usually the key or the code page is wrong)",
                       {{"code_page", codePage}})
            .localized;
    // Only a decrypt under the Sealed rule gives the hint, and blank input is ruled out before its
    // format is asked for.
    if (direction == TDirection::Decrypt && startup.format == TFormatRule::Sealed &&
        !IsBlankText(input) && FormatOfCipherText(input) == TTextFormat::Legacy)
        return Translate("This cipher text is in the old format (legacy); encrypting it again "
                         "makes it sealed");
    return std::string();
}

// Whether a cipher text (ASCII, the same in every code page the tool takes)
// decrypts, without keeping what it decrypts to.
bool Decrypts(const std::string& text) {
    // DecryptText takes the pointer's address and on success leaves it at the result; this local
    // one is dropped and only the return value counts.
    const char* reference = text.c_str();
    return DecryptText(&reference);
}

// Where a decrypt fails on a line pasted from a settings file ("password = …", a
// value in quotes), the entry whose value is a cipher text, by name ("" for a
// value in quotes alone); nothing where the text is no such line.
std::optional<std::string> SettingWithCipherText(std::string_view input) {
    const std::string_view text = TrimBlank(input);
    // The size test keeps a lone quote from counting as both the opening and the closing one. For
    // "abc" in quotes, 5 characters, substr(1, 3) leaves abc to be tried.
    if (text.size() >= 2 && (text.front() == '"' || text.front() == '\'') &&
        text.back() == text.front() && Decrypts(std::string(text.substr(1, text.size() - 2))))
        return std::string();
    for (const syntax::TSyntaxRow& row : syntax::kSyntaxTable) {
        if (!row.pastedLineHint)
            continue;
        // Each syntax gets its own try, so text that one cannot read still reaches the rows after
        // it. The first entry that decrypts wins, in table order.
        try {
            // A value equal to the whole text is passed over, since the hint is about a value that
            // is only part of what was pasted.
            for (const syntax::TEntry& entry : syntax::ReadDocument(row.syntax, text).entries)
                if (entry.isString && !IsBlankText(entry.value) && entry.value != text &&
                    Decrypts(entry.value))
                    return entry.key;
        } catch (const Exception&) {
            // not a line of this syntax
        }
    }
    return std::nullopt;
}

} // namespace

TClickOutcome RunHandOver(const TStartupState& startup, TDirection direction,
                          std::string_view upperBox) {
    TClickOutcome outcome;
    // Sets only the flag and the status. The output is assigned last, after every conversion has
    // succeeded, so a failure returns it empty.
    const auto fail = [&](const std::string& reason) {
        outcome.failed = true;
        outcome.status = FailureStatus(direction, reason);
        return outcome;
    };
    if (!startup.codePage)
        return fail(startup.codePageProblem);
    const std::string& codePage = *startup.codePage;
    try {
        std::string input;
        // The inner try gives conversion failures their localized wording; other standard
        // exceptions go to the outer handlers.
        try {
            input = Utf8ToCodePage(upperBox, codePage);
        } catch (const EUnrepresentableCharacter& failure) {
            return fail(Message("the character {character} cannot be represented in code page "
                                "{code_page}",
                                {{"character", CodePointName(failure.CodePoint())},
                                 {"code_page", codePage}})
                            .localized);
        } catch (const ECodePageException& failure) {
            return fail(failure.Localized());
        }

        // Points at input until the transform succeeds, then at the result. The input itself is
        // still needed for the status.
        const char* text = input.c_str();
        if (!(direction == TDirection::Decrypt ? DecryptText(&text) : EncryptText(&text))) {
            // Fetched before SettingWithCipherText, whose trial decrypts could replace the last
            // error with their own.
            std::string reason = LastErrorInUtf8();
            if (direction == TDirection::Decrypt)
                if (const auto name = SettingWithCipherText(upperBox))
                    reason = name->empty()
                                 ? Message("{reason} (the quotes are not part of the cipher text: "
                                           "paste only the value inside them)",
                                           {{"reason", reason}})
                                       .localized
                                 : Message("{reason} (this is a line of a settings file: only the "
                                           "value of {name} is a cipher text; paste only that "
                                           "value)",
                                           {{"reason", reason}, {"name", *name}})
                                       .localized;
            return fail(reason);
        }
        TDecodedText output = CodePageToUtf8(text, codePage);
        // Comes before the move below, because SuccessStatus still reads output.
        outcome.status = SuccessStatus(startup, direction, input, output);
        outcome.output = std::move(output.utf8);
        // Must precede the std::exception handler, which would also match bad_alloc and show its
        // what() text instead of the translated one.
        return outcome;
    } catch (const std::bad_alloc&) {
        return fail(Translate("out of memory"));
    } catch (const std::exception& failure) {
        return fail(failure.what());
    }
}

std::string WithCrLfLineBreaks(std::string_view text) {
    std::string lines;
    // A lower bound only: each lone CR or LF adds one byte, so the string may still grow.
    lines.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if (c == '\r' || c == '\n') {
            lines += "\r\n";
            // The LF of a CR LF pair is skipped, so the pair stays one break and text already in
            // CR LF form comes out unchanged. For example a CR b LF c becomes a CR LF b CR LF c,
            // while LF followed by CR counts as two breaks.
            if (c == '\r' && at + 1 < text.size() && text[at + 1] == '\n')
                ++at;
        } else {
            lines += c;
        }
    }
    return lines;
}

} // namespace tavo
