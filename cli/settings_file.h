// SPDX-License-Identifier: MIT
#pragma once
// A settings file as the settings-file commands see it: read whole, in its syntax
// and encoding; which of its values are cipher texts; and written back with only
// the values changed.
#include "cli/recrypt.h"
#include "crypt/exceptions.h"
#include "crypt/wipe.h"
#include "platform/file.h"
#include "seal/sealed_format.h"
#include "syntax/encoding.h"
#include "syntax/rewrite.h"
#include "syntax/syntax.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace tavo::cli {

// Settings files are read whole.
inline constexpr std::size_t kSettingsFileLimit = 64 << 20;

// What a command reads a settings file for. A rewrite replaces only the file it
// read, as it was read: one that another program changed meanwhile is refused.
enum class TSettingsRead {
    ToRead, // values, get, exec, scan
    // set, recrypt: under a lock from the read to the replace, so that rewrites of
    // one file wait for each other and none is lost
    ToRewrite,
    // edit: no lock while the editor is open; the write-back takes it, and finds the
    // file as it was read or writes nothing
    ToWriteBack,
};

struct TSettingsFile {
    std::filesystem::path path;
    std::string name; // 'PATH', for messages
    syntax::TSyntax syntax = syntax::TSyntax::Lines;
    bool syntaxByContent = false; // no --syntax, and no syntax claims the name
    syntax::TStoredText stored;
    std::string codePage; // the one it was read under, for the read after a rewrite
    syntax::TDocument document;
    TSettingsRead read = TSettingsRead::ToRead;
    platform::TFileStatus status; // of the file read
    // The file read, open and locked until it is replaced (closed by the replace on
    // Windows, which replaces no open file).
    mutable TFileDescriptor lock;
};

// Throws with the file's name, and the line and column of a syntax error. Without
// a syntax, the one that claims the file's name, else the one its content plainly
// is in (else it throws, naming --syntax).
TSettingsFile ReadSettingsFile(const std::filesystem::path& path,
                               std::optional<syntax::TSyntax> syntax,
                               const syntax::TFileCodePage& codePage,
                               TSettingsRead read = TSettingsRead::ToRead);

// "'app.ini' line 9 (database.Password)": how messages name an entry.
TText EntryPlace(const TSettingsFile& file, const syntax::TEntry& entry);

struct TCipherValue {
    std::size_t entry = 0; // in file.document.entries
    TTextFormat format = TTextFormat::Legacy;
    std::optional<TSealKeyId> keyId; // a sealed value's
    // An old-format value's plain text, decrypted once when it was found.
    std::optional<TSecureBytes> plain;
};

struct TCipherValues {
    std::vector<TCipherValue> values; // in the order of the file
    // Entries that a --name takes but that hold no cipher text (not Base64, or not
    // the old format's framing): left as they are.
    std::vector<std::size_t> notCipherTexts;
    // Old-format texts under a --name that do not decrypt to a text under the key,
    // with why: a wrong key, or a plain value that passes for a cipher text.
    std::vector<std::pair<std::size_t, TText>> notTexts;
    std::vector<std::string> unusedNames; // --name patterns that take no entry
    // Entries no --name takes whose values have the old format's shape: they stay as
    // they stand, which a command says.
    std::vector<std::size_t> lookAlikes;
};

// Whether a value has the shape of an old-format text (Base64 of whole blocks, one
// at least), whatever key made it.
bool HasLegacyShape(std::string_view value) noexcept;

// Sealed values by their tag; old-format values only in entries that names take
// (every one in a file of lines), and only where they decrypt under legacyKey to a
// text in the code page (to any bytes without a code page).
TCipherValues FindCipherValues(const TSettingsFile& file, const std::vector<std::string>& names,
                               const TCipherKey& legacyKey,
                               const std::optional<std::string>& codePage);

// The plain text of a cipher value (in the code page): a sealed one under the key
// its key id names among keys, an old-format one as it was found (under the
// old-format key); throws, naming the entry.
TSecureBytes DecryptValue(const TSettingsFile& file, const TCipherValue& value,
                          const TKeyRing& keys, TFormatRule rule);

// Writes the rewrite's text in the file's encoding to output, or back in the
// file's place: atomically, keeping mode, owner and group (a new output gets the
// file's mode, as far as the umask lets it), and in its place only while it is the
// file read. The text is read back first (TRewrite::Verify), so that a rewrite that
// would change any other entry, or not give the values intended, writes nothing;
// and so is its encoding, so that the next read finds the same text.
void WriteSettingsFile(const TSettingsFile& file, const syntax::TRewrite& rewrite,
                       const std::optional<std::filesystem::path>& output);

// A string of plain text that is wiped when it goes.
class TWipedString {
  public:
    TWipedString() = default;
    explicit TWipedString(std::string text) : text_(std::move(text)) {}
    TWipedString(TWipedString&& other) noexcept : text_(std::move(other.text_)) {}
    TWipedString& operator=(TWipedString&& other) noexcept;
    ~TWipedString() { Wipe(); }
    std::string& operator*() noexcept { return text_; }
    const std::string& operator*() const noexcept { return text_; }
    std::string* operator->() noexcept { return &text_; }
    const std::string* operator->() const noexcept { return &text_; }

  private:
    void Wipe() noexcept { SecureWipe(text_.data(), text_.capacity()); }
    std::string text_;
};

} // namespace tavo::cli
