// SPDX-License-Identifier: MIT
#pragma once
// The formats by name, and what the Format setting asks of them; nothing of the
// formats themselves, so that the settings need not link them.
#include <optional>
#include <string_view>

namespace tavo {

enum class TTextFormat { Legacy, Sealed };

// The Format setting. legacy and sealed write their format and read both;
// sealed-only writes sealed texts and refuses old-format ones, since anyone who has
// seen one old-format text under a key can make others that read as genuine.
enum class TFormatRule { Legacy, Sealed, SealedOnly };

inline constexpr TFormatRule kFormatRules[] = {TFormatRule::Legacy, TFormatRule::Sealed,
                                               TFormatRule::SealedOnly};
// For messages; the names are FormatRuleName()'s.
inline constexpr std::string_view kFormatRuleChoices = "legacy, sealed or sealed-only";

constexpr TTextFormat WrittenFormat(TFormatRule rule) noexcept {
    return rule == TFormatRule::Legacy ? TTextFormat::Legacy : TTextFormat::Sealed;
}

constexpr bool ReadsLegacy(TFormatRule rule) noexcept {
    return rule != TFormatRule::SealedOnly;
}

// Every sealed tag begins with "{", which is no Base64 character.
inline constexpr char kSealedTagFirstCharacter = '{';

// The format of a cipher text, by its first character that is not white space: the
// one place that decides it.
constexpr TTextFormat FormatOfFirstCharacter(unsigned char character) noexcept {
    return character == static_cast<unsigned char>(kSealedTagFirstCharacter) ? TTextFormat::Sealed
                                                                             : TTextFormat::Legacy;
}

// "legacy", "sealed" or "sealed-only": the one spelling of each rule.
constexpr const char* FormatRuleName(TFormatRule rule) noexcept {
    switch (rule) {
    case TFormatRule::Legacy:
        return "legacy";
    case TFormatRule::Sealed:
        return "sealed";
    case TFormatRule::SealedOnly:
        return "sealed-only";
    }
    return "";
}

// The rule of that name; nullopt for any other name.
constexpr std::optional<TFormatRule> FormatRuleNamed(std::string_view name) noexcept {
    for (TFormatRule rule : kFormatRules)
        if (name == FormatRuleName(rule))
            return rule;
    return std::nullopt;
}

} // namespace tavo
