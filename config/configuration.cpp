// SPDX-License-Identifier: MIT
#include "config/configuration.h"

#include "config/config_paths.h"
#include "config/read_once.h"
#include "crypt/wipe.h"
#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <vector>

namespace tavo {

namespace fs = std::filesystem;

namespace {

// Resolves the code page and the text format, each from its environment variable first and from
// the settings file only if that is unset or empty. For the file, the folder is judged first, then
// the file's kind, owner, permissions and size, and only then are its bytes parsed. Failures on
// the way become ESettingsException instead of a silent fall back to the defaults. Nothing read
// from the file is cached by SettingValue, so each lookup that reaches the file reads it again.
std::string_view Trim(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string_view::npos)
        return {};
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

TText CannotRead(const fs::path& file, const TText& why) {
    return Message("cannot read the settings file {file}: {reason}",
                   {{"file", Quoted(file)}, {"reason", why}});
}

// Every name the configuration file may set.
constexpr std::string_view kSettingNames[] = {"CodePage", "Format"};

// ASCII letters only, whatever the locale; 32 is the gap between 'A' and 'a'. Other bytes, those
// of UTF-8 sequences included, pass unchanged.
char Lower(char character) {
    return character >= 'A' && character <= 'Z' ? static_cast<char>(character + 32) : character;
}

// Edits from one name to the other, ignoring case: insertions, deletions,
// replacements and swaps of two neighbours ("Fromat").
std::size_t Distance(std::string_view from, std::string_view to) {
    // d[i][j] is the fewest edits that turn the first i characters of from into the first j of to.
    // The whole table is kept, since a swap looks back two rows.
    std::vector<std::vector<std::size_t>> d(from.size() + 1,
                                            std::vector<std::size_t>(to.size() + 1));
    for (std::size_t i = 0; i <= from.size(); ++i)
        d[i][0] = i;
    for (std::size_t j = 0; j <= to.size(); ++j)
        d[0][j] = j;
    for (std::size_t i = 1; i <= from.size(); ++i)
        for (std::size_t j = 1; j <= to.size(); ++j) {
            const std::size_t change = Lower(from[i - 1]) == Lower(to[j - 1]) ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // For "Fromat" and "Format" at i = 3, j = 3, the pairs "ro" and "or" cross-match, so
            // the cost is d[1][1] + 1 = 1, where two replacements would cost 2.
            if (i > 1 && j > 1 && Lower(from[i - 1]) == Lower(to[j - 2]) &&
                Lower(from[i - 2]) == Lower(to[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[from.size()][to.size()];
}

std::string_view NearestSettingName(std::string_view name) {
    // A name too long to be a slip is not measured: a line of the file is at most
    // 64 KiB, and the distance table grows with its square.
    constexpr std::size_t kLongestMeasured = 64;
    std::string_view nearest = kSettingNames[0];
    std::size_t best = std::string_view::npos;
    for (std::string_view known : kSettingNames) {
        // Some name is always suggested, however far off. An empty name, from a line such as "=x",
        // is 8 edits from CodePage and 6 from Format, so Format is named; on a tie the earlier
        // entry stays.
        const std::size_t distance = Distance(name.substr(0, kLongestMeasured), known);
        if (distance < best) {
            best = distance;
            nearest = known;
        }
    }
    return nearest;
}

} // namespace

std::map<std::string, std::string, std::less<>> ParseConfigurationText(std::string_view content,
                                                                       const fs::path& file) {
    // A little-endian UTF-32 mark begins with FF FE too, so the UTF-16 test catches it. The
    // big-endian one begins with zero bytes and needs its explicit length of 4: as a plain C
    // string it would be empty, and every text starts with an empty string.
    if (content.starts_with("\xEF\xBB\xBF")) // as editors on other systems save UTF-8
        content.remove_prefix(3);
    else if (content.starts_with("\xFF\xFE") || content.starts_with("\xFE\xFF") ||
             content.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
        throw ESettingsException(
            CannotRead(file, Message("it is in UTF-16 or UTF-32; save it as UTF-8")));
    std::map<std::string, std::string, std::less<>> values;
    int number = 0;
    while (!content.empty()) {
        // Blank and comment lines count too, so the number in a message matches what an editor
        // shows.
        ++number;
        const auto end = content.find('\n');
        // Without a final line break, end is npos and substr takes all that is left. Trim also
        // drops the carriage return of a CRLF line end.
        const std::string_view line = Trim(content.substr(0, end));
        content.remove_prefix(end == std::string_view::npos ? content.size() : end + 1);
        // A comment must be a line of its own: "Format=sealed # new" gives the value "sealed #
        // new".
        if (line.empty() || line.front() == '#')
            continue;
        // Only the first equals sign splits the line, so any later one belongs to the value.
        const auto equals = line.find('=');
        if (equals == std::string_view::npos || line.find('\0') != std::string_view::npos)
            throw ESettingsException(
                Message("the settings file {file}, line {line}, is not of the form NAME=VALUE",
                        {{"file", Quoted(file)}, {"line", std::to_string(number)}}));
        const std::string_view name = Trim(line.substr(0, equals));
        // A misspelt name ignored would leave its setting at the default unnoticed.
        if (std::find(std::begin(kSettingNames), std::end(kSettingNames), name) ==
            std::end(kSettingNames))
            throw ESettingsException(Message(
                "the settings file {file}, line {line}, sets '{name}', which is no setting (the "
                "settings are CodePage and Format, spelt so): did you mean '{nearest}'?",
                {{"file", Quoted(file)},
                 {"line", std::to_string(number)},
                 {"name", std::string(name.substr(0, 64)) + (name.size() > 64 ? "…" : "")},
                 {"nearest", std::string(NearestSettingName(name))}}));
        // An empty value is stored as well: "Format=" after "Format=sealed" clears the earlier
        // line, and SettingValue then treats the setting as not set.
        values.insert_or_assign(std::string(name), std::string(Trim(line.substr(equals + 1))));
    }
    return values;
}

std::map<std::string, std::string, std::less<>> ReadConfigurationFile(const fs::path& file) {
    // What decides the format (Format=sealed-only) must be the user's alone to change.
    if (auto untrusted =
            UntrustedConfigurationFolder(file.parent_path().empty() ? "." : file.parent_path()))
        throw ESettingsException(*untrusted);
    const TFileContent content = ReadRegularFile(file, kConfigurationFileLimit);
    switch (content.outcome) {
    case TFileContent::TOutcome::Missing:
        return {};
    // Thrown rather than treated like a missing file: an unreadable Format=sealed would otherwise
    // turn into the default, legacy.
    case TFileContent::TOutcome::Failed:
        throw ESettingsException(CannotRead(file, std::strerror(content.error)));
    case TFileContent::TOutcome::NotRegular:
        throw ESettingsException(CannotRead(file, Message("it is not a regular file")));
    case TFileContent::TOutcome::Read:
        break;
    }
    if (content.status.ownedByOthers)
        throw ESettingsException(
            Message("the settings file {path} belongs to another user, who may change it; it "
                    "must be yours: {command}",
                    {{"path", Quoted(file)}, {"command", platform::MakeOwnCommand(file)}}));
    if (content.status.othersMayWrite)
        throw ESettingsException(Message(
            "the settings file {path} {access} and may be changed by others, who could set "
            "another Format; it must be {private}: {command}",
            {{"path", Quoted(file)},
             {"access", Message(platform::OpenAccessText(content.status),
                                {{"mode", platform::PermissionsText(content.status.permissions)}})},
             {"private", Message(platform::PrivateAccessText(platform::TFileKind::Regular))},
             {"command", platform::MakePrivateCommand(file, platform::TFileKind::Regular)}}));
    // Exactly 65536 bytes still pass. The test must precede parsing, so that no setting is taken
    // from an oversized file.
    if (content.bytes.size() > kConfigurationFileLimit)
        throw ESettingsException(
            CannotRead(file, Message("it is larger than {size} KiB, too large for a settings file",
                                     {{"size", std::to_string(kConfigurationFileLimit / 1024)}})));
    return ParseConfigurationText(AsText(content.bytes), file);
}

fs::path ConfigurationFile() {
    return ConfigDirectory() / "tavocrypt.conf";
}

namespace {

struct TSettingValue {
    std::string value;
    TText origin; // for messages
};

// A setting from its environment variable, else from its line in the configuration file;
// nothing where neither sets it (an empty value counts as not set).
std::optional<TSettingValue> SettingValue(const char* variable, std::string_view name) {
    // When the variable is set the file is not even opened, so a broken settings file does no harm
    // to that setting. The variable's value is used untrimmed, unlike one from the file.
    if (auto value = EnvironmentValue(variable))
        return TSettingValue{
            *value, Message("the environment variable {variable}", {{"variable", variable}})};
    const fs::path file = ConfigurationFile();
    const auto values = ReadConfigurationFile(file);
    if (auto found = values.find(name); found != values.end() && !found->second.empty())
        return TSettingValue{found->second,
                             Message("{setting} in {file}",
                                     {{"setting", std::string(name)}, {"file", Quoted(file)}})};
    return std::nullopt;
}

} // namespace

TCodePageSetting CodePageSetting() {
    if (auto set = SettingValue(kCodePageVariable, "CodePage"))
        return {set->value, set->origin};
    return {platform::DefaultCodePage(), Message("the default")};
}

// A file that says Format=legacy yields the same rule as no setting at all; isDefault, true only
// in the branch where nothing is set, tells the two apart.
TFormatSetting FormatSetting() {
    const auto set = SettingValue(kFormatVariable, "Format");
    if (!set)
        return {TFormatRule::Legacy, Message("the default"), true};
    if (const auto rule = FormatRuleNamed(set->value))
        return {*rule, set->origin};
    throw ESettingsException(
        Message("unknown format '{value}', set by {origin}: it must be {choices}",
                {{"value", set->value}, {"origin", set->origin}, {"choices", kFormatRuleChoices}}));
}

// Keeps only the rule; a caller that needs the origin or isDefault must call FormatSetting.
TFormatRule TextFormatRule() {
    return ReadOnce<ESettingsException>([] { return FormatSetting().rule; });
}

} // namespace tavo
