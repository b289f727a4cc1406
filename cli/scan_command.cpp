// SPDX-License-Identifier: MIT
// scan: the stored cipher texts under files and folders, whatever their syntax or
// encoding, by format and key id, and which key of the store each needs.
#include "cli/scan_command.h"

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/settings_file.h"
#include "cli/terminal.h"
#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "settings/key_store.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kVersionControlFolders[] = {".git", ".hg",    ".svn",
                                                       ".bzr", "_darcs", "CVS"};
constexpr std::size_t kPieceSize = 256 << 10;

bool Excluded(const TScanRequest& request, const fs::path& path) {
    const std::string name = path.filename().string(), whole = path.generic_string();
    return std::any_of(
        request.excludes.begin(), request.excludes.end(), [&](const std::string& pattern) {
            return syntax::GlobMatches(pattern, name) || syntax::GlobMatches(pattern, whole);
        });
}

// Reads the file from offset on again, for a run too long to keep.
bool ReadAgain(const fs::path& path, std::uint64_t offset,
               const std::function<bool(std::span<const std::uint8_t>)>& take) {
    const TFileDescriptor file = platform::OpenFile(path, platform::TOpen::ReadWithoutWaiting);
    if (!file.IsOpen())
        return false;
    std::vector<std::uint8_t> piece(kPieceSize);
    std::uint64_t at = 0;
    for (;;) {
        const std::ptrdiff_t count = file.ReadSome(piece);
        if (count < 0)
            return false;
        if (count == 0)
            return true;
        std::span<const std::uint8_t> bytes(piece.data(), static_cast<std::size_t>(count));
        if (at + bytes.size() > offset) {
            const std::size_t skip = offset > at ? static_cast<std::size_t>(offset - at) : 0;
            if (!take(bytes.subspan(skip)))
                return true;
        }
        at += bytes.size();
    }
}

void Count(const TScanRequest& request, const scan::TFoundText& text, TScannedFile& scanned) {
    ++scanned.counts[{text.format, text.keyId ? KeyIdText(*text.keyId) : std::string()}];
    ++scanned.total;
    // With --name, every place: a value there counts once, where the bytes have none.
    if (!request.keep || !request.names.empty() || request.keep(text))
        scanned.texts.push_back(text);
}

// Old-format values of the entries --name takes, where the byte scan has none on
// their line: a JSON value written with "\/", for instance.
void AddNamedValues(const TScanRequest& request, TScannedFile& scanned) {
    if (request.names.empty() || !request.keys.oldFormatKey)
        return;
    try {
        const TSettingsFile file =
            ReadSettingsFile(scanned.path, scanned.syntax, request.keys.codePage);
        const TCipherValues found = FindCipherValues(
            file, request.names, *request.keys.oldFormatKey, request.keys.codePage);
        for (const TCipherValue& value : found.values) {
            const std::uint64_t line = file.document.entries[value.entry].line;
            if (value.format != TTextFormat::Legacy ||
                std::any_of(scanned.texts.begin(), scanned.texts.end(),
                            [&](const scan::TFoundText& text) { return text.line == line; }))
                continue;
            scan::TFoundText text;
            text.format = scan::TFoundFormat::Legacy;
            text.offset = file.document.entries[value.entry].begin;
            text.line = line;
            Count(request, text, scanned);
        }
    } catch (const Exception& failure) {
        Note(Message("{file} does not read as a settings file ({reason}); its bytes were "
                     "scanned, its entries not",
                     {{"file", Quoted(scanned.path)}, {"reason", failure.Text()}}));
    }
}

void ScanFile(const TScanRequest& request, const fs::path& path, TFileDescriptor file,
              std::vector<TScannedFile>& out) {
    TScannedFile scanned;
    scanned.path = path;
    if (const syntax::TSyntax syntax = syntax::SyntaxOfFileName(path);
        syntax != syntax::TSyntax::Lines)
        scanned.syntax = syntax;
    scan::TTextScanner scanner(
        request.keys, [&](const scan::TFoundText& text) { Count(request, text, scanned); },
        [&](std::uint64_t offset, const std::function<bool(std::span<const std::uint8_t>)>& take) {
            return ReadAgain(path, offset, take);
        });
    std::vector<std::uint8_t> piece(kPieceSize);
    for (;;) {
        const std::ptrdiff_t count = file.ReadSome(piece);
        if (count < 0) {
            scanned.unreadable = SystemError(errno);
            scanned.texts.clear();
            scanned.counts.clear();
            scanned.total = 0;
            out.push_back(std::move(scanned));
            return;
        }
        if (count == 0)
            break;
        scanner.Update({piece.data(), static_cast<std::size_t>(count)});
    }
    scanner.Finish();
    if (scanned.syntax)
        AddNamedValues(request, scanned);
    std::sort(
        scanned.texts.begin(), scanned.texts.end(),
        [](const scan::TFoundText& a, const scan::TFoundText& b) { return a.offset < b.offset; });
    out.push_back(std::move(scanned));
}

void Unreadable(const fs::path& path, const TText& why, std::vector<TScannedFile>& out) {
    TScannedFile scanned;
    scanned.path = path;
    scanned.unreadable = why;
    out.push_back(std::move(scanned));
}

// A path the walk does not read: a note, or where nothing may be missed, a path that
// could not be read.
void PassOver(const TScanRequest& request, const fs::path& path, const TText& why,
              std::vector<TScannedFile>& out) {
    if (request.passingOverIsUnreadable)
        return Unreadable(path, why, out);
    Note(Message("passed over {file}: {reason}", {{"file", Quoted(path)}, {"reason", why}}));
}

void ScanPath(const TScanRequest& request, const fs::path& path, bool named,
              std::vector<TScannedFile>& out) {
    platform::TFileStatus status;
    if (const int error = platform::StatusOfName(path, status); error != 0)
        return Unreadable(path, SystemError(error), out);
    if (status.kind == platform::TFileKind::Missing)
        return Unreadable(path, SystemError(ENOENT), out);
    if (status.kind == platform::TFileKind::Other && !named)
        return PassOver(request, path, Message("it is not a regular file"), out);
    if (status.kind != platform::TFileKind::Folder) {
        TFileDescriptor file = platform::OpenFile(path, platform::TOpen::ReadWithoutWaiting);
        if (!file.IsOpen())
            return Unreadable(path, SystemError(errno), out);
        platform::TFileStatus opened;
        if (const int error = platform::StatusOf(file, opened); error != 0)
            return Unreadable(path, SystemError(error), out);
        if (opened.kind == platform::TFileKind::Folder) {
            // A link to a folder: followed where it was named, else passed over, so
            // that a walk never leaves the tree it was given.
            if (!named)
                return PassOver(
                    request, path,
                    Message("a symbolic link to a folder (name it to scan what it points to)"),
                    out);
        } else if (opened.kind == platform::TFileKind::Other && !named) {
            // A link to a device or a FIFO, which could be read for ever.
            return PassOver(request, path, Message("it is not a regular file"), out);
        } else {
            return ScanFile(request, path, std::move(file), out);
        }
    }
    std::vector<std::string> names;
    if (const int error = platform::ListFolder(path, names); error != 0)
        return Unreadable(path, SystemError(error), out);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path child = path / platform::PathFromText(name);
        if (Excluded(request, child))
            continue;
        if (std::find(std::begin(kVersionControlFolders), std::end(kVersionControlFolders), name) !=
            std::end(kVersionControlFolders)) {
            platform::TFileStatus childStatus;
            if (platform::StatusOfName(child, childStatus) == 0 &&
                childStatus.kind == platform::TFileKind::Folder)
                continue;
        }
        ScanPath(request, child, false, out);
    }
}

// Which key of the store a text needs.
enum class TNeed { Current, Kept, OldFormat, None };

constexpr const char* kNeedNames[] = {"current", "kept", "old-format", "none"};
constexpr const char* kNeedTexts[] = {N_("the current key"), N_("a kept key"),
                                      N_("the old-format key"),
                                      N_("a key the store does not hold")};

struct TStoreIds {
    std::optional<std::string> current, oldFormat;
    std::vector<std::string> kept;
};

// keyId: a sealed text's, as text; empty for a malformed one.
TNeed NeedOf(const TStoreIds& ids, scan::TFoundFormat format, const std::string& keyId) {
    if (format == scan::TFoundFormat::Legacy || format == scan::TFoundFormat::LegacyNotText)
        return TNeed::OldFormat;
    if (keyId.empty())
        return TNeed::None;
    if (keyId == ids.current)
        return TNeed::Current;
    if (keyId == ids.oldFormat)
        return TNeed::OldFormat;
    if (std::find(ids.kept.begin(), ids.kept.end(), keyId) != ids.kept.end())
        return TNeed::Kept;
    return TNeed::None;
}

// A group of texts: by format and key id.
struct TGroup {
    scan::TFoundFormat format;
    std::string keyId; // empty: none
    bool operator<(const TGroup& other) const {
        return std::tie(format, keyId) < std::tie(other.format, other.keyId);
    }
};

TGroup GroupOf(const scan::TFoundText& text) {
    return {text.format, text.keyId ? KeyIdText(*text.keyId) : std::string()};
}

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

std::map<TGroup, std::uint64_t> Counts(const TScannedFile& file) {
    std::map<TGroup, std::uint64_t> counts;
    for (const auto& [group, count] : file.counts)
        counts[{group.first, group.second}] = count;
    return counts;
}

// "sealed d724adb8c70510bb (needs a kept key)", "legacy (needs the old-format key)".
std::string GroupText(const TStoreIds& ids, const TGroup& group) {
    if (group.format == scan::TFoundFormat::SealedMalformed)
        return Translate("sealed, malformed (no key id)");
    const TText need =
        Message(kNeedTexts[static_cast<int>(NeedOf(ids, group.format, group.keyId))]);
    return group.format == scan::TFoundFormat::Legacy
               ? Message("legacy (needs {need})", {{"need", need}}).localized
               : Message("sealed {id} (needs {need})", {{"id", group.keyId}, {"need", need}})
                     .localized;
}

std::string NeedName(const TStoreIds& ids, const TGroup& group) {
    return kNeedNames[static_cast<int>(NeedOf(ids, group.format, group.keyId))];
}

// What --fail-on names, among the texts of a group.
bool Fails(const std::vector<std::string>& failOn, const TStoreIds& ids, const TGroup& group) {
    for (const std::string& what : failOn) {
        if (what == "legacy" && group.format == scan::TFoundFormat::Legacy)
            return true;
        if (what == "sealed" && group.format != scan::TFoundFormat::Legacy)
            return true;
        if (what == "malformed" && group.format == scan::TFoundFormat::SealedMalformed)
            return true;
        if (what == "unknown" && group.format == scan::TFoundFormat::Sealed &&
            NeedOf(ids, group.format, group.keyId) == TNeed::None)
            return true;
        if (what.starts_with("key:")) {
            const std::string id = what.substr(4);
            if (group.keyId == id ||
                (group.format == scan::TFoundFormat::Legacy && ids.oldFormat == id))
                return true;
        }
    }
    return false;
}

std::string PathText(const fs::path& path) {
    return path.string();
}

void PrintJson(const std::vector<TScannedFile>& files, const TStoreIds& ids, bool verbose) {
    std::string out = "{\n  \"version\": 1,\n  \"files\": [";
    std::map<TGroup, std::uint64_t> totals;
    std::uint64_t scanned = 0, withTexts = 0, unreadable = 0;
    bool first = true;
    for (const TScannedFile& file : files) {
        if (file.unreadable) {
            ++unreadable;
            continue;
        }
        ++scanned;
        if (file.total == 0)
            continue;
        ++withTexts;
        out += first ? "\n" : ",\n";
        first = false;
        out += "    {\"path\": " + syntax::JsonString(PathText(file.path)) + ", \"syntax\": " +
               (file.syntax ? syntax::JsonString(syntax::SyntaxName(*file.syntax)) : "null") +
               ", \"texts\": " + std::to_string(file.total) + ",\n     \"counts\": [";
        bool firstCount = true;
        for (const auto& [group, count] : Counts(file)) {
            totals[group] += count;
            out += firstCount ? "" : ", ";
            firstCount = false;
            out += "{\"format\": " + syntax::JsonString(FormatName(group.format)) +
                   ", \"key_id\": " +
                   (group.keyId.empty() ? "null" : syntax::JsonString(group.keyId)) +
                   ", \"needs\": " + syntax::JsonString(NeedName(ids, group)) +
                   ", \"count\": " + std::to_string(count) + "}";
        }
        out += "]";
        if (verbose) {
            out += ",\n     \"places\": [";
            bool firstPlace = true;
            for (const scan::TFoundText& text : file.texts) {
                out += firstPlace ? "" : ", ";
                firstPlace = false;
                out += "{\"line\": " + std::to_string(text.line) +
                       ", \"offset\": " + std::to_string(text.offset) +
                       ", \"format\": " + syntax::JsonString(FormatName(text.format)) +
                       ", \"key_id\": " +
                       (text.keyId ? syntax::JsonString(KeyIdText(*text.keyId)) : "null") +
                       ", \"encoding\": " + syntax::JsonString(LayoutName(text.layout)) + "}";
            }
            out += "]";
        }
        out += "}";
    }
    out += first ? "],\n" : "\n  ],\n";
    out += "  \"unreadable\": [";
    first = true;
    for (const TScannedFile& file : files) {
        if (!file.unreadable)
            continue;
        out += first ? "" : ", ";
        first = false;
        out += "{\"path\": " + syntax::JsonString(PathText(file.path)) +
               ", \"reason\": " + syntax::JsonString(file.unreadable->english) + "}";
    }
    std::uint64_t byFormat[3] = {0, 0, 0};
    for (const auto& [group, count] : totals)
        byFormat[static_cast<int>(group.format)] += count;
    out += "],\n  \"totals\": {\"files\": " + std::to_string(scanned) +
           ", \"files_with_texts\": " + std::to_string(withTexts) +
           ", \"unreadable\": " + std::to_string(unreadable) +
           ", \"legacy\": " + std::to_string(byFormat[0]) +
           ", \"sealed\": " + std::to_string(byFormat[1]) +
           ", \"malformed\": " + std::to_string(byFormat[2]) + ", \"by_key\": [";
    first = true;
    for (const auto& [group, count] : totals) {
        if (group.keyId.empty())
            continue;
        out += first ? "" : ", ";
        first = false;
        out += "{\"key_id\": " + syntax::JsonString(group.keyId) +
               ", \"needs\": " + syntax::JsonString(NeedName(ids, group)) +
               ", \"count\": " + std::to_string(count) + "}";
    }
    out += "]}\n}\n";
    std::fputs(out.c_str(), stdout);
}

void PrintTable(const std::vector<TScannedFile>& files, const TStoreIds& ids, bool verbose) {
    // TRANSLATORS: the heads of the columns of 'scan'.
    const std::string fileHead = Translate("FILE"), syntaxHead = Translate("SYNTAX"),
                      textsHead = Translate("TEXTS");
    std::size_t width = DisplayWidth(fileHead), syntaxWidth = DisplayWidth(syntaxHead);
    for (const TScannedFile& file : files)
        if (file.total != 0) {
            width = std::max(width, DisplayWidth(PathText(file.path)));
            if (file.syntax)
                syntaxWidth = std::max(syntaxWidth, DisplayWidth(syntax::SyntaxName(*file.syntax)));
        }
    std::map<TGroup, std::uint64_t> totals;
    std::uint64_t scanned = 0, withTexts = 0;
    for (const TScannedFile& file : files) {
        if (file.unreadable)
            continue;
        ++scanned;
        if (file.total == 0)
            continue;
        if (withTexts++ == 0)
            std::printf("%s  %s  %s\n", PaddedTo(fileHead, width).c_str(),
                        PaddedTo(syntaxHead, syntaxWidth).c_str(), textsHead.c_str());
        std::string groups;
        for (const auto& [group, count] : Counts(file)) {
            totals[group] += count;
            groups += (groups.empty() ? "" : "; ") +
                      Message("{texts}: {count}",
                              {{"texts", GroupText(ids, group)}, {"count", std::to_string(count)}})
                          .localized;
        }
        std::printf(
            "%s  %s  %s\n", PaddedTo(PathText(file.path), width).c_str(),
            PaddedTo(file.syntax ? syntax::SyntaxName(*file.syntax) : "-", syntaxWidth).c_str(),
            groups.c_str());
        if (verbose)
            for (const scan::TFoundText& text : file.texts) {
                std::string what = GroupText(ids, GroupOf(text));
                if (text.layout != scan::TLayout::Bytes)
                    what =
                        Message("{text}, in {encoding}",
                                {{"text", what},
                                 {"encoding",
                                  text.layout == scan::TLayout::Utf16LE ? "UTF-16LE" : "UTF-16BE"}})
                            .localized;
                std::printf("  %s\n", Message("line {line} (byte {offset}): {text}",
                                              {{"line", std::to_string(text.line)},
                                               {"offset", std::to_string(text.offset)},
                                               {"text", what}})
                                          .localized.c_str());
            }
    }
    std::string total;
    for (const auto& [group, count] : totals)
        total += (total.empty() ? "" : "; ") +
                 Message("{texts}: {count}",
                         {{"texts", GroupText(ids, group)}, {"count", std::to_string(count)}})
                     .localized;
    std::uint64_t texts = 0;
    for (const auto& [group, count] : totals)
        texts += count;
    if (withTexts > 0)
        std::printf("\n");
    std::printf("%s\n", MessagePlural("{count} file scanned", "{count} files scanned", scanned,
                                      {{"count", std::to_string(scanned)}})
                            .localized.c_str());
    if (texts == 0) {
        std::printf("%s\n", Translate("no cipher texts found"));
        return;
    }
    std::printf("%s\n",
                MessagePlural("{count} file holds cipher texts", "{count} files hold cipher texts",
                              withTexts, {{"count", std::to_string(withTexts)}})
                    .localized.c_str());
    std::printf("%s\n",
                MessagePlural("{count} cipher text: {groups}", "{count} cipher texts: {groups}",
                              texts, {{"count", std::to_string(texts)}, {"groups", total}})
                    .localized.c_str());
}

} // namespace

std::vector<TScannedFile> ScanPaths(const TScanRequest& request) {
    std::vector<TScannedFile> files;
    for (const fs::path& path : request.paths)
        ScanPath(request, path, true, files);
    return files;
}

TText TextPlace(const TScannedFile& file, const scan::TFoundText& text,
                const std::string& codePage) {
    const TText byLine = Message(
        "{file} line {line}", {{"file", Quoted(file.path)}, {"line", std::to_string(text.line)}});
    if (!file.syntax || text.layout != scan::TLayout::Bytes)
        return byLine;
    try {
        const TSettingsFile settings = ReadSettingsFile(file.path, file.syntax, codePage);
        const std::size_t bom = syntax::IsStoredAsUtf8(settings.stored.encoding)
                                    ? syntax::ByteOrderMark(settings.stored.encoding).size()
                                    : 0;
        for (const syntax::TEntry& entry : settings.document.entries)
            if (entry.begin + bom <= text.offset && text.offset < entry.end + bom)
                return EntryPlace(settings, entry);
    } catch (const Exception&) {
        // Its bytes were scanned; the place is told by its line alone.
    }
    return byLine;
}

int RunScan(const TOptions& options) {
    TScanRequest request;
    request.paths = options.files;
    request.excludes = options.excludes;
    request.names = options.names;
    request.keys.codePage = FileCodePage(options);
    if (!options.verbose)
        request.keep = [](const scan::TFoundText&) { return false; };
    TStoreIds ids;
    std::optional<TKeyStore> store;
    try {
        TKeySources sources = KeySourcesFromEnvironment();
        sources.commandLineKeyFile = options.keyFile;
        store.emplace(LoadKeyStore(sources));
    } catch (const EKeyStoreException&) {
        // Sealed texts are found by their tag without a key; old-format ones need one.
        if (!options.fromKeyFile)
            throw;
    }
    if (store) {
        ids.current = KeyIdText(store->current.key);
        for (const TKeptKey& kept : store->kept) {
            if (kept.isOldFormatKey)
                ids.oldFormat = KeyIdText(kept.key);
            else
                ids.kept.push_back(KeyIdText(kept.key));
        }
        if (!ids.oldFormat)
            ids.oldFormat = ids.current;
        request.keys.oldFormatKey = KeyRingOf(*store).OldFormat();
    }
    if (const std::optional<TLoadedKey> oldKey = LoadOldKey(options)) {
        request.keys.oldFormatKey = oldKey->key;
        ids.oldFormat = KeyIdText(oldKey->key);
    }
    const std::vector<TScannedFile> files = ScanPaths(request);
    if (options.json)
        PrintJson(files, ids, options.verbose);
    else
        PrintTable(files, ids, options.verbose);
    bool unreadable = false, failed = false;
    for (const TScannedFile& file : files) {
        if (file.unreadable) {
            unreadable = true;
            Note(Message("cannot read {name}: {reason}",
                         {{"name", Quoted(file.path)}, {"reason", *file.unreadable}}));
        }
        for (const auto& [group, count] : Counts(file))
            failed = failed || Fails(options.failOn, ids, group);
    }
    if (unreadable)
        return kExitFailed;
    return failed ? kExitFound : kExitOk;
}

} // namespace tavo::cli
