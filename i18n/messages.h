// SPDX-License-Identifier: MIT
#pragma once
// The tool's texts in the user's language, from the message catalogue of the text
// domain "tavocrypt" (GNU gettext). English is the source language: a text the
// catalogue lacks, or a language it has no translation for, stays English.
#include "crypt/exceptions.h"
#include "i18n/marker.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace tavo {

inline constexpr const char* kTextDomain = "tavocrypt";

// The text in the user's language, in UTF-8. The language comes from LANGUAGE,
// LC_ALL, LC_MESSAGES and LANG as the program's locale has read them
// (UseTheUsersLanguage); the catalogues from TAVOCRYPT_LOCALEDIR where it is set.
const char* Translate(const char* english) noexcept;

// The argument for one named place of a message: the same in both languages (a
// path, a number) or a text of its own in each.
struct TArgument {
    std::string_view name;
    TText value;
};

// A message with named places ("the key file {path} is malformed"): the English
// text with the English arguments, and its translation with the translated ones.
// "{{" and "}}" stand for braces themselves.
TText Message(const char* english, std::initializer_list<TArgument> arguments = {});

// The same for a message about count things, in the form the language takes for
// that count (English: singular for 1, plural otherwise); {count} is the count.
TText MessagePlural(const char* singular, const char* plural, unsigned long count,
                    std::initializer_list<TArgument> arguments = {});

// The localized text of a failure as people read it. The core's two fixed
// messages stand as they are, followed by what explains them.
std::string ExplainedFailure(const Exception& failure);

// The system's words for an errno value, in English and in the user's language.
TText SystemError(int error);

// For programs: reads the locale's language from the environment.
void UseTheUsersLanguage() noexcept;

} // namespace tavo
