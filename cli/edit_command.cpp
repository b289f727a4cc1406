// SPDX-License-Identifier: MIT
// edit: a settings file opened in the editor with its cipher-text values decrypted
// and marked, and the edited copy stored back with each marked value encrypted.
#include "cli/command_support.h"
#include "cli/commands.h"
#include "cli/edit_store.h"
#include "cli/failure.h"
#include "cli/output.h"
#include "cli/private_copy.h"
#include "cli/settings_commands.h"
#include "cli/text_streams.h"
#include "fileio/file_content.h"
#include "formats/text_formats.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <cstdio>
#include <cstdlib>

namespace tavo::cli {

namespace {

// Asks on the terminal; anything but yes (or Enter) is no.
bool AskYes(const char* question) {
    if (!platform::IsTerminal(kStandardInput))
        return false;
    Print(stderr, std::string(question) + " [Y/n] ");
    std::fflush(stderr);
    char answer[16] = {};
    if (!std::fgets(answer, sizeof answer, stdin))
        return false;
    return answer[0] == '\n' || answer[0] == 'y' || answer[0] == 'Y';
}

// The copy: every cipher-text value decrypted and marked, but those sealed under
// another key, which stay as they are.
TMarkedCopy CopyToEdit(const TOptions& options, const TSettingsFile& file,
                       const TCipherValues& found, const TKeyRing& keys,
                       const std::optional<std::string>& codePage) {
    std::vector<TShownValue> shown;
    for (const TCipherValue& value : found.values) {
        if (value.keyId && !keys.HasKeyId(*value.keyId)) {
            Note(Message("note: {place} was sealed under another key (id {id}); it stays as it "
                         "stands",
                         {{"place", EntryPlace(file, file.document.entries[value.entry])},
                          {"id", KeyIdText(*value.keyId)}}));
            continue;
        }
        const TSecureBytes plain = DecryptValue(file, value, keys, FormatRuleOf(options));
        shown.push_back({value.entry, PlainForPeople(plain, codePage)});
    }
    return MarkedCopy(file, std::move(shown));
}

// $VISUAL, else $EDITOR; "" for the platform's own.
std::string EditorOfEnvironment() {
    const char* visual = std::getenv("VISUAL");
    const char* editorVariable = std::getenv("EDITOR");
    return visual && *visual ? visual : editorVariable && *editorVariable ? editorVariable : "";
}

// The editor run on the copy, and the copy read back; throws where the editor does
// not end well, and ends this program as a signal ended the editor.
TFileContent EditedOnce(const TSettingsFile& file, const TPrivateCopy& privateCopy,
                        const std::string& editor) {
    const platform::TChildOutcome outcome =
        platform::RunEditor(editor, privateCopy.Path(), {kKeyVariable, kKeyFileVariable});
    if (outcome.terminatedBy != 0) {
        privateCopy.Remove();
        platform::EndAsSignalled(outcome.terminatedBy);
    }
    const std::string shownEditor = editor.empty() ? "editor" : editor;
    if (outcome.startError != 0)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("cannot start the editor: {reason}",
                                   {{"reason", SystemError(outcome.startError)}}));
    if (outcome.killedBy != 0 || outcome.exitStatus != 0)
        throw ECommandLine(
            TCommandLineError::InputOutput,
            Message(outcome.killedBy != 0
                        ? N_("the editor ({editor}) was ended by signal {number}; {file} was "
                             "not changed")
                        : N_("the editor ({editor}) failed with exit status {number}; {file} "
                             "was not changed"),
                    {{"editor", shownEditor},
                     {"number", std::to_string(outcome.killedBy != 0 ? outcome.killedBy
                                                                     : outcome.exitStatus)},
                     {"file", file.name}}));
    TFileContent content = ReadRegularFile(privateCopy.Path(), kSettingsFileLimit);
    if (content.outcome != TFileContent::TOutcome::Read)
        throw ECommandLine(TCommandLineError::InputOutput,
                           Message("cannot read the edited copy back; {file} was not changed",
                                   {{"file", file.name}}));
    return content;
}

// Whether the copy of a UTF-8 file carries the byte-order mark it lacks, for the
// platform's editors, which read a file without one in the code page.
bool MarksTheCopy(const TSettingsFile& file) {
    return file.stored.encoding == syntax::TEncoding::Utf8 &&
           platform::EditorsReadUnmarkedTextInTheCodePage();
}

// The copy's bytes: the file's encoding, or UTF-8 with the mark (MarksTheCopy).
std::string CopyBytes(const TSettingsFile& file, std::string_view text) {
    syntax::TStoredText encoding;
    encoding.encoding = MarksTheCopy(file) ? syntax::TEncoding::Utf8WithMark : file.stored.encoding;
    encoding.codePage = file.stored.codePage;
    return syntax::EncodeStoredText(encoding, text);
}

// The edited copy's bytes as the file's text: a copy given the mark is UTF-8 also
// where the editor dropped it.
std::string EditedText(const TSettingsFile& file, const TFileContent& content) {
    const std::string_view mark = syntax::ByteOrderMark(syntax::TEncoding::Utf8WithMark);
    const std::string_view edited = AsText(content.bytes);
    std::string bytes;
    bytes.reserve(mark.size() + edited.size()); // no reallocation leaves a copy behind
    if (MarksTheCopy(file) && !edited.starts_with(mark))
        bytes += mark;
    bytes += edited;
    // Read as the file was: in its owner's code page (Latin-1 for .properties).
    return syntax::DecodeStoredText(std::move(bytes), file.codePage,
                                    syntax::SyntaxRow(file.syntax).unmarked)
        .utf8;
}

// The edited copy stored in the file, unless nothing changed.
void StoreEditedCopy(const TOptions& options, const TSettingsFile& file, const TMarkedCopy& copy,
                     const TFileContent& content, TTextFormat format,
                     const std::optional<std::string>& codePage) {
    // The copy holds plain texts: from the wiping buffer into a wiped string.
    TWipedString editedText(EditedText(file, content));
    if (*editedText == *copy.text) {
        Note(Message("no change; {file} was not written", {{"file", file.name}}));
        return;
    }
    // Sealed under the key current now: the store may have been rotated meanwhile.
    const TLoadedKeys now = LoadKeys(options);
    const syntax::TRewrite rewrite =
        StoreEdited(file, *editedText, copy.opened, now.keys.ring, format, codePage);
    if (rewrite.Text() == file.stored.utf8) {
        Note(Message("no change; {file} was not written", {{"file", file.name}}));
        return;
    }
    WriteSettingsFile(file, rewrite, std::nullopt);
    Note(Message("{file} written", {{"file", file.name}}));
}

} // namespace

int RunEdit(const TOptions& options) {
    RemoveAbandonedEditCopies();
    const TLoadedKeys loaded = LoadKeys(options);
    const TKeyRing& keys = loaded.keys.ring;
    const TTextFormat format = WrittenFormat(FormatRuleOf(options));
    const std::optional<std::string> codePage = TextCodePage(options);
    const TSettingsFile file = ReadFileOf(options, TSettingsRead::ToWriteBack);
    const TCipherValues found = FindCipherValues(file, options.names, keys.LegacyKey(), codePage);
    RefuseNotTexts(file, found);
    NoteLeftAlone(file, found);
    RefuseMarkedValues(file);
    const TMarkedCopy copy = CopyToEdit(options, file, found, keys, codePage);

    const TPrivateCopy privateCopy(file.path);
    privateCopy.Write(CopyBytes(file, *copy.text));
    const std::string editor = EditorOfEnvironment();
    for (;;) {
        const TFileContent content = EditedOnce(file, privateCopy, editor);
        try {
            StoreEditedCopy(options, file, copy, content, format, codePage);
            return kExitOk;
        } catch (const EChangedMeanwhile&) {
            throw; // another edit of this copy would not help
        } catch (const Exception& failure) {
            // The write-back's lock goes with it: no rewrite waits for the editor again.
            file.lock.Close();
            Note(Message("the edited copy of {file} cannot be stored: {reason}",
                         {{"file", file.name}, {"reason", failure.Text()}}));
            if (!AskYes(Translate("Edit it again?")))
                throw ECommandLine(TCommandLineError::InputOutput,
                                   Message("{file} was not changed", {{"file", file.name}}));
        }
    }
}

} // namespace tavo::cli
