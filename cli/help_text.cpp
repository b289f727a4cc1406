// SPDX-License-Identifier: MIT
// The help's texts, around the options the option table declares.
#include "cli/options.h"
#include "i18n/messages.h"
#include "platform/system.h"

#include <string>

namespace tavo::cli {

namespace {

// Builds the whole help as one string: fixed sections around a list of options laid out from
// OptionTable(). The constants hold untranslated texts; HelpText passes each through Translate
// when it is called, and where systems differ it first lets InUsersDialect choose between two
// wordings, the Windows one second. Translate is given nothing but the text, so an edited section
// needs its translation edited too. The sections are joined without separators, so the line breaks
// at their starts and ends make the layout.
constexpr const char* kUsage = N_(R"(Usage:
  tavocrypt-cli encrypt [options] [FILE]     encrypt FILE, or standard input ("-" or none)
  tavocrypt-cli decrypt [options] [FILE]     decrypt FILE, or standard input
  tavocrypt-cli recrypt [options] [FILE]     decrypt cipher texts and encrypt them again: to
                                             move stored texts to the sealed format, or to a
                                             new key; a settings file's values in place
  tavocrypt-cli values [options] FILE        list the cipher-text values of a settings file
  tavocrypt-cli get [options] FILE NAME      print the plain text of the value of NAME
  tavocrypt-cli set [options] FILE NAME      encrypt a text into the entry NAME (added where
                                             it is missing), read as encrypt reads it
)");

// edit's line: the editor's variables as the user's shell names them.
constexpr const char* kEditUsage =
    N_(R"(  tavocrypt-cli edit [options] FILE          edit FILE in $VISUAL or $EDITOR with its
                                             cipher-text values decrypted
)");

// Stands in the middle of the usage list, so it keeps that list's layout: two blanks before the
// command, the description from column 45, and a final line break, because kUsageEnd goes on
// directly with exec.
constexpr const char* kEditUsageOnWindows =
    N_(R"(  tavocrypt-cli edit [options] FILE          edit FILE in %VISUAL% or %EDITOR% (else
                                             Notepad), its cipher-text values decrypted
)");

// Starts without a line break, to continue the usage list, and ends with the heading of the
// options, so the option list must follow it directly. The braces of {tavo2} are plain text here:
// Translate is given no values to fill in, unlike Message.
constexpr const char* kUsageEnd = N_(R"(  tavocrypt-cli exec [options] FILE [--] COMMAND [ARG...]
                                             run COMMAND with the entries of FILE (.env,
                                             .properties, INI) in its environment, decrypted
  tavocrypt-cli key new [--key-file FILE]    create a new random key file; never overwrites
  tavocrypt-cli key check [--key-file FILE]  say whether the key is usable, where it is from,
                                             and its key id
  tavocrypt-cli key rotate                   make a new current key and keep the one it
                                             replaces: texts under either still decrypt
  tavocrypt-cli key list                     the current key and the kept keys: id, when made
  tavocrypt-cli key retire ID [PATH...]      remove the kept key ID, once scan finds no text
                                             under it in the PATHs (files and folders)
  tavocrypt-cli scan [options] PATH...       find every stored cipher text in the files and
                                             folders, by format and key id
  tavocrypt-cli --help | --version

Encrypts a text into one line of Base64 cipher text, and back, under the
configured 16-byte key. Cipher texts are those of the tavocrypt window and of
libtavocrypt, in either format: legacy (the old one, which every reader knows but
which protects little) or sealed (authenticated, "{tavo2}..."). Decrypting reads
both; encrypting writes the chosen one.

Options (anywhere on the line; "--" ends them):
)");

// Text mode: the encodings and line breaks as the system's own programs use them.
constexpr const char* kTextMode = N_(R"(
Text mode (the default): the input is UTF-8; one final line break of it is not
part of the text. encrypt writes the cipher text and a line break; decrypt writes
the text and a line break. White space around a cipher text is ignored. On a
terminal, the text is asked for without echo (one line of up to 4094 bytes).
With --binary every byte is data: an empty or blank file is encrypted too.
)");

// Differs from kTextMode in how input is decoded: byte-order mark, then valid UTF-8, then a code
// page. By that order the bytes 63 61 66 E9 without a mark are read in the code page, since E9
// begins a UTF-8 sequence that never ends. In this raw string a closing parenthesis directly
// followed by a double quote would end the literal.
constexpr const char* kTextModeOnWindows = N_(R"(
Text mode (the default): a text is read as Windows programs write it: in the
encoding its byte-order mark names (UTF-8, or UTF-16 as Notepad's "Unicode"),
else as UTF-8 where it is valid UTF-8, else in the console's code page (through a
pipe, as cmd's echo writes) or the system's ANSI code page (a file); one final
line break of it is not part of the text. encrypt writes the cipher text and CR
LF; decrypt and get write the text and CR LF: on the console as it is, through a
pipe in the console's code page (what for /f reads), into a file in the ANSI code
page; --utf8 writes UTF-8 instead. White space around a cipher text is ignored.
At the console, the text is asked for without echo (one line). With --binary
every byte is data: an empty or blank file is encrypted too.
)");

// One wording for all systems, so HelpText uses it without InUsersDialect. Its promises, such as
// the 4 MiB held back, are plain words that nothing here ties to the code: a change in behaviour
// has to be made here as well.
constexpr const char* kDetails = N_(R"(
recrypt reads one cipher text a line (blank lines are kept) and writes each
again in the chosen format, under the configured key; a line already sealed under
it is kept as it stands. All or nothing, in bounded memory: the output waits in a
temporary file until every line has passed; when a line fails, nothing is written
and the line is named. In text mode an old-format line must decrypt to a text in
the code page, since the old format cannot tell a wrong key from the right one;
--binary moves the bytes unchecked.

Settings files (INI, .properties, .env, JSON, YAML): values, get, set, recrypt,
edit and exec find the cipher-text values inside them and change nothing else, byte
for byte. A sealed value is known by its tag. An old-format value looks like any
Base64 (a plain token can pass for one, and a rewrite would destroy it), so it is
taken only under the names --name gives, and only when it decrypts, as a text,
under the key. A settings file is rewritten in place, atomically, keeping its mode,
owner and group, and only when something changed; a failure changes nothing.

With Format=sealed-only (or --format sealed-only) old-format texts are refused;
--format sealed reads them for one run.

scan finds the stored cipher texts in the files and folders given, whatever their
name, syntax, line ends or encoding (UTF-8, UTF-16 with or without a byte-order
mark, binary files): sealed texts by their tag, old-format texts as Base64 runs
that decrypt, as a text in the code page, under the old-format key. It passes over
version-control folders, and symbolic links to folders inside the folders it
walks; a path it cannot read makes it fail. key retire runs the same scan.

Standard output holds back the first 4 MiB of output, so that a run that fails
before it has that much to write writes nothing; past that, a failure leaves what
was written (the exit status still says it failed). Only a regular file given
with -o is replaced atomically.
)");

// Where the key comes from: the default key file is named as the system names it.
constexpr const char* kKeySources = N_(R"(
The key comes from the first of: --key-file; the environment variable
TAVOCRYPT_TEXTKEY (32 hexadecimal digits); the environment variable
TAVOCRYPT_KEY_FILE; the key file $XDG_CONFIG_HOME/tavocrypt/textkey
(~/.config/tavocrypt/textkey). A key file must be readable by its owner alone.
The default key file is a store: 'key rotate' keeps the keys it replaces in
keys/ beside it, sealed texts are read under the key their id names, and
old-format texts under the old-format key (the first one kept).
No option takes a key or a text: command lines are seen by other users.
)");

// Has to stay a raw string: in an ordinary literal the \t that begins both \tavocrypt and \textkey
// would become a tab. The order of the sources is the same as in kKeySources.
constexpr const char* kKeySourcesOnWindows = N_(R"(
The key comes from the first of: --key-file; the environment variable
TAVOCRYPT_TEXTKEY (32 hexadecimal digits); the environment variable
TAVOCRYPT_KEY_FILE; the key file %APPDATA%\tavocrypt\textkey. A key file must be
open to its owner alone. The default key file is a store: "key rotate" keeps the
keys it replaces in keys\ beside it, sealed texts are read under the key their id
names, and old-format texts under the old-format key (the first one kept).
No option takes a key or a text: command lines are seen by other users.
)");

// Statuses 0 to 3 repeat kExitOk to kExitSettings of cli/failure.h as digits, so both places
// change together; 4 has no constant there. Files that cannot be read or written come under 1
// because ExitStatusOf gives kExitFailed for InputOutput.
constexpr const char* kExitStatus = N_(R"(
Exit status:
  0  success
  1  the input could not be encrypted or decrypted, or not read or written
  2  wrong usage
  3  the key or a setting is missing or refused
  4  scan: a text that --fail-on names was found
)");

// The examples, as the user's shell takes them.
constexpr const char* kExamples = N_(R"(
Examples:
  tavocrypt-cli key new
  printf '%s\n' 'db password' | tavocrypt-cli encrypt
  tavocrypt-cli decrypt setting.txt
  tavocrypt-cli encrypt --binary -o backup.tar.enc backup.tar
  tavocrypt-cli decrypt --binary -o backup.tar backup.tar.enc
  tavocrypt-cli values --name Password app.ini
  tavocrypt-cli set app.ini database.Password
  tavocrypt-cli recrypt --name 'db.*' app.properties
  tavocrypt-cli exec app.env -- ./start-server
  tavocrypt-cli scan --verbose --fail-on legacy /etc/myapp
)");

// No blank stands before the first pipe because cmd's echo would make it part of the text to
// encrypt. Double quotes replace the single ones, which cmd does not treat as quotes, and they
// keep the path with a blank in it one argument.
constexpr const char* kExamplesInCmd = N_(R"(
Examples:
  tavocrypt-cli key new
  echo db password| tavocrypt-cli encrypt
  tavocrypt-cli decrypt setting.txt
  tavocrypt-cli encrypt --binary -o backup.zip.enc backup.zip
  tavocrypt-cli decrypt --binary -o backup.zip backup.zip.enc
  tavocrypt-cli values --name Password app.ini
  tavocrypt-cli set app.ini database.Password
  tavocrypt-cli recrypt --name "db.*" app.properties
  tavocrypt-cli exec app.env -- start-server.cmd
  tavocrypt-cli scan --verbose --fail-on legacy "%ProgramData%\My App"
)");

} // namespace

std::string HelpText() {
    using platform::InUsersDialect;
    // Made a std::string first, so that each + after it has a string on its left.
    std::string help = std::string(Translate(kUsage)) +
                       Translate(InUsersDialect(kEditUsage, kEditUsageOnWindows)) +
                       Translate(kUsageEnd);
    for (const TOptionDeclaration& declared : OptionTable()) {
        // Both forms are six characters wide, so the long names line up whether or not there is a
        // short one.
        std::string head =
            declared.shortName ? std::string("  -") + declared.shortName + ", " : "      ";
        head += std::string("--") + declared.name;
        if (declared.valueName)
            head += std::string(" ") + declared.valueName;
        // The help text starts in column 24, on a line of its own after a long head.
        if (head.size() + 2 > 24)
            head += "\n";
        // A head of up to 22 characters is filled to 24, leaving at least two blanks: "
        // --key-file FILE" has 21 and gets three. One of 23 gets a line break, and its 24
        // characters grow to 48, which puts 24 blanks on the new line. A head without a break is
        // thus never cut by the resize.
        head.resize(head.back() == '\n' ? head.size() + 24 : 24, ' ');
        std::string text = Translate(declared.help);
        // Indents the further lines of an option's help to the same column. The search goes on
        // from the first inserted blank, so each break is handled once. A help text should not end
        // in a line break, which would leave a line of blanks.
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1))
            text.insert(at + 1, 24, ' ');
        help += head + text + "\n";
    }
    // Each of these sections begins with a line break, which gives the empty line before it.
    return help + Translate(InUsersDialect(kTextMode, kTextModeOnWindows)) + Translate(kDetails) +
           Translate(InUsersDialect(kKeySources, kKeySourcesOnWindows)) + Translate(kExitStatus) +
           Translate(InUsersDialect(kExamples, kExamplesInCmd));
}

} // namespace tavo::cli
