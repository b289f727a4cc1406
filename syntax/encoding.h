// SPDX-License-Identifier: MIT
#pragma once
// The encodings settings files are kept in: UTF-8 with or without a byte-order
// mark, UTF-16LE with one (as Windows programs write INI files), or the configured
// code page. The readers see UTF-8; a rewrite goes back to the file's own encoding.
#include "crypt/exceptions.h"

#include <string>
#include <string_view>

namespace tavo::syntax {

enum class TEncoding { Utf8, Utf8WithMark, Utf16LittleEndian, CodePage };

// How a file without a byte-order mark is read: as UTF-8 where it is valid UTF-8,
// else in the code page; or in the code page, as Windows reads INI files (as UTF-8
// only where the code page is UTF-8, or where the file is not in the code page but
// is valid UTF-8).
enum class TUnmarked { Utf8WhereValid, CodePage };

struct TStoredText {
    TEncoding encoding = TEncoding::Utf8;
    std::string codePage; // TEncoding::CodePage: its iconv name
    std::string utf8;     // the text, without a byte-order mark
    // TUnmarked::CodePage: UTF-8 would read the file otherwise than the code page
    // (it has bytes beyond ASCII, valid UTF-8 throughout), or the file is read as
    // UTF-8 because it is not in the code page.
    bool utf8ReadsOtherwise = false;
};

// The code page a settings file that is not UTF-8 is read in: the one --code-page
// names, else its syntax's own (ISO-8859-1 for .properties, as Java reads them),
// else the one configured.
struct TFileCodePage {
    std::string name;   // --code-page's or the configured one
    bool named = false; // by --code-page
};

// "UTF-8", "UTF-8 with a byte-order mark", "UTF-16LE", "code page CP936".
TText EncodingName(const TStoredText& text);

// Throws Exception (TErrorCode::TextNotConvertible) for a file that would not
// convert back to the same bytes.
TStoredText DecodeStoredText(std::string bytes, const std::string& codePage,
                             TUnmarked unmarked = TUnmarked::Utf8WhereValid);
// The byte-order mark that stands before the text in the file, or nothing.
std::string_view ByteOrderMark(TEncoding encoding) noexcept;
// Whether the file holds the text's UTF-8 as it is, after its mark.
constexpr bool IsStoredAsUtf8(TEncoding encoding) noexcept {
    return encoding == TEncoding::Utf8 || encoding == TEncoding::Utf8WithMark;
}
// The text in the encoding of stored, with its byte-order mark. Throws
// ECodePageException for a character the code page cannot hold.
std::string EncodeStoredText(const TStoredText& stored, std::string_view utf8);

} // namespace tavo::syntax
