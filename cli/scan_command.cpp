// SPDX-License-Identifier: MIT
// scan: the stored cipher texts under files and folders, whatever their syntax or
// encoding, by format and key id, and which key of the store each needs.
#include "cli/scan_command.h"
#include "cli/scan_report.h"

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/settings_file.h"
#include "cli/terminal.h"
#include "config/key_store.h"
#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "platform/file.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <map>
#include <string_view>

namespace tavo::cli {

namespace fs = std::filesystem;

namespace {

// Walks the requested paths, scans the bytes of the files for cipher texts, and turns the result
// into a report and an exit code. RunScan fills one request from the options and keys; ScanPaths
// walks with it, and ScanFile feeds pieces to a scanner whose findings come back through Count
// into that file's TScannedFile. Values of named entries are added once the scanner has finished,
// as they are compared with what it found. A path that cannot be read becomes an entry with a
// reason and does not stop the walk.
constexpr std::string_view kVersionControlFolders[] = {".git", ".hg",    ".svn",
                                                       ".bzr", "_darcs", "CVS"};
constexpr std::size_t kPieceSize = 256 << 10;

// Each pattern is tried on the last name and on the whole path with forward slashes: for
// a/b/c.txt, on c.txt and on a/b/c.txt. Only what a folder lists is tested, so a path of the
// request itself is scanned even where a pattern fits it.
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
        // For offset 300000 and full pieces of 262144 bytes, the first ends before it and is
        // dropped; in the second, 37856 bytes are skipped, and from then on none.
        if (at + bytes.size() > offset) {
            const std::size_t skip = offset > at ? static_cast<std::size_t>(offset - at) : 0;
            // A false from take means it has enough, which is not a failure.
            if (!take(bytes.subspan(skip)))
                return true;
        }
        at += bytes.size();
    }
}

void Count(const TScanRequest& request, const scan::TFoundText& text, TScannedFile& scanned) {
    // Counted before the filter below, so the totals hold even when keep refuses every text. A
    // text without a key id counts under an empty one.
    ++scanned.counts[{text.format, text.keyId ? KeyIdText(*text.keyId) : std::string()}];
    ++scanned.total;
    // With --name, every place: a value there counts once, where the bytes have none.
    if (!request.keep || !request.names.empty() || request.keep(text))
        scanned.texts.push_back(text);
}

// Old-format values of the entries --name takes, where the byte scan has none on
// their line: a JSON value written with "\/", for instance.
void AddNamedValues(const TScanRequest& request, TScannedFile& scanned) {
    if (request.names.empty() || !request.keys.legacyKey)
        return;
    try {
        const TSettingsFile file =
            ReadSettingsFile(scanned.path, scanned.syntax.value_or(syntax::TSyntax::Lines),
                             {request.keys.codePage, request.codePageNamed});
        const TCipherValues found =
            FindCipherValues(file, request.names, *request.keys.legacyKey, request.keys.codePage);
        for (const TCipherValue& value : found.values) {
            const std::uint64_t line = file.document.entries[value.entry].line;
            // A sealed value is left to the byte scan. An old-format one is skipped where its line
            // already has a text, so that it does not count twice.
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
    // Lines stands for a name that tells no syntax; scanned.syntax then stays empty, and neither
    // named entries nor entry places are looked up.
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
            // errno is read before another call can change it. What was found so far is dropped: a
            // file is reported in whole or as unreadable, not in part.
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
    // A text may end with the file; it must be counted before AddNamedValues looks for lines
    // without one.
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

// named is true for a path of the request and false for what the walk finds; only the first may be
// a device, a FIFO or a link to a folder.
void ScanPath(const TScanRequest& request, const fs::path& path, bool named,
              std::vector<TScannedFile>& out) {
    platform::TFileStatus status;
    if (const int error = platform::StatusOfName(path, status); error != 0)
        return Unreadable(path, SystemError(error), out);
    if (status.kind == platform::TFileKind::Missing)
        return Unreadable(path, SystemError(ENOENT), out);
    // Tested before opening, so that a device or FIFO met on the walk is not even opened.
    if (status.kind == platform::TFileKind::Other && !named)
        return PassOver(request, path, Message("it is not a regular file"), out);
    if (status.kind != platform::TFileKind::Folder) {
        TFileDescriptor file = platform::OpenFile(path, platform::TOpen::ReadWithoutWaiting);
        if (!file.IsOpen())
            return Unreadable(path, SystemError(errno), out);
        // Asked of the open descriptor, so the kind tested is that of the very file read, whatever
        // the name points to by then.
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
    // Sorted, so that the report's order does not hang on the file system's.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const fs::path child = path / platform::PathFromText(name);
        if (Excluded(request, child))
            continue;
        // Passed over only as a folder: a plain file named .git, as a Git worktree has, is
        // scanned. Where the status cannot be had, ScanPath reports it.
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

} // namespace

// Files come in the order of the walk, and one reached through two of the paths is listed twice.
std::vector<TScannedFile> ScanPaths(const TScanRequest& request) {
    std::vector<TScannedFile> files;
    for (const fs::path& path : request.paths)
        ScanPath(request, path, true, files);
    return files;
}

TText TextPlace(const TScannedFile& file, const scan::TFoundText& text,
                const syntax::TFileCodePage& codePage) {
    const TText byLine = Message(
        "{file} line {line}", {{"file", Quoted(file.path)}, {"line", std::to_string(text.line)}});
    if (!file.syntax || text.layout != scan::TLayout::Bytes)
        return byLine;
    try {
        const TSettingsFile settings = ReadSettingsFile(file.path, file.syntax, codePage);
        // Entries are counted in the text after the mark, offsets in the file. With UTF-8's 3-byte
        // mark, an entry from 40 up to 60 holds offsets 43 to 62.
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
    request.codePageNamed = options.codePage.has_value();
    // Without verbose only the counts are needed; an unset keep would store every text.
    if (!options.verbose)
        request.keep = [](const scan::TFoundText&) { return false; };
    TStoreIds ids;
    std::optional<TKeyStore> store;
    try {
        store.emplace(LoadKeyStore(KeySourcesOf(options)));
    } catch (const EKeyStoreException&) {
        // Sealed texts are found by their tag without a key; old-format ones need one.
        if (!options.fromKeyFile)
            throw;
    }
    if (store) {
        ids.current = KeyIdText(store->current.key);
        for (const TKeptKey& kept : store->kept) {
            if (kept.isLegacyKey)
                ids.legacyKey = KeyIdText(kept.key);
            else
                ids.kept.push_back(KeyIdText(kept.key));
        }
        // With no old key kept apart, the current key serves the old format as well.
        if (!ids.legacyKey)
            ids.legacyKey = ids.current;
        request.keys.legacyKey = KeyRingOf(*store).LegacyKey();
    }
    // Comes after the store, since an old key given in the options takes the place of the store's.
    if (const std::optional<TLoadedKey> oldKey = LoadOldKey(options)) {
        request.keys.legacyKey = oldKey->key;
        ids.legacyKey = KeyIdText(oldKey->key);
    }
    const std::vector<TScannedFile> files = ScanPaths(request);
    if (options.json)
        PrintJson(files, ids, options.verbose);
    else
        PrintTable(files, ids, options.verbose);
    // Unreadable wins over found in the exit code, as a scan with gaps is not a full answer. The
    // loop still goes through every file, so each unreadable one gets its note.
    bool unreadable = false, failed = false;
    for (const TScannedFile& file : files) {
        if (file.unreadable) {
            unreadable = true;
            Note(Message("cannot read {name}: {reason}",
                         {{"name", Quoted(file.path)}, {"reason", *file.unreadable}}));
        }
        failed = failed || FailsOn(options.failOn, ids, file);
    }
    if (unreadable)
        return kExitFailed;
    return failed ? kExitFound : kExitOk;
}

} // namespace tavo::cli
