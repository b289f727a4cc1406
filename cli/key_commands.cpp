// SPDX-License-Identifier: MIT
// key rotate, key list and key retire: the key store's kept keys.
#include "cli/key_commands.h"
#include "cli/text_streams.h"

#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/failure.h"
#include "cli/scan_command.h"
#include "cli/settings_file.h"
#include "cli/terminal.h"
#include "config/configuration.h"
#include "config/key_store.h"
#include "fileio/file_content.h"
#include "i18n/messages.h"
#include "seal/sealed_format.h"

#include <algorithm>
#include <cstdio>
#include <ctime>

namespace tavo::cli {

namespace {

// Carries out the commands on the kept keys: rotating, listing and retiring. Rotate and list hand
// the work to the key store and print what came of it. Retire is a chain of refusals, thrown as
// exceptions, with the one step that changes the store at its end: it finds the key by its id,
// checks the format rule and, where files are named, scans them for texts that may still need the
// key. Times are shown in UTC, or as "?" where they cannot be converted.
std::string TimeText(std::int64_t seconds) {
    const std::time_t time = static_cast<std::time_t>(seconds);
    std::tm parts{};
    char text[32] = "?";
    if (const std::tm* found = std::gmtime(&time)) {
        parts = *found;
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    }
    return text;
}

// Why a text that the scan found keeps the key from being retired.
const char* RetireRefusal(scan::TFoundFormat format) {
    // The N_ strings are only marked for translation here. RefuseWhileNeeded hands the chosen one
    // to Message with values for {place} and {id}, so a new message must use these same names.
    switch (format) {
    case scan::TFoundFormat::Sealed:
        return N_("{place} holds a sealed text under the key {id}: the key is not retired; "
                  "'tavocrypt-cli recrypt' moves the file first");
    case scan::TFoundFormat::SealedMalformed:
        return N_("{place} holds a sealed text whose key id cannot be read (damaged, or written "
                  "with escapes such as JSON's \\/), which may need the key {id}: the key is not "
                  "retired; mend or remove that text first, or pass the file over with --exclude");
    case scan::TFoundFormat::Legacy:
        break;
    case scan::TFoundFormat::LegacyNotText:
        return N_("{place} holds what the old-format key {id} decrypts as an old-format text, "
                  "though not to a text in the code page (one made with --binary, or a token "
                  "that passes by chance): the key is not retired; move it with 'tavocrypt-cli "
                  "recrypt --binary', or pass the file over with --exclude once you know it holds "
                  "no such text");
    }
    return N_("{place} holds an old-format text, which the old-format key {id} reads: the key is "
              "not retired; 'tavocrypt-cli recrypt' moves the file first");
}

// Every text under the paths, found as scan finds them, whatever the files' syntax:
// refuses the retire for the first that may need the key, or a file not read.
void RefuseWhileNeeded(const TOptions& options, const TKeptKey& retired) {
    TScanRequest request;
    request.paths = options.files;
    request.names = options.names;
    request.excludes = options.excludes;
    request.keys.codePage = FileCodePage(options);
    request.codePageNamed = options.codePage.has_value();
    // Nothing the key may still read is passed over: a text made with --binary,
    // a sealed text whose key id cannot be read, a path the walk does not enter.
    request.passingOverIsUnreadable = true;
    // Old-format texts are told by what the key decrypts, so the scan is given the retired key to
    // look for them with. For another kept key they do not matter, and no key is given.
    if (retired.isLegacyKey) {
        request.keys.legacyKey = retired.key;
        request.keys.reportNotTexts = true;
    }
    // Captured by value, so that the copy of needsIt stored in request.keep refers to no local
    // variable.
    const bool legacyKey = retired.isLegacyKey;
    const std::string id = options.keyId;
    const auto needsIt = [legacyKey, id](const scan::TFoundText& text) {
        // A sealed text is matched by its id, so one under another key does not stand in the way;
        // keyId is read in this case alone. An id that cannot be read counts as a match.
        // Old-format texts count only where the old-format key is the one to retire.
        switch (text.format) {
        case scan::TFoundFormat::Sealed:
            return KeyIdText(*text.keyId) == id;
        case scan::TFoundFormat::SealedMalformed:
            return true;
        case scan::TFoundFormat::Legacy:
        case scan::TFoundFormat::LegacyNotText:
            return legacyKey;
        }
        return true;
    };
    request.keep = needsIt;
    // The first refusal ends the loop. Unreadable is looked at before the file's texts, so where a
    // file has both, the user is told why it could not be read.
    for (const TScannedFile& file : ScanPaths(request)) {
        if (file.unreadable)
            throw Exception(TErrorCode::Failed,
                            Message("cannot read {name} ({reason}): the key {id} is not "
                                    "retired while what the file holds is not known",
                                    {{"name", Quoted(file.path)},
                                     {"reason", *file.unreadable},
                                     {"id", options.keyId}}));
        for (const scan::TFoundText& text : file.texts) {
            // Asked again of each text reported, so that the refusal rests on needsIt and not on
            // what the scan kept.
            if (!needsIt(text))
                continue;
            throw Exception(
                TErrorCode::Failed,
                Message(RetireRefusal(text.format),
                        {{"place",
                          TextPlace(file, text, {request.keys.codePage, request.codePageNamed})},
                         {"id", options.keyId}}));
        }
    }
}

} // namespace

// The result refers into store.kept, so the store must outlive it unchanged. Ids are compared as
// whole strings: a shortened one matches nothing.
const TKeptKey& KeptKeyNamed(const TKeyStore& store, const std::string& keyId) {
    // Asked first, so that the current key's id gets its own advice (rotate) and not the message
    // that there is no such kept key.
    if (keyId == KeyIdText(store.current.key))
        throw ECommandLine(TCommandLineError::Usage,
                           Message("the key {id} is the current key, which is never retired: "
                                   "'tavocrypt-cli key rotate' makes a new one first",
                                   {{"id", keyId}}));
    const auto kept = std::find_if(store.kept.begin(), store.kept.end(), [&](const TKeptKey& key) {
        return KeyIdText(key.key) == keyId;
    });
    if (kept == store.kept.end())
        throw ECommandLine(TCommandLineError::Usage,
                           Message("no kept key has the id {id} ('tavocrypt-cli key list' lists "
                                   "the ids)",
                                   {{"id", keyId}}));
    return *kept;
}

// Other kept keys pass under any rule; the old-format key passes under SealedOnly alone. The
// message depends on the rule, because under Legacy old-format texts are still made, while under
// Sealed they are only read.
void RefuseOpenLegacyKey(const TKeptKey& kept, const std::string& keyId, TFormatRule rule) {
    // Old-format texts are made under the old-format key until the old format is
    // closed: without it, they would be made under another key than their readers know.
    if (kept.isLegacyKey && rule != TFormatRule::SealedOnly)
        throw ECommandLine(
            TCommandLineError::Usage,
            Message(rule == TFormatRule::Legacy
                        ? N_("the key {id} is the old-format key, under which old-format texts "
                             "are still made and read; it is retired once Format=sealed-only is "
                             "in effect (tavocrypt.conf, or TAVOCRYPT_FORMAT)")
                        : N_("the key {id} is the old-format key, under which old-format texts "
                             "are still read (Format=sealed makes none); it is retired once "
                             "Format=sealed-only is in effect (tavocrypt.conf, or "
                             "TAVOCRYPT_FORMAT) and 'tavocrypt-cli scan' finds no old-format "
                             "text that needs it"),
                    {{"id", keyId}}));
}

int RunKeyRotate(const TOptions& options) {
    // The store is not read again: the rotation is done, whatever is found there now.
    const TRotation rotation = RotateKeyStore(KeySourcesOf(options));
    // True where the replaced key became the store's old-format key. The user must then be told
    // that old-format texts stay with it and do not move to the new key.
    const bool first = rotation.keptAsLegacyKey;
    const std::initializer_list<TArgument> ids = {{"new", KeyIdText(rotation.made)},
                                                  {"old", KeyIdText(rotation.replaced)}};
    Say((first ? Message("the current key is now {new} (new); {old} is kept as "
                         "the old-format key: old-format texts are read and made "
                         "under it",
                         ids)
               : Message("the current key is now {new} (new); {old} is kept", ids)));
    Say(Message(
        "Texts under either key decrypt; 'tavocrypt-cli recrypt FILE' moves "
        "a file's texts to the new key. Keep a copy of {key_file} and of "
        "{folder} in a safe place.",
        {{"key_file", Quoted(rotation.keyFile)}, {"folder", Quoted(rotation.keptKeysFolder)}}));
    return kExitOk;
}

int RunKeyList(const TOptions& options) {
    const TKeyStore store = LoadKeyStore(KeySourcesOf(options));
    // TRANSLATORS: the heads of the columns of 'key list': a key's id, when it was made.
    Print(stdout, PaddedTo(Translate("ID"), 16) + "  " + Translate("MADE") + "\n");
    // The current key reads and makes old-format texts where no kept key does, unless
    // the old format is closed (as it is once its own key was retired).
    const bool keepsLegacyKey = std::any_of(store.kept.begin(), store.kept.end(),
                                            [](const TKeptKey& kept) { return kept.isLegacyKey; });
    // For example, with no kept old-format key and Format=legacy, the current key is labelled as
    // the old-format key; once a rotation has kept one, that key carries the label instead.
    const bool currentIsLegacyKey = !keepsLegacyKey && ReadsLegacy(FormatSetting().rule);
    // The widths fit the columns: an id has 16 characters, and a time such as "2024-05-01 12:00
    // UTC" has 20. Outside the default store "-" stands for the time, padded alike so that the
    // last column stays in line.
    Print(stdout, PaddedTo(KeyIdText(store.current.key), 16) + "  " +
                      PaddedTo(store.isDefaultStore ? TimeText(store.currentMadeAt) : "-", 20) +
                      "  " +
                      Message(currentIsLegacyKey ? N_("current, old-format key ({origin})")
                                                 : N_("current ({origin})"),
                              {{"origin", store.current.origin}})
                          .localized +
                      "\n");
    std::vector<const TKeptKey*> kept;
    for (const TKeptKey& key : store.kept)
        kept.push_back(&key);
    // Newest first. The store is const, so pointers are sorted and not the keys themselves; keys
    // with equal times may come in either order.
    std::sort(kept.begin(), kept.end(),
              [](const TKeptKey* a, const TKeptKey* b) { return a->madeAt > b->madeAt; });
    for (const TKeptKey* key : kept)
        Print(stdout, PaddedTo(KeyIdText(key->key), 16) + "  " +
                          PaddedTo(TimeText(key->madeAt), 20) + "  " +
                          Translate(key->isLegacyKey ? N_("kept, old-format key") : N_("kept")) +
                          "\n");
    return kExitOk;
}

int RunKeyRetire(const TOptions& options) {
    // Must live until the last use of retired, which refers into it.
    const TKeyStore store = LoadKeyStore(KeySourcesOf(options));
    const TKeptKey& retired = KeptKeyNamed(store, options.keyId);
    RefuseOpenLegacyKey(retired, options.keyId, FormatSetting().rule);
    // With no file named nothing is searched, and the key is retired on the user's word; the
    // closing message says so.
    if (!options.files.empty())
        RefuseWhileNeeded(options, retired);
    // Comes after every refusal, because it cannot be taken back: an exception from the checks
    // above leaves the key where it was.
    RetireKeptKey(retired);
    Say(Message(options.files.empty()
                    ? N_("retired the kept key {id}; its file was overwritten and "
                         "removed (no file was named to look in)")
                    : N_("retired the kept key {id}; its file was overwritten and "
                         "removed"),
                {{"id", options.keyId}}));
    return kExitOk;
}

} // namespace tavo::cli
