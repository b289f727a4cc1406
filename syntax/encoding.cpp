// SPDX-License-Identifier: MIT
#include "syntax/encoding.h"

#include "codepage/code_page.h"
#include "codepage/utf8_check.h"
#include "crypt/exceptions.h"
#include "i18n/messages.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace tavo::syntax {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr const char* kUtf16LittleEndian = "UTF-16LE";

} // namespace

TText EncodingName(const TStoredText& text) {
    switch (text.encoding) {
    case TEncoding::Utf8:
        return "UTF-8";
    case TEncoding::Utf8WithMark:
        return Message("UTF-8 with a byte-order mark");
    case TEncoding::Utf16LittleEndian:
        return "UTF-16LE";
    case TEncoding::CodePage:
        return Message("code page {code_page}", {{"code_page", text.codePage}});
    }
    return "";
}

namespace {

// The text of body in from (the code page, or UTF-16LE), where it goes back to the
// same bytes: only such a text can be rewritten without changing what it does not
// touch.
void DecodeIn(std::string_view body, const std::string& from, TStoredText& stored) {
    TDecodedText decoded = CodePageToUtf8(body, from);
    bool sameBack = !decoded.replaced;
    if (sameBack) {
        try {
            // A decoding without replacements can still fail here: where two byte sequences decode
            // to one character, encoding gives back only one of them. A character that cannot be
            // encoded at all counts as a mismatch too.
            sameBack = Utf8ToCodePage(decoded.utf8, from) == body;
        } catch (const ECodePageException&) {
            sameBack = false;
        }
    }
    if (!sameBack)
        throw Exception(
            TErrorCode::TextNotConvertible,
            Message("the file is neither UTF-8 nor {encoding} throughout (UTF-16LE "
                    "needs its byte-order mark); --code-page names the file's code page",
                    {{"encoding", EncodingName(stored)}}));
    stored.utf8 = std::move(decoded.utf8);
}

bool IsUtf8Name(std::string name) {
    // Only ASCII letters are raised, whatever the locale: "utf-8" becomes "UTF-8", as 'u' (117)
    // less 32 is 'U' (85).
    for (char& letter : name)
        letter = static_cast<char>(letter >= 'a' && letter <= 'z' ? letter - 32 : letter);
    return name == "UTF-8" || name == "UTF8" || name == "CP65001";
}

} // namespace

// Marks are tested first, as they outrank both codePage and unmarked. Then comes the code page if
// unmarked asks for it, then UTF-8, and last a conversion that must succeed or throw.
TStoredText DecodeStoredText(std::string bytes, const std::string& codePage, TUnmarked unmarked) {
    TStoredText stored;
    if (std::string_view(bytes).starts_with(kUtf8Mark)) {
        stored.encoding = TEncoding::Utf8WithMark;
        bytes.erase(0, kUtf8Mark.size());
        if (!IsUtf8(bytes))
            throw Exception(
                TErrorCode::TextNotConvertible,
                Message(
                    "the file begins with the byte-order mark of UTF-8 but is not valid UTF-8"));
        stored.utf8 = std::move(bytes);
        return stored;
    }
    const bool marked16 = std::string_view(bytes).starts_with(kUtf16LittleEndianMark);
    if (unmarked == TUnmarked::CodePage && !marked16 && !IsUtf8Name(codePage)) {
        stored.encoding = TEncoding::CodePage;
        stored.codePage = codePage;
        // Bytes that read the same in the code page are moved over as they are, with no conversion
        // or round trip.
        if (IsSameInCodePage(bytes, codePage)) {
            stored.utf8 = std::move(bytes);
            return stored;
        }
        const bool beyondAscii =
            std::any_of(bytes.begin(), bytes.end(), [](char byte) { return (byte & 0x80) != 0; });
        // The bytes C3 A9 set this, being valid UTF-8 beyond ASCII; plain "A=1" does not. It is
        // worked out before DecodeIn because the handler below decides by it.
        stored.utf8ReadsOtherwise = beyondAscii && IsUtf8(bytes);
        try {
            DecodeIn(bytes, codePage, stored);
            return stored;
        } catch (const Exception&) {
            if (!stored.utf8ReadsOtherwise)
                throw;
        }
        // Undoes what was set for the failed attempt. DecodeIn only viewed bytes, so they are
        // intact, and the IsUtf8 test below is sure to take them; utf8ReadsOtherwise stays true.
        stored.encoding = TEncoding::Utf8;
        stored.codePage.clear();
    }
    // A file with the UTF-16LE mark cannot pass here, since the byte FF never occurs in UTF-8.
    if (IsUtf8(bytes)) {
        stored.utf8 = std::move(bytes);
        return stored;
    }
    std::string_view body = bytes;
    if (marked16) {
        stored.encoding = TEncoding::Utf16LittleEndian;
        body.remove_prefix(kUtf16LittleEndianMark.size());
    } else {
        stored.encoding = TEncoding::CodePage;
        stored.codePage = codePage;
    }
    DecodeIn(body, stored.encoding == TEncoding::CodePage ? codePage : kUtf16LittleEndian, stored);
    return stored;
}

std::string_view ByteOrderMark(TEncoding encoding) noexcept {
    switch (encoding) {
    case TEncoding::Utf8WithMark:
        return kUtf8Mark;
    case TEncoding::Utf16LittleEndian:
        return kUtf16LittleEndianMark;
    default:
        return {};
    }
}

// The mark goes in as raw bytes and only the text is converted: "A" in UTF-16LE becomes FF FE 41
// 00. This mirrors DecodeStoredText, which strips the mark before decoding.
std::string EncodeStoredText(const TStoredText& stored, std::string_view utf8) {
    std::string bytes(ByteOrderMark(stored.encoding));
    if (IsStoredAsUtf8(stored.encoding))
        return bytes.append(utf8);
    return bytes + Utf8ToCodePage(utf8, stored.encoding == TEncoding::CodePage
                                            ? stored.codePage
                                            : kUtf16LittleEndian);
}

} // namespace tavo::syntax
