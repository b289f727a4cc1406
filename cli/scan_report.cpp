// SPDX-License-Identifier: MIT
// scan's report, on standard output: a table for people, or JSON for programs.
#include "cli/scan_report.h"
#include "cli/text_streams.h"

#include "cli/terminal.h"
#include "i18n/messages.h"
#include "seal/sealed_format.h"
#include "syntax/syntax.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

// Which key of the store a text needs.
enum class TNeed { Current, Kept, LegacyKey, None };

// Both arrays are indexed by the numeric value of TNeed, so their order must follow its
// enumerators: Current is 0, Kept 1, LegacyKey 2 and None 3. A new enumerator needs a place in
// both. The names go into the JSON as they stand; the texts are marked with N_ here and translated
// when Message is given them.
constexpr const char* kNeedNames[] = {"current", "kept", "old-format", "none"};
constexpr const char* kNeedTexts[] = {N_("the current key"), N_("a kept key"),
                                      N_("the old-format key"),
                                      N_("a key the store does not hold")};

// keyId: a sealed text's, as text; empty for a malformed one.
TNeed NeedOf(const TStoreIds& ids, scan::TFoundFormat format, const std::string& keyId) {
    // The format decides before any key id is looked at, so an old-format text needs the
    // old-format key even where the store has none.
    if (format == scan::TFoundFormat::Legacy || format == scan::TFoundFormat::LegacyNotText)
        return TNeed::LegacyKey;
    if (keyId.empty())
        return TNeed::None;
    // An unset optional equals no string, so a store without a current key falls through here. The
    // order of the checks settles an id that stands in more than one place: current wins over
    // legacyKey, and legacyKey over kept.
    if (keyId == ids.current)
        return TNeed::Current;
    if (keyId == ids.legacyKey)
        return TNeed::LegacyKey;
    if (std::find(ids.kept.begin(), ids.kept.end(), keyId) != ids.kept.end())
        return TNeed::Kept;
    // Reached by a well-formed sealed text whose key id is nowhere in the store; --fail-on unknown
    // rests on this result.
    return TNeed::None;
}

// A group of texts: by format and key id.
struct TGroup {
    scan::TFoundFormat format;
    std::string keyId; // empty: none
    // TGroup is the key of the maps below, so this order is also the order of the report: by
    // format first, then by key id compared as text.
    bool operator<(const TGroup& other) const {
        return std::tie(format, keyId) < std::tie(other.format, other.keyId);
    }
};

// Gives a single text the same key that Counts gives its group, with a missing key id as the empty
// string, so that a place and its file's row are worded alike.
TGroup GroupOf(const scan::TFoundText& text) {
    return {text.format, text.keyId ? KeyIdText(*text.keyId) : std::string()};
}

// These names are part of the JSON that programs read, so they are not translated. The switch has
// no default, which lets a compiler warn when a new format has no name here.
const char* FormatName(scan::TFoundFormat format) {
    switch (format) {
    case scan::TFoundFormat::Legacy:
        return "legacy";
    case scan::TFoundFormat::Sealed:
        return "sealed";
    case scan::TFoundFormat::SealedMalformed:
        return "malformed";
    case scan::TFoundFormat::LegacyNotText:
        return "legacy-not-text"; // asked for by key retire alone
    }
    return "";
}

// The JSON spelling, in lower case; PrintPlaces writes its own upper-case names for people.
const char* LayoutName(scan::TLayout layout) {
    switch (layout) {
    case scan::TLayout::Bytes:
        return "bytes";
    case scan::TLayout::Utf16LE:
        return "utf-16le";
    case scan::TLayout::Utf16BE:
        return "utf-16be";
    }
    return "";
}

// Turns the scan's pairs into TGroup keys. Two different pairs never become the same group, so
// plain assignment loses no count.
std::map<TGroup, std::uint64_t> Counts(const TScannedFile& file) {
    std::map<TGroup, std::uint64_t> counts;
    for (const auto& [group, count] : file.counts)
        counts[{group.first, group.second}] = count;
    return counts;
}

// "sealed d724adb8c70510bb (needs a kept key)", "legacy (needs the old-format key)".
std::string GroupText(const TStoreIds& ids, const TGroup& group) {
    // Must come before the need is worded: a malformed text has no key id, and NeedOf would have
    // it described as needing a key the store does not hold.
    if (group.format == scan::TFoundFormat::SealedMalformed)
        return Translate("sealed, malformed (no key id)");
    const TText need =
        Message(kNeedTexts[static_cast<int>(NeedOf(ids, group.format, group.keyId))]);
    return group.format == scan::TFoundFormat::Legacy
               ? Message("legacy (needs {need})", {{"need", need}}).localized
               : Message("sealed {id} (needs {need})", {{"id", group.keyId}, {"need", need}})
                     .localized;
}

// The untranslated counterpart of the need in GroupText, for the JSON; a malformed text gives
// "none".
std::string NeedName(const TStoreIds& ids, const TGroup& group) {
    return kNeedNames[static_cast<int>(NeedOf(ids, group.format, group.keyId))];
}

// What --fail-on names, among the texts of a group.
bool Fails(const std::vector<std::string>& failOn, const TStoreIds& ids, const TGroup& group) {
    // The words are alternatives: the first that fits the group decides, and a word that fits none
    // of the tests has no effect.
    for (const std::string& what : failOn) {
        if (what == "legacy" && group.format == scan::TFoundFormat::Legacy)
            return true;
        // Anything but Legacy counts as sealed here, so a malformed text fails on "sealed" as well
        // as on "malformed".
        if (what == "sealed" && group.format != scan::TFoundFormat::Legacy)
            return true;
        if (what == "malformed" && group.format == scan::TFoundFormat::SealedMalformed)
            return true;
        // The format is tested too, because NeedOf also gives None for a malformed text, which has
        // no key id to be unknown.
        if (what == "unknown" && group.format == scan::TFoundFormat::Sealed &&
            NeedOf(ids, group.format, group.keyId) == TNeed::None)
            return true;
        if (what.starts_with("key:")) {
            // Drops the four characters of "key:", so "key:d724adb8c70510bb" is compared as
            // "d724adb8c70510bb", exactly and with case.
            const std::string id = what.substr(4);
            // An old-format text is also matched through the store's legacyKey, since the key it
            // needs is known from its format. With no legacyKey set, that half matches nothing.
            if (group.keyId == id ||
                (group.format == scan::TFoundFormat::Legacy && ids.legacyKey == id))
                return true;
        }
    }
    return false;
}

std::string PathText(const fs::path& path) {
    return path.string();
}

// Totals over the files read, by group.
struct TTotals {
    std::map<TGroup, std::uint64_t> groups;
    // scanned counts the files that were read, with or without texts, and withTexts is a part of
    // it. unreadable is apart from both, so scanned + unreadable is the number of files given.
    std::uint64_t scanned = 0, withTexts = 0, unreadable = 0;
};

TTotals TotalsOf(const std::vector<TScannedFile>& files) {
    TTotals totals;
    for (const TScannedFile& file : files) {
        // A file that could not be read adds to no other total, whatever counts it carries.
        if (file.unreadable) {
            ++totals.unreadable;
            continue;
        }
        ++totals.scanned;
        if (file.total == 0)
            continue;
        ++totals.withTexts;
        for (const auto& [group, count] : Counts(file))
            totals.groups[group] += count;
    }
    return totals;
}

// "a, b, c" of what each item gives.
template <class Items, class Json> std::string JsonList(const Items& items, Json json) {
    // An item for which json gives an empty string is left out together with its separator, which
    // lets callers filter by returning nothing: "a", "" and "b" give "a, b".
    std::string out;
    for (const auto& item : items) {
        std::string one = json(item);
        if (one.empty())
            continue;
        out += (out.empty() ? "" : ", ") + one;
    }
    return out;
}

// Gives one object without a line end after it, as PrintJson puts the comma and line break between
// files. The syntax is null where the file's name did not tell it.
std::string FileJson(const TScannedFile& file, const TStoreIds& ids, bool verbose) {
    std::string out =
        "    {\"path\": " + syntax::JsonString(PathText(file.path)) + ", \"syntax\": " +
        (file.syntax ? syntax::JsonString(syntax::SyntaxName(*file.syntax)) : "null") +
        ", \"texts\": " + std::to_string(file.total) + ",\n     \"counts\": [";
    out += JsonList(Counts(file), [&](const auto& counted) {
        const auto& [group, count] = counted;
        return "{\"format\": " + syntax::JsonString(FormatName(group.format)) +
               ", \"key_id\": " + (group.keyId.empty() ? "null" : syntax::JsonString(group.keyId)) +
               ", \"needs\": " + syntax::JsonString(NeedName(ids, group)) +
               ", \"count\": " + std::to_string(count) + "}";
    });
    out += "]";
    // "places" lists the texts that were kept, while "texts" and "counts" cover all that were
    // found, so a request with a keep filter can give fewer places than texts.
    if (verbose) {
        out += ",\n     \"places\": [";
        out += JsonList(file.texts, [](const scan::TFoundText& text) {
            return "{\"line\": " + std::to_string(text.line) +
                   ", \"offset\": " + std::to_string(text.offset) +
                   ", \"format\": " + syntax::JsonString(FormatName(text.format)) +
                   ", \"key_id\": " +
                   (text.keyId ? syntax::JsonString(KeyIdText(*text.keyId)) : "null") +
                   ", \"encoding\": " + syntax::JsonString(LayoutName(text.layout)) + "}";
        });
        out += "]";
    }
    return out + "}";
}

std::string TotalsJson(const TTotals& totals, const TStoreIds& ids) {
    std::uint64_t byFormat[3] = {0, 0, 0};
    for (const auto& [group, count] : totals.groups)
        byFormat[static_cast<int>(group.format)] += count;
    return "  \"totals\": {\"files\": " + std::to_string(totals.scanned) +
           ", \"files_with_texts\": " + std::to_string(totals.withTexts) +
           ", \"unreadable\": " + std::to_string(totals.unreadable) +
           ", \"legacy\": " + std::to_string(byFormat[0]) +
           ", \"sealed\": " + std::to_string(byFormat[1]) +
           ", \"malformed\": " + std::to_string(byFormat[2]) + ", \"by_key\": [" +
           JsonList(totals.groups,
                    [&](const auto& counted) {
                        const auto& [group, count] = counted;
                        // A group without a key id gives an empty string, which JsonList drops.
                        // The counts in "by_key" can therefore add up to less than the totals by
                        // format.
                        if (group.keyId.empty())
                            return std::string();
                        return "{\"key_id\": " + syntax::JsonString(group.keyId) +
                               ", \"needs\": " + syntax::JsonString(NeedName(ids, group)) +
                               ", \"count\": " + std::to_string(count) + "}";
                    }) +
           "]}\n";
}

// "legacy (needs the old-format key): 2; sealed … : 1".
std::string GroupsText(const std::map<TGroup, std::uint64_t>& groups, const TStoreIds& ids) {
    std::string text;
    for (const auto& [group, count] : groups)
        text += (text.empty() ? "" : "; ") +
                Message("{texts}: {count}",
                        {{"texts", GroupText(ids, group)}, {"count", std::to_string(count)}})
                    .localized;
    return text;
}

void PrintPlaces(const TScannedFile& file, const TStoreIds& ids) {
    for (const scan::TFoundText& text : file.texts) {
        std::string what = GroupText(ids, GroupOf(text));
        // Plain bytes are the usual case and go unmentioned; the encoding is added for UTF-16
        // alone.
        if (text.layout != scan::TLayout::Bytes)
            what = Message("{text}, in {encoding}",
                           {{"text", what},
                            {"encoding",
                             text.layout == scan::TLayout::Utf16LE ? "UTF-16LE" : "UTF-16BE"}})
                       .localized;
        Print(stdout, "  " +
                          Message("line {line} (byte {offset}): {text}",
                                  {{"line", std::to_string(text.line)},
                                   {"offset", std::to_string(text.offset)},
                                   {"text", what}})
                              .localized +
                          "\n");
    }
}

void PrintSummary(const TTotals& totals, const TStoreIds& ids) {
    // Summed from the groups, so the number always agrees with the list of groups printed beside
    // it.
    std::uint64_t texts = 0;
    for (const auto& [group, count] : totals.groups)
        texts += count;
    // Separates the summary from the table. PrintTable writes rows exactly when withTexts is above
    // zero, so without a table no empty line comes first.
    if (totals.withTexts > 0)
        Print(stdout, "\n");
    Print(stdout, MessagePlural("{count} file scanned", "{count} files scanned", totals.scanned,
                                {{"count", std::to_string(totals.scanned)}})
                          .localized +
                      "\n");
    if (texts == 0) {
        Print(stdout, std::string(Translate("no cipher texts found")) + "\n");
        return;
    }
    Print(stdout,
          MessagePlural("{count} file holds cipher texts", "{count} files hold cipher texts",
                        totals.withTexts, {{"count", std::to_string(totals.withTexts)}})
                  .localized +
              "\n");
    Print(stdout,
          MessagePlural(
              "{count} cipher text: {groups}", "{count} cipher texts: {groups}", texts,
              {{"count", std::to_string(texts)}, {"groups", GroupsText(totals.groups, ids)}})
                  .localized +
              "\n");
}

} // namespace

void PrintJson(const std::vector<TScannedFile>& files, const TStoreIds& ids, bool verbose) {
    std::string out = "{\n  \"version\": 1,\n  \"files\": [";
    bool first = true;
    for (const TScannedFile& file : files) {
        // Files without texts are left out of "files" but still counted in the totals; unreadable
        // ones get a list of their own below.
        if (file.unreadable || file.total == 0)
            continue;
        out += (first ? "\n" : ",\n") + FileJson(file, ids, verbose);
        first = false;
    }
    // With no file written the array closes at once, as "files": []; otherwise the bracket goes on
    // its own line after the last object.
    out += first ? "],\n" : "\n  ],\n";
    out += "  \"unreadable\": [" + JsonList(files, [](const TScannedFile& file) {
               if (!file.unreadable)
                   return std::string();
               // The reason is the English text, not the localized one, so programs read the same
               // words whatever the user's language.
               return "{\"path\": " + syntax::JsonString(PathText(file.path)) +
                      ", \"reason\": " + syntax::JsonString(file.unreadable->english) + "}";
           });
    out += "],\n" + TotalsJson(TotalsOf(files), ids) + "}\n";
    PrintUtf8(stdout, out);
}

void PrintTable(const std::vector<TScannedFile>& files, const TStoreIds& ids, bool verbose) {
    // TRANSLATORS: the heads of the columns of 'scan'.
    const std::string fileHead = Translate("FILE"), syntaxHead = Translate("SYNTAX"),
                      textsHead = Translate("TEXTS");
    // Widths are measured as shown on the terminal, not in bytes, and start from the translated
    // heads, so a column is never narrower than its head. They need a pass of their own before the
    // first row is printed.
    std::size_t width = DisplayWidth(fileHead), syntaxWidth = DisplayWidth(syntaxHead);
    for (const TScannedFile& file : files)
        if (file.total != 0) {
            width = std::max(width, DisplayWidth(PathText(file.path)));
            if (file.syntax)
                syntaxWidth = std::max(syntaxWidth, DisplayWidth(syntax::SyntaxName(*file.syntax)));
        }
    bool first = true;
    for (const TScannedFile& file : files) {
        if (file.unreadable || file.total == 0)
            continue;
        // The heads wait for the first row, so a scan that finds nothing prints the summary alone.
        if (first)
            Print(stdout, PaddedTo(fileHead, width) + "  " + PaddedTo(syntaxHead, syntaxWidth) +
                              "  " + textsHead + "\n");
        first = false;
        Print(stdout,
              PaddedTo(PathText(file.path), width) + "  " +
                  PaddedTo(file.syntax ? syntax::SyntaxName(*file.syntax) : "-", syntaxWidth) +
                  "  " + GroupsText(Counts(file), ids) + "\n");
        if (verbose)
            PrintPlaces(file, ids);
    }
    // The totals are taken over all files, including those the loop above passed over.
    PrintSummary(TotalsOf(files), ids);
}

// Goes by the counts and not by the texts kept, so a keep filter cannot hide a text from
// --fail-on. An empty failOn gives false.
bool FailsOn(const std::vector<std::string>& failOn, const TStoreIds& ids,
             const TScannedFile& file) {
    for (const auto& [group, count] : Counts(file))
        if (Fails(failOn, ids, group))
            return true;
    return false;
}

} // namespace tavo::cli
