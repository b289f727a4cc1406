// SPDX-License-Identifier: MIT
#include "syntax/encoding.h"

#include "codepage/code_page.h"
#include "codepage/utf8_check.h"
#include "crypt/exceptions.h"
#include "i18n/messages.h"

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

TStoredText DecodeStoredText(std::string bytes, const std::string& codePage) {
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
    if (IsUtf8(bytes)) {
        stored.utf8 = std::move(bytes);
        return stored;
    }
    std::string_view body = bytes;
    if (body.starts_with(kUtf16LittleEndianMark)) {
        stored.encoding = TEncoding::Utf16LittleEndian;
        body.remove_prefix(kUtf16LittleEndianMark.size());
    } else {
        stored.encoding = TEncoding::CodePage;
        stored.codePage = codePage;
    }
    const std::string from = stored.encoding == TEncoding::CodePage ? codePage : kUtf16LittleEndian;
    TDecodedText decoded = CodePageToUtf8(body, from);
    // Only a text that goes back to the same bytes can be rewritten without changing
    // what it does not touch.
    bool sameBack = !decoded.replaced;
    if (sameBack) {
        try {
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

std::string EncodeStoredText(const TStoredText& stored, std::string_view utf8) {
    std::string bytes(ByteOrderMark(stored.encoding));
    if (IsStoredAsUtf8(stored.encoding))
        return bytes.append(utf8);
    return bytes + Utf8ToCodePage(utf8, stored.encoding == TEncoding::CodePage
                                            ? stored.codePage
                                            : kUtf16LittleEndian);
}

} // namespace tavo::syntax
