// SPDX-License-Identifier: MIT
// The rest of what the tool asks of Linux: the configuration folder, random bytes,
// signals, the terminal, closed standard streams, iconv.
#include "platform/system.h"

#include "platform/file.h"
#include "platform/linux/wipe.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iconv.h>
#include <langinfo.h>
#include <limits.h>
#include <pthread.h>
#include <pwd.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace tavo::platform {

namespace fs = std::filesystem;

fs::path ConfigurationHome() {
    if (const char* configHome = std::getenv("XDG_CONFIG_HOME"); configHome && *configHome) {
        const fs::path path(configHome);
        if (path.is_absolute())
            return path;
    }
    if (const char* home = std::getenv("HOME"); home && *home)
        return fs::path(home) / ".config";
    if (const passwd* entry = ::getpwuid(::getuid()); entry != nullptr && entry->pw_dir != nullptr)
        return fs::path(entry->pw_dir) / ".config";
    return fs::path("/") / ".config";
}

TDialect UsersDialect() noexcept {
    return TDialect::Posix;
}

std::string ShellQuoted(std::string_view word) {
    return "'" + std::string(word) + "'";
}

std::vector<std::string> ArgumentsInUtf8(int argc, char** argv) {
    return std::vector<std::string>(argv, argv + argc);
}

TTextStream TextStreamOf(int) {
    return {};
}

TTextStream TextFileStream() {
    return {};
}

int WriteToConsole(int, std::string_view) noexcept {
    return ENOTTY; // a terminal here is written in bytes
}

std::ptrdiff_t ReadTypedCharacter(int descriptor, std::span<std::uint8_t, 4> utf8) noexcept {
    for (;;) {
        const ssize_t count = ::read(descriptor, utf8.data(), 1);
        if (count >= 0 || errno != EINTR)
            return count;
    }
}

fs::path MessageCatalogueFolder() {
    return TAVOCRYPT_LOCALEDIR;
}

std::string UsersCharacterSet() {
    return ::nl_langinfo(CODESET);
}

std::string SystemErrorText(int error, bool inEnglish) {
    static const locale_t english = ::newlocale(LC_ALL_MASK, "C", locale_t(nullptr));
    return inEnglish && english != locale_t(nullptr) ? ::strerror_l(error, english)
                                                     : std::strerror(error);
}

void ReadTheUsersLanguage() noexcept {
    // The messages, and the character set the system's own (strerror) come in.
    std::setlocale(LC_MESSAGES, "");
    std::setlocale(LC_CTYPE, "");
}

std::string DefaultCodePage() {
    return "CP936";
}

bool EditorsReadUnmarkedTextInTheCodePage() noexcept {
    return false; // they read UTF-8, as the locale is
}

void PreferLargePages(void* data, std::size_t size) noexcept {
    // Only whole large pages can be given as such; a smaller buffer is not asked for.
    constexpr std::uintptr_t kLargePage = 2 << 20;
    const auto start = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t from = (start + kLargePage - 1) & ~(kLargePage - 1);
    const std::uintptr_t to = (start + size) & ~(kLargePage - 1);
    if (to > from)
        (void)madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

fs::path PrivateRuntimeFolder() {
    if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
        struct stat found {};
        if (::stat(runtime, &found) == 0 && S_ISDIR(found.st_mode) && found.st_uid == ::getuid() &&
            (found.st_mode & 077) == 0)
            return runtime;
    }
    return TemporaryFolder();
}

TThreadSlot::TThreadSlot(void (*destroy)(void*)) noexcept : destroy_(destroy) {
    pthread_key_t key;
    isOpen_ = ::pthread_key_create(&key, destroy) == 0;
    key_ = isOpen_ ? static_cast<std::uintptr_t>(key) : 0;
}

TThreadSlot::~TThreadSlot() {
    if (!isOpen_)
        return;
    // Key destructors run when threads end, never for the thread that ends the
    // process: that one's value goes here.
    if (void* value = Get()) {
        Set(nullptr);
        destroy_(value);
    }
    ::pthread_key_delete(static_cast<pthread_key_t>(key_));
}

void* TThreadSlot::Get() const noexcept {
    return isOpen_ ? ::pthread_getspecific(static_cast<pthread_key_t>(key_)) : nullptr;
}

bool TThreadSlot::Set(void* value) noexcept {
    return isOpen_ && ::pthread_setspecific(static_cast<pthread_key_t>(key_), value) == 0;
}

int FillRandom(std::span<std::uint8_t> bytes) noexcept {
    for (std::size_t filled = 0; filled < bytes.size();) {
        const ssize_t count = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            return errno;
        filled += static_cast<std::size_t>(count);
    }
    return 0;
}

namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler, so plain storage and flags only.
char temporaryFile[PATH_MAX + 1];
volatile sig_atomic_t hasTemporaryFile = 0;
char privateCopy[PATH_MAX + 1];
char privateFolder[PATH_MAX + 1];
char privateLock[PATH_MAX + 1]; // the folder's kPrivateFolderLock
volatile sig_atomic_t hasPrivateCopy = 0;
termios terminalState;
volatile sig_atomic_t hasTerminalState = 0;
// What TEchoOff set, set again on SIGCONT: a shell that took the terminal back
// after Ctrl-Z gives it to the program resumed with its own settings, echo on.
termios hiddenState;
volatile sig_atomic_t hasHiddenState = 0;
struct sigaction continueBefore;

void OnSignal(int signalNumber) {
    if (hasTemporaryFile)
        ::unlink(temporaryFile);
    if (hasPrivateCopy) {
        if (linux_side::WipeAndRemoveNamed(privateCopy) != 0)
            ::unlink(privateCopy);
        ::unlink(privateLock);
        ::rmdir(privateFolder);
    }
    if (hasTerminalState)
        ::tcsetattr(STDIN_FILENO, TCSANOW, &terminalState);
    // End the way the signal would have: the caller sees the usual status.
    ::signal(signalNumber, SIG_DFL);
    ::raise(signalNumber);
}

sigset_t SignalSet() noexcept {
    sigset_t set;
    sigemptyset(&set);
    for (int signalNumber : kSignals)
        sigaddset(&set, signalNumber);
    return set;
}

void SetTerminalToRestore(const termios* saved) noexcept {
    hasTerminalState = 0;
    if (saved == nullptr)
        return;
    terminalState = *saved;
    hasTerminalState = 1;
}

void OnContinue(int) {
    const int saved = errno;
    // Only in the foreground: a background process setting the terminal is stopped.
    if (hasHiddenState && ::tcgetpgrp(STDIN_FILENO) == ::getpgrp())
        ::tcsetattr(STDIN_FILENO, TCSANOW, &hiddenState);
    errno = saved;
}

bool wasClosed[3] = {false, false, false};

} // namespace

void CleanUpOnSignals() {
    for (int signalNumber : kSignals) {
        struct sigaction action {};
        if (::sigaction(signalNumber, nullptr, &action) == 0 && action.sa_handler == SIG_IGN)
            continue;
        action = {};
        action.sa_handler = OnSignal;
        sigemptyset(&action.sa_mask);
        ::sigaction(signalNumber, &action, nullptr);
    }
}

void SetTemporaryFileToRemove(const char* path) noexcept {
    hasTemporaryFile = 0;
    if (path == nullptr || std::strlen(path) > PATH_MAX)
        return;
    std::strcpy(temporaryFile, path);
    hasTemporaryFile = 1;
}

void SetPrivateCopyToWipe(const char* file, const char* folder) noexcept {
    hasPrivateCopy = 0;
    if (file == nullptr || folder == nullptr || std::strlen(file) > PATH_MAX ||
        std::strlen(folder) + 1 + std::strlen(kPrivateFolderLock) > PATH_MAX)
        return;
    std::strcpy(privateCopy, file);
    std::strcpy(privateFolder, folder);
    std::strcpy(privateLock, folder);
    std::strcat(privateLock, "/");
    std::strcat(privateLock, kPrivateFolderLock);
    hasPrivateCopy = 1;
}

static_assert(sizeof(sigset_t) <= sizeof(std::array<unsigned char, 128>));
static_assert(sizeof(termios) <= sizeof(std::array<unsigned char, 64>));

TBlockedSignals::TBlockedSignals() noexcept {
    const sigset_t set = SignalSet();
    ::sigprocmask(SIG_BLOCK, &set, reinterpret_cast<sigset_t*>(saved_.data()));
}

TBlockedSignals::~TBlockedSignals() {
    ::sigprocmask(SIG_SETMASK, reinterpret_cast<const sigset_t*>(saved_.data()), nullptr);
}

TEchoOff::TEchoOff() noexcept {
    // Echo goes off before anything is asked, so that nothing typed after it is
    // echoed; TCSANOW keeps what was typed ahead.
    auto* saved = reinterpret_cast<termios*>(saved_.data());
    isTerminal_ = ::tcgetattr(STDIN_FILENO, saved) == 0;
    if (!isTerminal_)
        return;
    termios hidden = *saved;
    hidden.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    hidden.c_lflag |= ECHONL;
    SetTerminalToRestore(saved);
    ::tcsetattr(STDIN_FILENO, TCSANOW, &hidden);
    hiddenState = hidden;
    hasHiddenState = 1;
    struct sigaction action {};
    action.sa_handler = OnContinue;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART; // the read of the answer goes on
    ::sigaction(SIGCONT, &action, &continueBefore);
}

TEchoOff::~TEchoOff() {
    if (!isTerminal_)
        return;
    ::sigaction(SIGCONT, &continueBefore, nullptr);
    hasHiddenState = 0;
    ::tcsetattr(STDIN_FILENO, TCSANOW, reinterpret_cast<const termios*>(saved_.data()));
    SetTerminalToRestore(nullptr);
}

int IdentityOf(const std::filesystem::path& path, TFileIdentity& identity) noexcept {
    struct stat found {};
    if (::stat(path.c_str(), &found) != 0)
        return errno;
    identity.device = static_cast<std::uint64_t>(found.st_dev);
    identity.inode = static_cast<std::uint64_t>(found.st_ino);
    identity.size = static_cast<std::uint64_t>(found.st_size);
    identity.modifiedAtNanoseconds =
        static_cast<std::int64_t>(found.st_mtim.tv_sec) * 1000000000 + found.st_mtim.tv_nsec;
    return 0;
}

void KeepOutOfCoreDumps() noexcept {
    // The soft limit alone: a program started later (exec, the editor) starts without
    // core files as well, and may allow them again for itself.
    rlimit limit{};
    if (::getrlimit(RLIMIT_CORE, &limit) == 0) {
        limit.rlim_cur = 0;
        ::setrlimit(RLIMIT_CORE, &limit);
    }
    // Also where core_pattern hands cores to a program, which RLIMIT_CORE does not stop.
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void HoldClosedStandardStreams() noexcept {
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (::fcntl(descriptor, F_GETFD) != -1 || errno != EBADF)
            continue;
        wasClosed[descriptor] = true;
        // The lowest free number: this one, since the ones below are open by now.
        const int placeholder = ::open("/dev/null", O_RDWR);
        if (placeholder >= 0 && placeholder != descriptor)
            ::close(placeholder);
    }
}

bool StandardStreamWasClosed(int descriptor) noexcept {
    return descriptor >= 0 && descriptor < 3 && wasClosed[descriptor];
}

TCharsetConverter::TCharsetConverter(const std::string& to, const std::string& from) noexcept
    : handle_(::iconv_open(to.c_str(), from.c_str())) {}

TCharsetConverter::~TCharsetConverter() {
    if (IsOpen())
        ::iconv_close(static_cast<iconv_t>(handle_));
}

bool TCharsetConverter::IsOpen() const noexcept {
    return handle_ != reinterpret_cast<void*>(-1);
}

TCharsetConverter::TResult TCharsetConverter::Convert(std::string_view& input,
                                                      std::span<char>& output) noexcept {
    char* in = const_cast<char*>(input.data()); // iconv does not write to its input
    std::size_t inLeft = input.size();
    char* out = output.data();
    std::size_t outLeft = output.size();
    const std::size_t result =
        input.empty() ? ::iconv(static_cast<iconv_t>(handle_), nullptr, nullptr, &out, &outLeft)
                      : ::iconv(static_cast<iconv_t>(handle_), &in, &inLeft, &out, &outLeft);
    const int error = errno;
    input = input.substr(input.size() - inLeft);
    output = output.subspan(output.size() - outLeft);
    if (result != static_cast<std::size_t>(-1))
        return TResult::Done;
    if (error == E2BIG)
        return TResult::OutputFull;
    return error == EINVAL ? TResult::Incomplete : TResult::Invalid;
}

namespace {

std::vector<char*> ArgumentVector(const std::vector<std::string>& arguments) {
    std::vector<char*> vector;
    for (const std::string& argument : arguments)
        vector.push_back(const_cast<char*>(argument.c_str()));
    vector.push_back(nullptr);
    return vector;
}

bool IsWithheld(std::string_view entry, const std::vector<std::string>& withheld) {
    const std::size_t equals = entry.find('=');
    const std::string_view name = entry.substr(0, equals);
    return std::find(withheld.begin(), withheld.end(), name) != withheld.end();
}

// This environment without the variables withheld, for execve.
std::vector<char*> EnvironmentWithout(const std::vector<std::string>& withheld) {
    std::vector<char*> kept;
    for (char** entry = environ; entry && *entry; ++entry)
        if (!IsWithheld(*entry, withheld))
            kept.push_back(*entry);
    kept.push_back(nullptr);
    return kept;
}

// The first word of a shell command line, its quotes taken off, after any
// assignments (NAME=value) before it.
std::string FirstCommandWord(std::string_view line) {
    std::size_t at = 0;
    for (;;) {
        while (at < line.size() && (line[at] == ' ' || line[at] == '\t' || line[at] == '\n'))
            ++at;
        std::string word;
        bool isAssignment = false, quoted = false;
        while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '\n') {
            const char letter = line[at++];
            if (letter == '\'' || letter == '"') {
                quoted = true;
                while (at < line.size() && line[at] != letter) {
                    if (letter == '"' && line[at] == '\\' && at + 1 < line.size())
                        ++at;
                    word.push_back(line[at++]);
                }
                ++at;
            } else if (letter == '\\' && at < line.size()) {
                quoted = true;
                word.push_back(line[at++]);
            } else {
                if (letter == '=' && !quoted && !word.empty() &&
                    word.find('/') == std::string::npos)
                    isAssignment = true;
                word.push_back(letter);
            }
        }
        if (!isAssignment || at >= line.size())
            return isAssignment ? std::string() : word;
    }
}

// The program's file that the shell would run for a command name, links followed;
// empty where there is none.
fs::path ProgramFile(const std::string& command) {
    if (command.empty())
        return {};
    const auto resolved = [](const std::string& path) -> fs::path {
        if (::access(path.c_str(), X_OK) != 0)
            return {};
        char real[PATH_MAX];
        if (::realpath(path.c_str(), real) == nullptr)
            return {};
        struct stat found {};
        if (::stat(real, &found) != 0 || !S_ISREG(found.st_mode))
            return {};
        return real;
    };
    if (command.find('/') != std::string::npos)
        return resolved(command);
    const char* searched = std::getenv("PATH");
    const std::string_view path = searched ? searched : "/usr/local/bin:/usr/bin:/bin";
    for (std::size_t from = 0; from <= path.size();) {
        std::size_t to = path.find(':', from);
        if (to == std::string_view::npos)
            to = path.size();
        const std::string_view folder = path.substr(from, to - from);
        const std::string candidate =
            (folder.empty() ? std::string(".") : std::string(folder)) + "/" + command;
        if (fs::path found = resolved(candidate); !found.empty())
            return found;
        from = to + 1;
    }
    return {};
}

} // namespace

TChildOutcome RunEditor(const std::string& editor, const fs::path& file,
                        const std::vector<std::string>& withheld) {
    // editor(1), the system's choice, where there is one; else vi.
    const std::string command = !editor.empty()                  ? editor
                                : !ProgramFile("editor").empty() ? "editor"
                                                                 : "vi";
    const std::vector<std::string> switches =
        EditorPrivacySwitches(ProgramFile(FirstCommandWord(command)).filename().string());
    // The editor's command line goes through the shell; the switches and the file's
    // name are arguments of their own, never part of that command line.
    std::vector<std::string> arguments = {"/bin/sh", "-c", command + " \"$@\"", command};
    arguments.insert(arguments.end(), switches.begin(), switches.end());
    arguments.push_back(file.string());
    std::vector<char*> vector = ArgumentVector(arguments);
    std::vector<char*> environment = EnvironmentWithout(withheld);
    sigset_t waited;
    sigemptyset(&waited);
    for (int signalNumber : {SIGCHLD, SIGINT, SIGTERM, SIGHUP, SIGQUIT})
        sigaddset(&waited, signalNumber);
    sigset_t saved;
    ::sigprocmask(SIG_BLOCK, &waited, &saved);
    TChildOutcome outcome;
    const pid_t child = ::fork();
    if (child == 0) {
        ::sigprocmask(SIG_SETMASK, &saved, nullptr);
        ::execve(vector[0], vector.data(), environment.data());
        ::_exit(127);
    }
    if (child < 0) {
        outcome.startError = errno;
        ::sigprocmask(SIG_SETMASK, &saved, nullptr);
        return outcome;
    }
    for (;;) {
        siginfo_t information;
        const int signalNumber = ::sigwaitinfo(&waited, &information);
        if (signalNumber < 0)
            continue; // EINTR
        if (signalNumber == SIGTERM || signalNumber == SIGHUP) {
            outcome.terminatedBy = signalNumber;
            ::kill(child, signalNumber);
            continue;
        }
        if (signalNumber != SIGCHLD)
            continue; // the terminal's interrupt reached the editor as well
        int status = 0;
        const pid_t ended = ::waitpid(child, &status, WNOHANG);
        if (ended != child)
            continue;
        if (WIFEXITED(status))
            outcome.exitStatus = WEXITSTATUS(status);
        else if (WIFSIGNALED(status))
            outcome.killedBy = WTERMSIG(status);
        break;
    }
    ::sigprocmask(SIG_SETMASK, &saved, nullptr);
    return outcome;
}

void EndAsSignalled(int signalNumber) {
    ::signal(signalNumber, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signalNumber);
    ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
    ::raise(signalNumber);
    ::_exit(128 + signalNumber);
}

int ReplaceProcess(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& variables,
                   const std::vector<std::string>& withheld) {
    // Overwritten in place first: where the system keeps the strings that
    // unsetenv drops, none of them holds the key any more.
    for (const std::string& name : withheld) {
        if (char* value = std::getenv(name.c_str()))
            std::memset(value, 0, std::strlen(value));
        ::unsetenv(name.c_str());
    }
    for (const auto& [name, value] : variables)
        if (::setenv(name.c_str(), value.c_str(), 1) != 0)
            return errno;
    std::vector<char*> vector = ArgumentVector(command);
    ::execvp(vector[0], vector.data());
    return errno;
}

} // namespace tavo::platform
