// SPDX-License-Identifier: MIT
#include "i18n/messages.h"

#include "platform/system.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <span>
#include <vector>

// Last: Windows' libintl.h defines printf and setlocale as macros of its own.
#include <libintl.h>

namespace tavo {

namespace {

// Turns English source texts into pairs of an English and a translated text, by looking them up
// with gettext and filling their named places. A lookup first goes through CatalogueBound, which
// binds the text domain on first use, so a caller has nothing to set up. Message and MessagePlural
// look the pattern up before Substitute fills it, because the catalogue is keyed by the text with
// its places still open. Where binding fails, the English pattern serves for both sides.
void BindCatalogue() {
    // Always UTF-8, whatever the locale's character set: each face converts for
    // its reader (the library for the calling program).
    const char* variable = std::getenv("TAVOCRYPT_LOCALEDIR");
    const std::filesystem::path folder = variable != nullptr && *variable != '\0'
                                             ? std::filesystem::path(variable)
                                             : platform::MessageCatalogueFolder();
    platform::BindMessageCatalogue(kTextDomain, folder);
    bind_textdomain_codeset(kTextDomain, "UTF-8");
}

// Writes text into out, with each {name} replaced by its argument's English or
// translated side.
void Substitute(std::string_view text, std::span<const TArgument> arguments, bool localized,
                std::string& out) {
    // One pass from left to right: a value goes straight into out and is not scanned again, so
    // braces inside a path stay as they are. "{{{name}}}" with the value x gives "{x}": the first
    // pair becomes one brace, the place becomes x, and the last pair becomes one brace.
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char c = text[at];
        if ((c == '{' || c == '}') && at + 1 < text.size() && text[at + 1] == c) {
            out += c;
            ++at;
            continue;
        }
        const std::size_t end = c == '{' ? text.find('}', at) : std::string_view::npos;
        if (end != std::string_view::npos) {
            const std::string_view name = text.substr(at + 1, end - at - 1);
            bool found = false;
            for (const TArgument& argument : arguments)
                if (argument.name == name) {
                    out += localized ? argument.value.localized : argument.value.english;
                    found = true;
                    break;
                }
            // A place no argument fills stays as it is: a translation with a
            // misspelt name still reads.
            if (found) {
                at = end;
                continue;
            }
        }
        out += c;
    }
}

bool CatalogueBound() noexcept {
    static std::once_flag bound;
    try {
        // Threads that arrive during the first binding wait for it. If BindCatalogue throws, the
        // flag stays unset, so this call reports false and the next one tries again.
        std::call_once(bound, BindCatalogue);
        return true;
    } catch (...) {
        return false;
    }
}

} // namespace

const char* Translate(const char* english) noexcept {
    // An empty text would fetch the catalogue's header.
    if (*english == '\0' || !CatalogueBound())
        return english;
    return dgettext(kTextDomain, english);
}

TText Message(const char* english, std::initializer_list<TArgument> arguments) {
    TText message{std::string(), std::string()};
    const std::span<const TArgument> given(arguments.begin(), arguments.size());
    Substitute(english, given, false, message.english);
    Substitute(Translate(english), given, true, message.localized);
    return message;
}

TText MessagePlural(const char* singular, const char* plural, unsigned long count,
                    std::initializer_list<TArgument> arguments) {
    const std::string number = std::to_string(count);
    std::vector<TArgument> all(arguments);
    // Appended last, and Substitute takes the first match, so a "count" among the caller's own
    // arguments wins over this one.
    all.push_back({"count", number});
    TText message{std::string(), std::string()};
    Substitute(count == 1 ? singular : plural, all, false, message.english);
    // dngettext chooses by the plural rule of the catalogue's language, which may have more than
    // two forms. The fallback uses the English rule: 0 and 2 take the plural, 1 the singular.
    Substitute(CatalogueBound() ? dngettext(kTextDomain, singular, plural, count)
               : count == 1     ? singular
                                : plural,
               all, true, message.localized);
    return message;
}

std::string ExplainedFailure(const Exception& failure) {
    switch (failure.Code()) {
    case TErrorCode::InvalidFileFormat:
        return Message("{message} (made under another key, damaged, or not a cipher text of "
                       "tavocrypt)",
                       {{"message", failure.what()}})
            .localized;
    case TErrorCode::InvalidBase64Character:
        return Message("{message} (not a cipher text of tavocrypt: a character outside Base64, "
                       "white space inside it, or cut short)",
                       {{"message", failure.what()}})
            .localized;
    default:
        return failure.Localized();
    }
}

TText SystemError(int error) {
    return TText(platform::SystemErrorText(error, true), platform::SystemErrorText(error, false));
}

void UseTheUsersLanguage() noexcept {
    platform::ReadTheUsersLanguage();
}

} // namespace tavo
