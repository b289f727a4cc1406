// SPDX-License-Identifier: MIT
#include "cli/commands.h"

#include "cli/command_support.h"
#include "cli/failure.h"
#include "cli/pipeline.h"
#include "cli/recrypt.h"
#include "cli/terminal.h"
#include "cli/text_streams.h"
#include "codepage/code_page.h"
#include "codepage/utf8_check.h"
#include "config/configuration.h"
#include "config/key_store.h"
#include "crypt/string_transform.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <cstdio>
#include <memory>

namespace tavo::cli {

// Runs the commands that encrypt, decrypt and recrypt text and that create and check a key; each
// returns kExitOk or throws. The text commands build a chain of stages from its far end backwards,
// because each stage is given the one it feeds, and then Pump drives the source into the first
// stage. Keys are loaded before an output is constructed, so a failure there leaves no output
// begun. In encrypt and decrypt, whether TextCodePage yields a name decides between a text path
// and a raw-byte path.
int RunEncrypt(const TOptions& options) {
    const TLoadedKeys keys = LoadKeys(options);
    const TTextFormat format = WrittenFormat(FormatRuleOf(options));
    const std::optional<std::string> codePage = TextCodePage(options);
    const auto source = MakeSource(
        options.input, {Translate("Text to encrypt: "), Translate("Text to encrypt (again): ")});
    TOutput output(options.output, platform::NewFilePermissions());

    TOutputStage sink(output);
    TAppendLineBreak lineBreak(sink,
                               TextStreamOf(options.output, kStandardOutput, options).lineBreak);
    // In text mode a blank text encrypts to nothing; in binary mode every byte is data.
    TEncryptStage encrypt(
        keys.keys.ring.ForWriting(format), format,
        codePage ? TBlankRule::BlankTextGivesNothing : TBlankRule::EveryByteIsData, lineBreak);
    // Without a code page the bytes go straight to encryption: a newline at the end of binary
    // input is data and must not be dropped. The line break after the cipher text is still added,
    // as it belongs to the output and not to the plain text.
    if (!codePage) {
        Pump(*source, encrypt);
        return kExitOk;
    }
    // The data runs against the order of declaration: source, fromStream, dropLineBreak,
    // toCodePage, encrypt, lineBreak, sink. The final line break goes before encryption, so "abc"
    // piped in with a newline encrypts as the three letters alone.
    TToCodePage toCodePage(*codePage, encrypt);
    TDropFinalLineBreak dropLineBreak(toCodePage);
    TFromTextStream fromStream(TextStreamOf(options.input, kStandardInput, options), dropLineBreak);
    Pump(*source, fromStream);
    return kExitOk;
}

int RunDecrypt(const TOptions& options) {
    const TLoadedKeys keys = LoadKeys(options);
    const TFormatRule rule = FormatRuleOf(options);
    const std::optional<std::string> codePage = TextCodePage(options);
    // Checked before the source is made, so that nobody is asked for a cipher text whose result
    // would then be refused.
    if (options.binary && !options.output && platform::IsTerminal(kStandardOutput))
        throw ECommandLine(TCommandLineError::Usage,
                           Message("decrypt --binary writes raw bytes, not to a terminal: give -o "
                                   "FILE or send the output into a pipe"));
    const auto source = MakeSource(options.input, {Translate("Cipher text: ")});
    // Decrypted text is private: a new output file is readable by its owner alone.
    TOutput output(options.output, 0600);

    TOutputStage sink(output);
    const platform::TTextStream cipherStream = TextStreamOf(options.input, kStandardInput, options);
    // Cipher text is text even in binary mode, so it is still read through TFromTextStream. The
    // decrypted bytes go to the sink as they are, since an added line break would change the data.
    if (!codePage) {
        TDecryptStage decrypt(keys.keys.ring, rule, sink);
        TFromTextStream fromStream(cipherStream, decrypt);
        Pump(*source, fromStream);
        return kExitOk;
    }
    const platform::TTextStream plainStream =
        TextStreamOf(options.output, kStandardOutput, options);
    // The way back: source, fromStream, decrypt, fromCodePage, toStream, lineBreak, sink. The line
    // break is added behind toStream, so it is written as plainStream gives it and is not
    // converted again.
    TAppendLineBreak lineBreak(sink, plainStream.lineBreak);
    TToTextStream toStream(plainStream, lineBreak);
    TFromCodePage fromCodePage(*codePage, toStream);
    TDecryptStage decrypt(keys.keys.ring, rule, fromCodePage);
    TFromTextStream fromStream(cipherStream, decrypt);
    Pump(*source, fromStream);
    // Asked only after Pump, when the whole text has passed through fromCodePage. The same bytes
    // can read both ways: C3 A9 is one letter, é, in UTF-8 but the two characters Ã© in
    // Windows-1252.
    if (fromCodePage.AlsoReadsAsUtf8() && !NamesUtf8(*codePage))
        Note(Message("note: the text was read in code page {code_page}; its bytes are UTF-8 as "
                     "well, which reads differently: if a program made it as UTF-8, "
                     "'--code-page UTF-8' reads it so (or CodePage=UTF-8 in tavocrypt.conf)",
                     {{"code_page", *codePage}}));
    return kExitOk;
}

int RunKeyNew(const TOptions& options) {
    const TKeySources sources = KeySourcesOf(options);
    // The first source that is set wins: the command line, then the variable naming a file, then
    // the default. A key held in kKeyVariable has no part in this choice; the file is made all the
    // same, and the note at the end says which is used first.
    const std::filesystem::path path = sources.commandLineKeyFile ? *sources.commandLineKeyFile
                                       : sources.keyFileVariable  ? *sources.keyFileVariable
                                                                  : sources.defaultKeyFile;
    // Folders are made for the default key file alone: a named file's folder must
    // exist, so that a mistyped path makes nothing.
    CreateKeyFile(path, !sources.commandLineKeyFile && !sources.keyFileVariable);
    Say(Message(platform::InUsersDialect(
                    N_("created the key file {path} (mode 0600)\nKeep a copy in a safe "
                       "place: texts encrypted under it cannot be decrypted without it."),
                    N_("created the key file {path} (open to you alone)\nKeep a copy in a "
                       "safe place: texts encrypted under it cannot be decrypted without it.")),
                {{"path", Quoted(path)}}));
    if (sources.hasKeyVariable)
        Note(Message("note: {variable} is set and is used before this file",
                     {{"variable", kKeyVariable}}));
    return kExitOk;
}

int RunKeyCheck(const TOptions& options) {
    const TLoadedKeys keys = LoadKeys(options);
    const TLoadedKey& key = keys.store.current;
    Say(Message("the key from {origin} is usable; its key id is {id}",
                {{"origin", key.origin}, {"id", KeyIdText(key.key)}}));
    if (!keys.store.kept.empty())
        Say(MessagePlural("the store keeps {count} key it replaced, read by its id "
                          "('tavocrypt-cli key list')",
                          "the store keeps {count} keys it replaced, read by their "
                          "ids ('tavocrypt-cli key list')",
                          keys.store.kept.size()));
    const TFormatSetting format = FormatSetting();
    // N_ only marks the strings for translation; Message(effect) below looks them up. The last
    // branch takes every rule other than Legacy and Sealed, so a new TFormatRule needs its own
    // branch here or it is reported as refusing old-format texts.
    const char* effect = format.rule == TFormatRule::Legacy
                             ? N_("new texts are in the old format; both are read")
                         : format.rule == TFormatRule::Sealed
                             ? N_("new texts are sealed; old-format texts are still read")
                             : N_("new texts are sealed; old-format texts are refused");
    const TText name = FormatRuleName(format.rule);
    Say(format.isDefault
            ? Message("the format is {format} (the default): {effect}",
                      {{"format", name}, {"effect", Message(effect)}})
            : Message("the format is {format}, set by {origin}: {effect}",
                      {{"format", name}, {"origin", format.origin}, {"effect", Message(effect)}}));
    // Texts are bytes in the code page of the program that made them.
    const TCodePageSetting codePage = CodePageSetting();
    // Both messages take the same arguments. Initialised this way, the list keeps its array alive
    // to the end of the function; assigning a braced list to it later would not.
    const std::initializer_list<TArgument> codePageArguments = {{"code_page", codePage.name},
                                                                {"origin", codePage.origin}};
    Say(NamesUtf8(codePage.name)
            ? Message("plain texts are in code page {code_page} ({origin})", codePageArguments)
            : Message("plain texts are in code page {code_page} ({origin}), which must be the "
                      "code page of the programs that make and read them; for programs that "
                      "work in UTF-8, as most on Linux do, set CodePage=UTF-8 in tavocrypt.conf",
                      codePageArguments));
    return kExitOk;
}

int RunRecrypt(const TOptions& options) {
    // A syntax given as an option beats the one the file name suggests. Without an input file the
    // text is taken as lines, whatever the option says. This stands before LoadKeys, so no keys
    // are loaded here for a settings file.
    if (options.input &&
        (options.syntax ? *options.syntax : syntax::SyntaxOfFileName(*options.input)) !=
            syntax::TSyntax::Lines)
        return RunRecryptSettingsFile(options);
    const TLoadedKeys keys = LoadKeys(options);
    const TFormatRule rule = RecryptRuleOf(options);
    const std::optional<std::string> codePage = TextCodePage(options);
    // The other two text commands hand prompts to MakeSource; this one has none, so at a terminal
    // it would wait without a word.
    if (StandardInputIsTerminal(options.input))
        throw ECommandLine(TCommandLineError::Usage,
                           Message("recrypt reads cipher texts from a file or a pipe, not from a "
                                   "terminal"));

    // All or nothing in bounded memory: the output waits in a temporary file (beside
    // a file given with -o, else in the temporary folder) until every line has passed.
    TFileSource source(options.input);
    TOutput output(options.output, platform::NewFilePermissions(), TStreamOutput::WholeOrNothing);
    // The stages are declared after the output they write to, so when Pump throws they are
    // destroyed first, while the output still exists.
    TOutputStage sink(output);
    TRecryptLines lines(keys.keys, rule, codePage, sink);
    Pump(source, lines);
    return kExitOk;
}

} // namespace tavo::cli
