// SPDX-License-Identifier: MIT
// exec: a command run with the entries of a settings file in its environment, the
// cipher-text values decrypted.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/edit_store.h"
#include "cli/env_names.h"
#include "cli/failure.h"
#include "cli/settings_commands.h"
#include "i18n/messages.h"
#include "platform/system.h"
#include "syntax/env_references.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <map>

namespace tavo::cli {

using syntax::TEntry;

namespace {

// What an environment carries as a variable's name: no '=' (which ends it), no
// zero byte (which ends the entry), and none of the control characters a
// program's reader would take for the end of a line or of a field.
bool CarriesAsVariableName(std::string_view name) {
    return !name.empty() && std::none_of(name.begin(), name.end(), [](char letter) {
        const auto code = static_cast<unsigned char>(letter);
        return letter == '=' || code < 0x20 || code == 0x7F;
    });
}

void RefuseSyntaxOfNoEnvironment(const TSettingsFile& file) {
    if (syntax::SyntaxRow(file.syntax).takenByExec)
        return;
    throw ECommandLine(TCommandLineError::Usage,
                       Message("exec takes the entries of .env, .properties and INI files, "
                               "which are names and values as an environment is; {file} is "
                               "read as {syntax}, whose entries are not (a file in one of "
                               "those syntaxes under another name: --syntax env, properties "
                               "or ini)",
                               {{"file", file.name}, {"syntax", syntax::SyntaxName(file.syntax)}}));
}

using TVariables = std::vector<std::pair<std::string, std::string>>;
// Each name's value so far, as a reference after it takes it; nullptr for a name
// alone, without a value.
using TEarlier = std::map<std::string, const std::string*, std::less<>>;

// The plain texts copied so far go when an entry is refused.
struct TWipeOnFailure {
    TVariables& variables;
    std::string& value;
    int failures = std::uncaught_exceptions();
    ~TWipeOnFailure() {
        if (std::uncaught_exceptions() == failures)
            return;
        SecureWipe(value.data(), value.size());
        for (auto& [name, text] : variables)
            SecureWipe(text.data(), text.size());
    }
};

// The values of entries that a later one of their name overrides: references
// between take them, the program never sees them.
struct TOverridden {
    std::vector<std::string> values;
    ~TOverridden() {
        for (std::string& text : values)
            SecureWipe(text.data(), text.size());
    }
};

// An .env value with its references expanded as python-dotenv expands them for
// docker compose: from the entries before it (as they are handed on; a name alone
// gives nothing), else from this environment, less the key's variables, which the
// command does not get.
std::string Expanded(const TEntry& entry, const TEarlier& earlier) {
    const syntax::TEnvLookup lookup =
        [&](std::string_view name) -> std::optional<std::string_view> {
        if (const auto found = earlier.find(name); found != earlier.end())
            return found->second ? std::string_view(*found->second) : std::string_view();
        // No variable's name holds "=" or a zero byte; getenv would read past one.
        if (name == kKeyVariable || name == kKeyFileVariable ||
            name.find_first_of(std::string_view("=\0", 2)) != std::string_view::npos)
            return std::nullopt;
        const char* set = std::getenv(std::string(name).c_str());
        return set ? std::optional<std::string_view>(set) : std::nullopt;
    };
    std::vector<std::string_view> pieces;
    syntax::ExpandEnvReferences(entry.value, lookup, pieces);
    std::size_t size = 0;
    for (const std::string_view piece : pieces)
        size += piece.size();
    std::string expanded;
    expanded.reserve(size); // a reallocation would leave copies of plain texts
    for (const std::string_view piece : pieces)
        expanded += piece;
    return expanded;
}

void RefuseUncarried(const TSettingsFile& file, const TEntry& entry, const std::string& name,
                     const std::string& value) {
    if (!CarriesAsVariableName(name) || value.find('\0') != std::string::npos)
        throw Exception(
            TErrorCode::Failed,
            Message("{place} cannot go into the environment: its name is empty or holds '=' "
                    "or a control character, or its value holds a zero byte",
                    {{"place", EntryPlace(file, entry)}}));
}

// The variables the entries make, cipher texts decrypted; plains holds the plain
// texts, wiped if the command cannot be run. In an .env file the references in
// other values are expanded; a plain text is a secret's value, handed on as it is.
TVariables VariablesOf(const TOptions& options, const TSettingsFile& file,
                       const TCipherValues& found, const TKeyRing& keys,
                       std::vector<TWipedString>& plains) {
    const std::optional<std::string> codePage = TextCodePage(options);
    std::map<std::size_t, const TCipherValue*> cipherAt;
    for (const TCipherValue& value : found.values)
        cipherAt[value.entry] = &value;
    TVariables variables;
    const auto& entries = file.document.entries;
    // Reserved: a reallocation would leave copies of short plain texts, and the
    // references point into them.
    variables.reserve(entries.size());
    TOverridden overridden;
    overridden.values.reserve(entries.size());
    std::string value;
    const TWipeOnFailure wipe{variables, value};
    std::map<std::string, const TEntry*, std::less<>> named; // by variable name
    TEarlier earlier;
    for (std::size_t at = 0; at < entries.size(); ++at) {
        const TEntry& entry = entries[at];
        if (!entry.isString) {
            // An .env name alone: the command inherits the environment's value, and
            // a reference to it after gives nothing.
            earlier[entry.name] = nullptr;
            continue;
        }
        // The program that owns the file reads each name once: its entry alone goes
        // on. In an .env file an overridden one still gives the references between
        // their values, as its owners expand one statement after another.
        if (!entry.read && file.syntax != syntax::TSyntax::Env)
            continue;
        if (const auto cipher = cipherAt.find(at); cipher != cipherAt.end()) {
            const TSecureBytes plain =
                DecryptValue(file, *cipher->second, keys, FormatRuleOf(options));
            plains.push_back(PlainForPeople(plain, codePage));
            value = *plains.back();
        } else if (file.syntax == syntax::TSyntax::Env)
            value = Expanded(entry, earlier);
        else
            value = entry.value;
        if (!entry.read) {
            overridden.values.push_back(std::move(value));
            earlier[entry.name] = &overridden.values.back();
            continue;
        }
        std::string name = EnvironmentName(entry.name, options.envNames);
        RefuseUncarried(file, entry, name, value);
        // Two entries that the mapping makes one variable: the program would see one.
        if (const auto [other, isNew] = named.emplace(name, &entry);
            !isNew && other->second->name != entry.name)
            throw ECommandLine(TCommandLineError::Usage,
                               Message("{place} and {other} would both be the variable {name} "
                                       "under --env-names upper; leave the option out, or rename "
                                       "one of them",
                                       {{"place", EntryPlace(file, entry)},
                                        {"other", EntryPlace(file, *other->second)},
                                        {"name", name}}));
        variables.emplace_back(std::move(name), std::move(value));
        earlier[entry.name] = &variables.back().second;
    }
    return variables;
}

} // namespace

int RunExec(const TOptions& options) {
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const TSettingsFile file = ReadFileOf(options);
    RefuseSyntaxOfNoEnvironment(file);
    const TCipherValues found =
        FindCipherValues(file, options.names, keys.LegacyKey(), TextCodePage(options));
    RefuseNotTexts(file, found);
    NoteLeftAlone(file, found);
    for (std::size_t at : found.lookAlikes)
        Note(Message("warning: {place} looks like an old-format cipher text and goes to the "
                     "program as it stands: old-format values are decrypted only under the names "
                     "--name gives (--name '{name}')",
                     {{"place", EntryPlace(file, file.document.entries[at])},
                      {"name", file.document.entries[at].name}}));

    std::vector<TWipedString> plains; // wiped if the command cannot be run
    TVariables variables = VariablesOf(options, file, found, keys, plains);
    std::fflush(stdout);
    const int error =
        platform::ReplaceProcess(options.command, variables, {kKeyVariable, kKeyFileVariable});
    for (auto& [name, value] : variables)
        SecureWipe(value.data(), value.size());
    Note(Message("cannot run '{command}': {reason}",
                 {{"command", options.command.front()}, {"reason", SystemError(error)}}));
    return error == ENOENT ? 127 : 126;
}

} // namespace tavo::cli
