// SPDX-License-Identifier: MIT
#include "syntax/encoding.h"

#include "codepage/code_page.h"
#include "crypt/exceptions.h"
#include "i18n/messages.h"

#include <cstdint>
#include <cstring>

namespace tavo::syntax {

namespace {

constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LittleEndianMark = "\xFF\xFE";
constexpr const char* kUtf16LittleEndian = "UTF-16LE";

// Well-formed UTF-8 (RFC 3629): no overlong forms, no surrogates, nothing past U+10FFFF.
bool IsUtf8(std::string_view bytes) {
    std::size_t at = 0;
    while (at < bytes.size()) {
        // Runs of ASCII, eight bytes at a time.
        std::uint64_t eight = 0;
        while (at + 8 <= bytes.size() &&
               (std::memcpy(&eight, bytes.data() + at, 8), (eight & 0x8080808080808080u) == 0))
            at += 8;
        if (at == bytes.size())
            break;
        const auto lead = static_cast<unsigned char>(bytes[at]);
        if (lead < 0x80) {
            ++at;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF; // the second byte's range
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        if (at + length > bytes.size())
            return false;
        for (std::size_t next = 1; next < length; ++next) {
            const auto byte = static_cast<unsigned char>(bytes[at + next]);
            if (byte < (next == 1 ? low : 0x80) || byte > (next == 1 ? high : 0xBF))
                return false;
        }
        at += length;
    }
    return true;
}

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
