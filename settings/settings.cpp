/*
 * Picks the code page name the program uses, together with a text saying where it came from.
 * CodePageSetting asks the environment first and opens the settings file only when the variable
 * gives nothing, so a malformed file goes unnoticed while the variable is set. Nothing is cached:
 * each call looks again.
 */
#include "settings/settings.h"

#include "settings/config_paths.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <optional>

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Blank text gives an empty view, which ReadSetting tests before it calls front(). The "\r"
// matters for files with CR LF line ends, since getline removes only the "\n".
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

// The value of name in file, if the file exists and sets it; the last line wins.
std::optional<std::string> ReadSetting(const fs::path& file, std::string_view name) {
    std::ifstream stream(file);
    if (!stream) {
        if (errno == ENOENT)
            return std::nullopt;
        throw ESettingsException("cannot read the settings file '" + file.string() +
                                 "': " + std::strerror(errno));
    }
    std::optional<std::string> value;
    std::string line;
    for (int number = 1; std::getline(stream, line); ++number) {
        const std::string_view content = Trim(line);
        if (content.empty() || content.front() == '#')
            continue;
        const auto equals = content.find('=');
        if (equals == std::string_view::npos)
            throw ESettingsException("the settings file '" + file.string() + "', line " +
                                     std::to_string(number) + ", is not of the form NAME=VALUE");
        // The split is at the first "=", so "CodePage = a=b" gives "a=b". Reading goes on after a
        // match, so a malformed later line still throws.
        if (Trim(content.substr(0, equals)) == name)
            value = std::string(Trim(content.substr(equals + 1)));
    }
    return value;
}

} // namespace

fs::path SettingsFile() {
    return ConfigDirectory() / "tavocrypt.conf";
}

TCodePageSetting CodePageSetting() {
    if (auto name = EnvironmentValue(kCodePageVariable))
        return {*name, std::string("the environment variable ") + kCodePageVariable};
    const fs::path file = SettingsFile();
    // "CodePage=" with nothing after it counts as not set and falls through to the default.
    if (auto name = ReadSetting(file, "CodePage"); name && !name->empty())
        return {*name, "CodePage in '" + file.string() + "'"};
    return {kDefaultCodePage, "the default"};
}

} // namespace tavo
