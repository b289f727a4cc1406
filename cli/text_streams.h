// SPDX-License-Identifier: MIT
#pragma once
// Text as the user's own programs write and read it (platform::TTextStream), for the
// plain texts and cipher texts the commands take and give, and for their messages.
#include "cli/options.h"
#include "crypt/wipe.h"
#include "platform/system.h"

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace tavo::cli {

// A standard stream's rule (platform::TextStreamOf), looked at once: a run does not
// move its streams.
const platform::TTextStream& StandardTextStream(int descriptor);

// What a command's text comes from or goes to: the file it names, else the standard
// stream; with --utf8, UTF-8 bytes rather than the system's code page.
platform::TTextStream TextStreamOf(const std::optional<std::filesystem::path>& file,
                                   int standardStream, const TOptions& options);

// The byte-order mark a text begins with, where the stream reads marks.
enum class TMark { None, Utf8, Utf16LittleEndian, Utf16BigEndian };
TMark MarkOf(std::string_view start);
std::size_t MarkSize(TMark mark) noexcept;

// A whole text read from such a stream, in UTF-8: in the encoding a byte-order mark
// says (the mark dropped), else as it is where it is valid UTF-8, else from the
// stream's code page. Throws where it is valid in neither. A text that goes on from
// offset (not 0) has had its start, and any mark, read already.
TSecureBytes TextFromStream(std::string_view bytes, const platform::TTextStream& stream,
                            std::size_t offset = 0);

// Messages and reports on standard output or error (stdout, stderr), as their reader
// reads them: on a console whole; else in the stream's code page (a character it
// lacks as '?') with its line breaks. PrintUtf8 keeps UTF-8 for a reader that wants
// it whatever the system (JSON).
void Print(std::FILE* stream, std::string_view text);
void PrintUtf8(std::FILE* stream, std::string_view text);

} // namespace tavo::cli
