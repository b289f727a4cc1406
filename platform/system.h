// SPDX-License-Identifier: MIT
#pragma once
// The rest of what the tool asks of the operating system, behind the same seam as
// file.h: the configuration folder, random bytes, signals, the terminal, standard
// streams closed by the caller, and conversion between character sets.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavo::platform {

// The user's folder of configuration: $XDG_CONFIG_HOME where it is absolute, else
// ~/.config.
std::filesystem::path ConfigurationHome();

// How the system speaks to its users where the two systems differ: in the shell's
// words (sh: $VARIABLE, '...' quoting; cmd: %VARIABLE%, "..." quoting), of files'
// access (modes; access lists) and of the paths it names. The texts that show a
// command line, a variable or a file's access are written once for each.
enum class TDialect { Posix, Windows };
TDialect UsersDialect() noexcept;
// The one of two texts that is written in the user's dialect.
inline const char* InUsersDialect(const char* posix, const char* windows) noexcept {
    return UsersDialect() == TDialect::Windows ? windows : posix;
}
// A word as the user's shell takes it whole, for the messages that name a path:
// 'WORD' (as it has always been shown) or "WORD" (Windows names hold no '"').
std::string ShellQuoted(std::string_view word);

// The code page texts are in where no setting names one (an iconv name): on Windows
// the system's ANSI code page, as its programs convert; elsewhere CP936, the code
// page of the Simplified-Chinese systems the stored texts were made on.
std::string DefaultCodePage();

// Where the message catalogues are installed: the package's locale folder, or on
// Windows the folder "locale" beside the program or DLL that holds this code.
std::filesystem::path MessageCatalogueFolder();

// Makes gettext look for domain's message catalogues in folder, whatever its name
// holds (on Windows not only what the ANSI code page can name).
void BindMessageCatalogue(const char* domain, const std::filesystem::path& folder);

// The character set of texts for the calling program's user (an iconv name): the
// locale's (LC_CTYPE) on Linux, the ANSI code page on Windows.
std::string UsersCharacterSet();

// The system's words for an errno value: in English, or in the user's language
// where the system has them.
std::string SystemErrorText(int error, bool inEnglish);

// Makes the process's messages follow the user's language (LANGUAGE, LC_ALL,
// LC_MESSAGES, LANG): the locale's messages category on Linux; Windows' catalogue
// lookup reads them, and the user's own language, by itself.
void ReadTheUsersLanguage() noexcept;

// Whether the user's editors read a file without a byte-order mark in the ANSI code
// page (Windows' do), so that a UTF-8 file for them to edit carries the mark.
bool EditorsReadUnmarkedTextInTheCodePage() noexcept;

// Asks for the memory of a large buffer, not yet touched, in large pages where the
// system gives them on request (Linux's transparent huge pages): a 10 MB settings
// file then costs a few page faults, not thousands. Only a hint; nothing on
// Windows.
void PreferLargePages(void* data, std::size_t size) noexcept;

// A folder of the user's own for private files that last a session: $XDG_RUNTIME_DIR
// where it is one (owned by the user, closed to others), else the temporary folder.
std::filesystem::path PrivateRuntimeFolder();

// A pointer of each thread's own, handed to destroy when that thread ends, and, for
// the thread that ends the process, when the slot itself goes. (No thread_local
// object with a destructor: one C++ runtime for Windows runs such destructors on
// the wrong thread's object.)
class TThreadSlot {
  public:
    explicit TThreadSlot(void (*destroy)(void*)) noexcept;
    ~TThreadSlot();
    TThreadSlot(const TThreadSlot&) = delete;
    TThreadSlot& operator=(const TThreadSlot&) = delete;
    void* Get() const noexcept;
    // false where the system has no room for it.
    bool Set(void* value) noexcept;

  private:
    void (*destroy_)(void*);
    std::uintptr_t key_ = 0;
    bool isOpen_ = false;
};

// Fills bytes from the system's random source; 0 or the errno.
int FillRandom(std::span<std::uint8_t> bytes) noexcept;

// What a signal that ends the program (interrupt, terminate, hang-up, quit) must not
// leave behind: the temporary file named here, and a terminal with echo off
// (TEchoOff). Signals that were ignored (nohup) stay ignored.
void CleanUpOnSignals();
// The file to remove on such a signal, or nullptr for none. Call with the signals
// blocked (TBlockedSignals) from before the file is made until it is named.
void SetTemporaryFileToRemove(const char* path) noexcept;

// A private copy that such a signal must wipe and remove, with the folder it is
// alone in; nullptr for none.
void SetPrivateCopyToWipe(const char* file, const char* folder) noexcept;

// Holds the signals above back for its lifetime.
class TBlockedSignals {
  public:
    TBlockedSignals() noexcept;
    ~TBlockedSignals();
    TBlockedSignals(const TBlockedSignals&) = delete;
    TBlockedSignals& operator=(const TBlockedSignals&) = delete;

  private:
    alignas(8) std::array<unsigned char, 128> saved_; // the signal mask before
};

// Echo off on standard input while it lives, where that is a terminal, also again
// when the program is resumed after a stop (Ctrl-Z, then fg); echo comes back
// afterwards, also when a signal ends the program meanwhile.
class TEchoOff {
  public:
    TEchoOff() noexcept;
    ~TEchoOff();
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

  private:
    alignas(8) std::array<unsigned char, 64> saved_; // the terminal's settings before
    bool isTerminal_ = false;
};

// The program's arguments in UTF-8: argv as it is on Linux; on Windows the
// command line in UTF-16 (argv holds the ANSI code page's lossy copy).
std::vector<std::string> ArgumentsInUtf8(int argc, char** argv);

// Text as the system's own programs write and read it on a standard stream or in a
// file. On Linux: UTF-8 as it is, lines ending in LF, a terminal written in bytes.
// On Windows: a console in UTF-16 (WriteConsoleW, ReadConsoleW), which shows every
// character whatever its code page; a pipe in the console's code page where the
// program has a console (what cmd's echo writes and its for /f, PowerShell and
// Windows' own programs read), else in the ANSI code page, as a file (what Notepad
// writes as "ANSI"); a byte-order mark at the start of a text says its encoding;
// lines end in CR LF.
struct TTextStream {
    bool isConsole = false;
    std::string codePage = "UTF-8"; // of the bytes (an iconv name), where not a console
    bool readsMarks = false;        // a UTF-8 or UTF-16 byte-order mark says the encoding
    const char* lineBreak = "\n";
    // Bytes in UTF-8 as they are: nothing to convert either way.
    bool IsUtf8AsItIs() const noexcept { return !isConsole && !readsMarks && codePage == "UTF-8"; }
};
// A standard stream (kStandardInput, ...), as it is now.
TTextStream TextStreamOf(int descriptor);
// A file named on the command line.
TTextStream TextFileStream();

// Writes UTF-8 text whole to a console (TextStreamOf(descriptor).isConsole); 0 or
// the errno.
int WriteToConsole(int descriptor, std::string_view utf8) noexcept;

// One character typed at a terminal or console, in UTF-8 (one to four bytes): the
// number of bytes, 0 at the end of the input, -1 on an error (errno).
std::ptrdiff_t ReadTypedCharacter(int descriptor, std::span<std::uint8_t, 4> utf8) noexcept;

// Which file a name leads to (a symbolic link followed) and when it last changed,
// in one cheap look: whether a file was put in its place or written over since.
struct TFileIdentity {
    std::uint64_t device = 0, inode = 0; // on Windows the volume's serial and the file index
    std::uint64_t size = 0;
    std::int64_t modifiedAtNanoseconds = 0; // to 100 ns on Windows
    bool operator==(const TFileIdentity&) const = default;
};
// 0 or the errno (ENOENT where nothing is there).
int IdentityOf(const std::filesystem::path& path, TFileIdentity& identity) noexcept;

// What the programs that hold secrets (the command line, the window) do first: a
// crash or a quit signal leaves no copy of their memory, with typed secrets and
// keys in it. On Linux the process is no longer dumpable (no core file; others of
// the same user cannot attach to it or read its memory); everywhere its core file
// limit is 0, which the programs it starts inherit (and may raise again for
// themselves). A library never calls it: its host decides.
void KeepOutOfCoreDumps() noexcept;

// Standard input, output and error when the caller closed them (as "<&-" does):
// each closed one is held by the null device, so that no file the program opens
// takes its number, and reading or writing it fails.
void HoldClosedStandardStreams() noexcept;
bool StandardStreamWasClosed(int descriptor) noexcept;

// One direction of conversion between two character sets, by their iconv names.
class TCharsetConverter {
  public:
    // IsOpen() is false where the system knows neither name.
    TCharsetConverter(const std::string& to, const std::string& from) noexcept;
    ~TCharsetConverter();
    TCharsetConverter(const TCharsetConverter&) = delete;
    TCharsetConverter& operator=(const TCharsetConverter&) = delete;
    bool IsOpen() const noexcept;

    enum class TResult {
        Done,       // all of input converted
        OutputFull, // more room is needed
        Invalid,    // input starts with a sequence the source cannot hold
        Incomplete, // input ends inside a sequence
    };
    // Converts from input into output, moving both on; with an empty input, writes
    // what ends the output's shift state.
    TResult Convert(std::string_view& input, std::span<char>& output) noexcept;

  private:
    void* handle_;
};

// The lock file in a private folder of the tool's own (an edit's copy): held
// (LockExclusively) while the process that made the folder lives, so that a later
// run can tell a folder whose process has gone.
inline constexpr const char* kPrivateFolderLock = ".tavocrypt-lock";
// Wipes and removes (WipeAndRemoveFolder) the folders in folder named prefix and six
// letters or digits, this user's own and not links, whose process has gone: its lock
// is free (and was taken more than two seconds ago), or, with no lock file (a
// process ended before it took one), the folder has not changed for a minute.
void RemoveAbandonedPrivateFolders(const std::filesystem::path& folder,
                                   std::string_view prefix) noexcept;

// The switches that keep an editor's own files (history, swap, backups, auto-saves)
// free of the file it opens, for the editors people use, known by the base name of
// the program's file (a link followed; on Windows without ".exe", any case). Others
// get none.
inline std::vector<std::string> EditorPrivacySwitches(std::string_view program) {
    const auto isOrStarts = [&](std::string_view name) {
        return program == name || (program.starts_with(name) && program.size() > name.size() &&
                                   (program[name.size()] == '.' || program[name.size()] == '-'));
    };
    // vim, its other names and Debian's builds (vim.basic, vim.tiny, vim.gtk3), neovim:
    // no viminfo or shada (registers, search and command history, marks), no swap
    // file, no undo file or backup. A file named vi itself may be another vi (nvi,
    // busybox's), which takes none of these.
    for (std::string_view vim : {"vim", "gvim", "rvim", "vimdiff", "nvim"})
        if (isOrStarts(vim))
            return {"-i", "NONE", "-n", "-c", "set noundofile nobackup nowritebackup"};
    // nano keeps its search and position history only where a nanorc asks for it,
    // and no switch takes that back: no nanorc then.
    if (isOrStarts("nano") || program == "rnano")
        return {"--ignorercfiles"};
    // The user's init file is read; then no backup, auto-save, lock file, saved
    // minibuffer history (searches, replacements) or saved desktop (registers) for
    // this session. emacsclient opens the file in a running Emacs, whose settings
    // are its own: it gets nothing.
    if (isOrStarts("emacs") || program == "runemacs")
        return {"--eval",
                "(progn (setq make-backup-files nil auto-save-default nil create-lockfiles nil)"
                " (when (fboundp (quote savehist-mode)) (savehist-mode -1))"
                " (when (fboundp (quote desktop-save-mode)) (desktop-save-mode -1)))"};
    return {};
}

// How a program run by RunEditor ended.
struct TChildOutcome {
    int startError = 0;   // the errno where it could not be started
    int exitStatus = -1;  // its exit status, or -1
    int killedBy = 0;     // the signal that ended it, or 0
    int terminatedBy = 0; // a terminate or hang-up signal that came meanwhile, or 0
};
// Runs the user's editor command ($VISUAL, $EDITOR: a command line of its own, as
// shells and git run it) on file and waits for it. Meanwhile an interrupt or quit
// from the terminal is the editor's to handle; a terminate or hang-up signal is
// handed on to it and reported once it has ended, so that the caller can clean up
// and then end as the signal would (EndAsSignalled).
// An empty editor: editor(1), the system's choice, where there is one, else vi.
// The editor gets EditorPrivacySwitches (for the program that the command's first
// word finds on PATH, links followed) after the command's own words, as arguments
// of their own, and the environment without the variables named in withheld.
TChildOutcome RunEditor(const std::string& editor, const std::filesystem::path& file,
                        const std::vector<std::string>& withheld);
[[noreturn]] void EndAsSignalled(int signalNumber);

// Runs command in this process's place (found on PATH), with those named in withheld
// taken out of the environment it inherits (their values overwritten first where the
// system lets them be) and these variables added; returns the errno only where it
// cannot be run.
int ReplaceProcess(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& variables,
                   const std::vector<std::string>& withheld);

} // namespace tavo::platform
