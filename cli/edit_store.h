// SPDX-License-Identifier: MIT
#pragma once
// What edit opens and stores: the copy of a settings file with each cipher-text
// value shown decrypted and marked ENCRYPT[...], and the edited copy made back into
// the file's text, with each marked value encrypted again. Pure logic: no file, no
// editor, no terminal.
#include "cli/settings_file.h"
#include "formats/key_ring.h"
#include "formats/text_format.h"
#include "syntax/rewrite.h"
#include "syntax/syntax.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tavo::cli {

// "ENCRYPT[...]": how messages show the mark.
std::string MarkPattern();
// Whether a value as programs read it is marked to be stored encrypted.
bool IsMarked(std::string_view value);
// The text between the marks of a marked value.
std::string_view Unmarked(std::string_view value);

// A plain text (in the code page) as people read it: UTF-8, or as it is without a
// code page; throws where it is not valid in the code page.
TWipedString PlainForPeople(const TSecureBytes& plain, const std::optional<std::string>& codePage);
// Text from people (UTF-8) in the code page, or as it is without one.
TWipedString PlainFromPeople(std::string_view text, const std::optional<std::string>& codePage);

// Refuses a file where a value already reads as marked: its edited copy could not
// tell that value from one that edit opened.
void RefuseMarkedValues(const TSettingsFile& file);

struct TOpenedValue {
    std::string name;
    std::size_t occurrence;   // among all entries of that name
    TWipedString plain;       // as shown, UTF-8
    std::string written;      // the value as it stood in the file, quotes included
    std::string cipher;       // the cipher text it holds
    syntax::TQuoting quoting; // as it was written, for a new cipher text in its place
};

// A value to open: its entry (in file.document.entries) and its plain text as shown.
struct TShownValue {
    std::size_t entry = 0;
    TWipedString plain;
};

struct TMarkedCopy {
    TWipedString text; // the file's text with each shown value marked in its place
    std::vector<TOpenedValue> opened;
};

// The copy to edit; shown in the order of the file. Throws, naming the entry, where
// a marked value cannot be written in the entry's place.
TMarkedCopy MarkedCopy(const TSettingsFile& file, std::vector<TShownValue> shown);

// The edited copy (UTF-8, in file's syntax; it must outlive the rewrite) made into
// the file's text: each marked value encrypted under keys in format, unless it is as
// it was opened, when its cipher text comes back byte for byte. Throws where the
// copy does not read, or an opened value is no longer marked.
syntax::TRewrite StoreEdited(const TSettingsFile& file, const std::string& edited,
                             const std::vector<TOpenedValue>& opened, const TKeyRing& keys,
                             TTextFormat format, const std::optional<std::string>& codePage);

} // namespace tavo::cli
