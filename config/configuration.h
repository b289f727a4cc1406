// SPDX-License-Identifier: MIT
#pragma once
// The configuration file, tavocrypt.conf: lines of NAME=VALUE, with "#" comments.
#include "crypt/exceptions.h"
#include "formats/text_format.h"

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace tavo {

class ESettingsException : public Exception {
  public:
    explicit ESettingsException(const TText& message) : Exception(TErrorCode::Settings, message) {}
};

inline constexpr const char* kCodePageVariable = "TAVOCRYPT_CODEPAGE";
inline constexpr const char* kFormatVariable = "TAVOCRYPT_FORMAT";
// More than any configuration file needs; a larger one is refused, not read.
inline constexpr std::size_t kConfigurationFileLimit = 64 * 1024;

// $XDG_CONFIG_HOME/tavocrypt/tavocrypt.conf
std::filesystem::path ConfigurationFile();

// The values set in a configuration file's content; where a name is set twice, the last
// line wins. A UTF-8 byte-order mark is passed over. Throws ESettingsException
// (naming file and line) for a line that is not NAME=VALUE or a text in UTF-16/32.
std::map<std::string, std::string, std::less<>>
ParseConfigurationText(std::string_view content, const std::filesystem::path& file);

// The values of the configuration file, none where it does not exist. Only a regular
// file of at most kConfigurationFileLimit bytes is read. Throws ESettingsException.
std::map<std::string, std::string, std::less<>>
ReadConfigurationFile(const std::filesystem::path& file);

struct TCodePageSetting {
    std::string name; // an iconv name
    TText origin;     // where it was set, for messages
};

// TAVOCRYPT_CODEPAGE, else CodePage in the configuration file, else the platform's
// default (platform::DefaultCodePage: CP936, or Windows' ANSI code page). Throws
// ESettingsException when the configuration file exists but cannot be read or parsed.
TCodePageSetting CodePageSetting();

struct TFormatSetting {
    TFormatRule rule;
    TText origin; // where it was set, for messages ("the default" where nothing set it)
    bool isDefault = false;
};

// The format new texts are written in, and whether old-format texts are read:
// TAVOCRYPT_FORMAT, else Format in the configuration file, else legacy (programs that
// read the stored texts may be old). Throws ESettingsException for a value other
// than legacy, sealed or sealed-only.
TFormatSetting FormatSetting();

// FormatSetting() read once on first use (thread-safe) and kept for the life of
// the process; throws ESettingsException every time when it could not be read.
TFormatRule TextFormatRule();

} // namespace tavo
