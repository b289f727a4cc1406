#pragma once
// The settings file, tavocrypt.conf: lines of NAME=VALUE, with "#" comments.
#include "crypt/exceptions.h"

#include <filesystem>
#include <string>

namespace tavo {

class ESettingsException : public Exception {
  public:
    using Exception::Exception;
};

inline constexpr const char* kCodePageVariable = "TAVOCRYPT_CODEPAGE";
inline constexpr const char* kDefaultCodePage = "CP936";

// $XDG_CONFIG_HOME/tavocrypt/tavocrypt.conf
std::filesystem::path SettingsFile();

struct TCodePageSetting {
    std::string name;   // an iconv name
    std::string origin; // where it was set, for messages
};

// TAVOCRYPT_CODEPAGE, else CodePage in the settings file, else CP936. Throws
// ESettingsException when the settings file exists but cannot be read or parsed.
TCodePageSetting CodePageSetting();

} // namespace tavo
