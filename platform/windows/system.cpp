// SPDX-License-Identifier: MIT
// The rest of what the tool asks of Windows: the configuration folder (%APPDATA%),
// random bytes, the console's control events in place of signals, the console's
// echo, closed standard streams, code pages, and programs started for the tool.
#include "platform/system.h"

#include "platform/file.h"
#include "platform/windows/wide.h"
#include "platform/windows/wipe.h"

#include <bcrypt.h>
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <new>
#include <utility>

namespace tavo::platform {

namespace fs = std::filesystem;
using windows::LastErrno;

std::vector<std::string> ArgumentsInUtf8(int argc, char** argv) {
    int count = 0;
    wchar_t** arguments = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!arguments)
        return std::vector<std::string>(argv, argv + argc);
    std::vector<std::string> utf8;
    for (int at = 0; at < count; ++at)
        utf8.push_back(windows::WideToUtf8(arguments[at]));
    ::LocalFree(arguments);
    return utf8;
}

std::string DefaultCodePage() {
    // CP_UTF8 where the system's ANSI code page is UTF-8 (a Windows 10 option).
    const UINT codePage = ::GetACP();
    return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

TDialect UsersDialect() noexcept {
    return TDialect::Windows;
}

std::string ShellQuoted(std::string_view word) {
    return "\"" + std::string(word) + "\"";
}

fs::path MessageCatalogueFolder() {
    // The module this function is in: tavocrypt.dll for the DLL's callers, the
    // program itself otherwise.
    HMODULE module = nullptr;
    std::wstring name(MAX_PATH, L'\0');
    if (::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS |
                                 GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                             reinterpret_cast<LPCWSTR>(&MessageCatalogueFolder), &module)) {
        for (;;) {
            const DWORD length =
                ::GetModuleFileNameW(module, name.data(), static_cast<DWORD>(name.size()));
            if (length == 0)
                break;
            if (length < name.size()) {
                name.resize(length);
                return fs::path(name).parent_path() / L"locale";
            }
            name.resize(name.size() * 2);
        }
    }
    return L"locale";
}

std::string UsersCharacterSet() {
    return DefaultCodePage();
}

// The C runtime's words are English; in another language they are the system's
// message for the error, in the language of the tool's own messages.
std::string SystemErrorText(int error, bool inEnglish) {
    const std::string english = std::strerror(error);
    const DWORD code = windows::ErrorCodeOf(error);
    if (inEnglish || code == ERROR_SUCCESS)
        return english;
    const std::wstring language = windows::CatalogueLanguage();
    const LCID locale = language.empty() ? 0 : ::LocaleNameToLCID(language.c_str(), 0);
    if (locale == 0)
        return english;
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, LANGIDFROMLCID(locale), reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring words(text != nullptr ? text : L"", length);
    ::LocalFree(text);
    // A sentence of its own in the system's words; a part of one in the tool's.
    while (!words.empty() &&
           std::wstring_view(L"\r\n .\u3002").find(words.back()) != std::wstring_view::npos)
        words.pop_back();
    return words.empty() ? english : WideToUtf8(words);
}

void ReadTheUsersLanguage() noexcept {}

void PreferLargePages(void*, std::size_t) noexcept {} // large pages need a privilege there

bool EditorsReadUnmarkedTextInTheCodePage() noexcept {
    return true; // Notepad's way, and that of the editors made like it
}

fs::path ConfigurationHome() {
    // %APPDATA%, as the user's programs find it; the known folder where it is unset.
    if (const wchar_t* appData = ::_wgetenv(L"APPDATA"); appData && *appData) {
        const fs::path path(appData);
        if (path.is_absolute())
            return path;
    }
    wchar_t* known = nullptr;
    fs::path path;
    if (::SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &known) == S_OK)
        path = known;
    ::CoTaskMemFree(known);
    return path.empty() ? TemporaryFolder() : path;
}

fs::path PrivateRuntimeFolder() {
    // The user's own temporary folder, which the user's access list closes to others.
    return TemporaryFolder();
}

TThreadSlot::TThreadSlot(void (*destroy)(void*)) noexcept : destroy_(destroy) {
    // A fiber-local slot calls destroy when its thread ends, on that thread's value.
    const DWORD index = ::FlsAlloc(reinterpret_cast<PFLS_CALLBACK_FUNCTION>(destroy));
    isOpen_ = index != FLS_OUT_OF_INDEXES;
    key_ = isOpen_ ? index : 0;
}

TThreadSlot::~TThreadSlot() {
    // FlsFree calls destroy on every value still set.
    if (isOpen_)
        ::FlsFree(static_cast<DWORD>(key_));
}

void* TThreadSlot::Get() const noexcept {
    return isOpen_ ? ::FlsGetValue(static_cast<DWORD>(key_)) : nullptr;
}

bool TThreadSlot::Set(void* value) noexcept {
    return isOpen_ && ::FlsSetValue(static_cast<DWORD>(key_), value);
}

int FillRandom(std::span<std::uint8_t> bytes) noexcept {
    for (std::size_t filled = 0; filled < bytes.size();) {
        const auto count =
            static_cast<ULONG>(std::min<std::size_t>(bytes.size() - filled, 1u << 30));
        if (!BCRYPT_SUCCESS(::BCryptGenRandom(nullptr, bytes.data() + filled, count,
                                              BCRYPT_USE_SYSTEM_PREFERRED_RNG)))
            return EIO;
        filled += count;
    }
    return 0;
}

namespace {

// What a console control event (Ctrl-C, Ctrl-Break, the console closed, logoff,
// shutdown) must not leave behind. The handler runs on a thread of its own, so the
// state is guarded by a lock that TBlockedSignals holds too.
std::recursive_mutex& CleanUpLock() {
    static std::recursive_mutex lock;
    return lock;
}
wchar_t temporaryFile[32768];
bool hasTemporaryFile = false;
wchar_t privateCopy[32768];
wchar_t privateFolder[32768];
wchar_t privateLock[32768]; // the folder's kPrivateFolderLock
bool hasPrivateCopy = false;
DWORD consoleMode = 0;
bool hasConsoleMode = false;
bool StoreWide(const char* utf8, wchar_t (&into)[32768]) noexcept {
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8, -1, into, 32768);
    return length > 0;
}

void CleanUp() noexcept {
    const std::lock_guard guard(CleanUpLock());
    if (hasTemporaryFile)
        ::DeleteFileW(temporaryFile);
    if (hasPrivateCopy) {
        if (windows_side::WipeAndRemoveNamed(privateCopy) != 0)
            ::DeleteFileW(privateCopy);
        ::DeleteFileW(privateLock);
        ::RemoveDirectoryW(privateFolder);
    }
    if (hasConsoleMode)
        ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), consoleMode);
    hasTemporaryFile = hasPrivateCopy = hasConsoleMode = false;
}

BOOL WINAPI OnConsoleEvent(DWORD) {
    CleanUp();
    return FALSE; // the next handler, in the end the system's: the process ends
}

bool wasClosed[3] = {false, false, false};

} // namespace

namespace {

HANDLE StreamHandle(int descriptor) noexcept {
    const intptr_t handle = ::_get_osfhandle(descriptor);
    return handle == -1 ? INVALID_HANDLE_VALUE : reinterpret_cast<HANDLE>(handle);
}

std::string NameOfCodePage(UINT codePage) {
    return codePage == CP_UTF8 ? "UTF-8" : "CP" + std::to_string(codePage);
}

} // namespace

TTextStream TextStreamOf(int descriptor) {
    TTextStream stream = TextFileStream();
    if (IsTerminal(descriptor)) {
        stream.isConsole = true;
        stream.codePage = "UTF-8";
        stream.readsMarks = false;
        return stream;
    }
    // A pipe joins programs of one console, which write in its code page; without a
    // console (0), as a file.
    const HANDLE handle = StreamHandle(descriptor);
    if (handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_PIPE)
        if (const UINT console = descriptor == 0 ? ::GetConsoleCP() : ::GetConsoleOutputCP())
            stream.codePage = NameOfCodePage(console);
    return stream;
}

TTextStream TextFileStream() {
    TTextStream stream;
    stream.codePage = DefaultCodePage();
    stream.readsMarks = true;
    stream.lineBreak = "\r\n";
    return stream;
}

int WriteToConsole(int descriptor, std::string_view utf8) noexcept {
    const HANDLE console = StreamHandle(descriptor);
    std::fflush(descriptor == 2 ? stderr : stdout); // what stdio holds goes first
    std::wstring wide;
    int error = 0;
    try {
        wide = windows::Utf8ToWide(utf8);
        // In pieces a console takes at once, none ending inside a surrogate pair.
        for (std::size_t at = 0; at < wide.size() && error == 0;) {
            std::size_t count = std::min<std::size_t>(wide.size() - at, 8192);
            if (count > 1 && wide[at + count - 1] >= 0xD800 && wide[at + count - 1] < 0xDC00)
                --count;
            DWORD written = 0;
            if (!::WriteConsoleW(console, wide.data() + at, static_cast<DWORD>(count), &written,
                                 nullptr) ||
                written == 0) {
                error = windows::LastErrno();
                if (error == 0)
                    error = EIO;
            }
            at += written;
        }
    } catch (const std::bad_alloc&) {
        error = ENOMEM;
    }
    // A decrypted text goes this way too.
    SecureZeroMemory(wide.data(), wide.size() * sizeof(wchar_t));
    return error;
}

namespace {

// A unit read after half a surrogate pair that was not its other half: the next
// character's (0: none). Only the one thread that asks at the console reads it.
wchar_t pendingTypedUnit = 0;

bool IsHighSurrogate(wchar_t unit) noexcept {
    return unit >= 0xD800 && unit < 0xDC00;
}
bool IsLowSurrogate(wchar_t unit) noexcept {
    return unit >= 0xDC00 && unit < 0xE000;
}

} // namespace

std::ptrdiff_t ReadTypedCharacter(int descriptor, std::span<std::uint8_t, 4> utf8) noexcept {
    if (!IsTerminal(descriptor))
        return ::_read(descriptor, utf8.data(), 1);
    const HANDLE input = StreamHandle(descriptor);
    wchar_t units[2] = {std::exchange(pendingTypedUnit, L'\0'), 0};
    DWORD count = 0;
    if (units[0] == 0) {
        if (!::ReadConsoleW(input, units, 1, &count, nullptr)) {
            windows::LastErrno();
            return -1;
        }
        if (count == 0)
            return 0;
    }
    // A surrogate pair is one character; half of one alone stands for U+FFFD, and a
    // unit read after it that is no other half is the next character.
    int length = 1;
    if (IsHighSurrogate(units[0])) {
        if (::ReadConsoleW(input, units + 1, 1, &count, nullptr) && count == 1 &&
            IsLowSurrogate(units[1])) {
            length = 2;
        } else {
            pendingTypedUnit = count == 1 ? units[1] : L'\0';
            units[0] = 0xFFFD;
        }
    } else if (IsLowSurrogate(units[0])) {
        units[0] = 0xFFFD;
    }
    char bytes[4];
    const int made =
        ::WideCharToMultiByte(CP_UTF8, 0, units, length, bytes, sizeof bytes, nullptr, nullptr);
    const auto kept = static_cast<std::size_t>(std::clamp(made, 0, 4));
    std::memcpy(utf8.data(), bytes, kept);
    SecureZeroMemory(bytes, sizeof bytes);
    SecureZeroMemory(units, sizeof units);
    return static_cast<std::ptrdiff_t>(kept);
}

void CleanUpOnSignals() {
    ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
}

void SetTemporaryFileToRemove(const char* path) noexcept {
    const std::lock_guard guard(CleanUpLock());
    hasTemporaryFile = path != nullptr && StoreWide(path, temporaryFile);
}

void SetPrivateCopyToWipe(const char* file, const char* folder) noexcept {
    const std::lock_guard guard(CleanUpLock());
    hasPrivateCopy =
        file != nullptr && folder != nullptr && StoreWide(file, privateCopy) &&
        StoreWide(folder, privateFolder) &&
        StoreWide((std::string(folder) + "\\" + kPrivateFolderLock).c_str(), privateLock);
}

// The console's handler waits while a file is made and named.
TBlockedSignals::TBlockedSignals() noexcept {
    CleanUpLock().lock();
}

TBlockedSignals::~TBlockedSignals() {
    CleanUpLock().unlock();
}

TEchoOff::TEchoOff() noexcept {
    const HANDLE input = ::GetStdHandle(STD_INPUT_HANDLE);
    DWORD mode = 0;
    isTerminal_ = ::GetConsoleMode(input, &mode);
    if (!isTerminal_)
        return;
    std::memcpy(saved_.data(), &mode, sizeof mode);
    {
        const std::lock_guard guard(CleanUpLock());
        consoleMode = mode;
        hasConsoleMode = true;
    }
    ::SetConsoleMode(input, mode & ~static_cast<DWORD>(ENABLE_ECHO_INPUT));
}

TEchoOff::~TEchoOff() {
    if (!isTerminal_)
        return;
    DWORD mode = 0;
    std::memcpy(&mode, saved_.data(), sizeof mode);
    ::SetConsoleMode(::GetStdHandle(STD_INPUT_HANDLE), mode);
    // The line typed without echo ended without a visible line break.
    const HANDLE output = ::GetStdHandle(STD_ERROR_HANDLE);
    DWORD written = 0;
    ::WriteConsoleW(output, L"\r\n", 2, &written, nullptr);
    const std::lock_guard guard(CleanUpLock());
    hasConsoleMode = false;
}

int IdentityOf(const std::filesystem::path& path, TFileIdentity& identity) noexcept {
    // By name alone: a handle, however shared, would make a rotation's replace of
    // the file fail while it is open. Without the file index the size and the time
    // of the last write (to 100 ns) tell a new file.
    WIN32_FILE_ATTRIBUTE_DATA found{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &found))
        return windows::LastErrno();
    identity = TFileIdentity{};
    identity.size = static_cast<std::uint64_t>(found.nFileSizeHigh) << 32 | found.nFileSizeLow;
    identity.modifiedAtNanoseconds = windows::UnixNanoseconds(found.ftLastWriteTime);
    return 0;
}

// Windows writes a crash dump only where the system's error reporting is set up to
// keep one (LocalDumps, by an administrator); excluding the program there would be
// a lasting change to the user's registry, and the error box is the program's own
// to keep. Nothing to do here.
void KeepOutOfCoreDumps() noexcept {}

void HoldClosedStandardStreams() noexcept {
    for (int descriptor = 0; descriptor < 3; ++descriptor) {
        if (::_get_osfhandle(descriptor) != -1) {
            ::_setmode(descriptor, _O_BINARY);
            continue;
        }
        wasClosed[descriptor] = true;
        const int placeholder = ::_wopen(L"NUL", _O_RDWR | _O_BINARY);
        if (placeholder >= 0 && placeholder != descriptor) {
            ::_dup2(placeholder, descriptor);
            ::_close(placeholder);
        }
    }
}

bool StandardStreamWasClosed(int descriptor) noexcept {
    return descriptor >= 0 && descriptor < 3 && wasClosed[descriptor];
}

// Code pages by their iconv names: UTF-8, UTF-16LE, CP936, GBK, WINDOWS-1252, …
// One character at a time, so that an invalid or unrepresentable one is found where
// it stands; a best fit is never used.
namespace {

constexpr UINT kUtf16LittleEndian = 1200;

UINT CodePageNamed(std::string name) {
    for (char& c : name)
        c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    struct TAlias {
        const char* name;
        UINT codePage;
    };
    static constexpr TAlias kAliases[] = {
        {"UTF-8", CP_UTF8},
        {"UTF8", CP_UTF8},
        {"UTF-16LE", kUtf16LittleEndian},
        {"UTF-16", kUtf16LittleEndian},
        {"UCS-2", kUtf16LittleEndian},
        {"UTF-7", CP_UTF7},
        {"UTF-32", 12000},
        {"UTF-32LE", 12000},
        {"EBCDIC-US", 37},
        {"GBK", 936},
        {"GB2312", 936},
        {"EUC-CN", 936},
        {"GB18030", 54936},
        {"BIG5", 950},
        {"SHIFT_JIS", 932},
        {"SJIS", 932},
        {"EUC-KR", 949},
        {"UHC", 949},
        {"ISO-8859-1", 28591},
        {"LATIN1", 28591},
        {"ISO-8859-15", 28605},
        {"ASCII", 20127},
        {"US-ASCII", 20127},
        {"KOI8-R", 20866},
    };
    for (const TAlias& alias : kAliases)
        if (name == alias.name)
            return alias.codePage;
    for (const char* prefix : {"CP", "WINDOWS-", "IBM", "MS"}) {
        const std::size_t length = std::strlen(prefix);
        if (name.size() > length && name.compare(0, length, prefix) == 0 &&
            name.find_first_not_of("0123456789", length) == std::string::npos &&
            name.size() - length <= 5) {
            const UINT codePage = static_cast<UINT>(std::stoul(name.substr(length)));
            CPINFO information;
            return ::GetCPInfo(codePage, &information) ? codePage : 0;
        }
    }
    return 0;
}

struct TWindowsConverter {
    UINT to;
    UINT from;
};

// The length of the character input starts with in code page from: 0 where input
// ends inside it, -1 where it is no character.
int CharacterLength(UINT from, std::string_view input) noexcept {
    const auto lead = static_cast<unsigned char>(input[0]);
    if (from == CP_UTF8) {
        const int length = lead < 0x80   ? 1
                           : lead < 0xC2 ? -1
                           : lead < 0xE0 ? 2
                           : lead < 0xF0 ? 3
                           : lead < 0xF5 ? 4
                                         : -1;
        if (length < 0)
            return -1;
        return input.size() < static_cast<std::size_t>(length) ? 0 : length;
    }
    if (from == kUtf16LittleEndian) {
        if (input.size() < 2)
            return 0;
        const unsigned unit = lead | (static_cast<unsigned char>(input[1]) << 8);
        if (unit >= 0xDC00 && unit < 0xE000)
            return -1;
        if (unit >= 0xD800 && unit < 0xDC00)
            return input.size() < 4 ? 0 : 4;
        return 2;
    }
    // Other code pages: the shortest prefix of up to four bytes that is a character.
    wchar_t wide[2];
    for (int length = 1; length <= 4; ++length) {
        if (input.size() < static_cast<std::size_t>(length))
            return 0;
        if (::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, input.data(), length, wide, 2) > 0)
            return length;
        if (length == 1 && ::IsDBCSLeadByteEx(from, lead) == 0 && from != 54936)
            return -1;
    }
    return -1;
}

} // namespace

TCharsetConverter::TCharsetConverter(const std::string& to, const std::string& from) noexcept
    : handle_(nullptr) {
    try {
        const UINT toPage = CodePageNamed(to), fromPage = CodePageNamed(from);
        if (toPage != 0 && fromPage != 0)
            handle_ = new TWindowsConverter{toPage, fromPage};
    } catch (...) {
    }
}

TCharsetConverter::~TCharsetConverter() {
    delete static_cast<TWindowsConverter*>(handle_);
}

bool TCharsetConverter::IsOpen() const noexcept {
    return handle_ != nullptr;
}

TCharsetConverter::TResult TCharsetConverter::Convert(std::string_view& input,
                                                      std::span<char>& output) noexcept {
    const auto& [to, from] = *static_cast<const TWindowsConverter*>(handle_);
    while (!input.empty()) {
        const int length = CharacterLength(from, input);
        if (length == 0)
            return TResult::Incomplete;
        if (length < 0)
            return TResult::Invalid;
        wchar_t wide[2];
        int units = 0;
        if (from == kUtf16LittleEndian) {
            units = length / 2;
            for (int unit = 0; unit < units; ++unit)
                wide[unit] =
                    static_cast<wchar_t>(static_cast<unsigned char>(input[2 * unit]) |
                                         (static_cast<unsigned char>(input[2 * unit + 1]) << 8));
        } else {
            units =
                ::MultiByteToWideChar(from, MB_ERR_INVALID_CHARS, input.data(), length, wide, 2);
            if (units <= 0)
                return TResult::Invalid;
        }
        char encoded[8];
        int size = 0;
        if (to == kUtf16LittleEndian) {
            for (int unit = 0; unit < units; ++unit) {
                encoded[size++] = static_cast<char>(wide[unit] & 0xFF);
                encoded[size++] = static_cast<char>(wide[unit] >> 8);
            }
        } else if (to == CP_UTF8) {
            size = ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, units, encoded,
                                         sizeof encoded, nullptr, nullptr);
        } else {
            BOOL usedDefault = FALSE;
            size = ::WideCharToMultiByte(to, WC_NO_BEST_FIT_CHARS, wide, units, encoded,
                                         sizeof encoded, nullptr, &usedDefault);
            if (usedDefault)
                size = 0;
        }
        if (size <= 0)
            return TResult::Invalid; // the target cannot hold this character
        if (output.size() < static_cast<std::size_t>(size))
            return TResult::OutputFull;
        std::memcpy(output.data(), encoded, static_cast<std::size_t>(size));
        output = output.subspan(static_cast<std::size_t>(size));
        input.remove_prefix(static_cast<std::size_t>(length));
    }
    return TResult::Done;
}

namespace {

// One argument as the C runtime's command-line parser reads it back.
std::wstring QuotedArgument(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    for (auto at = argument.begin();; ++at) {
        std::size_t backslashes = 0;
        while (at != argument.end() && *at == L'\\') {
            ++at;
            ++backslashes;
        }
        if (at == argument.end()) {
            quoted.append(backslashes * 2, L'\\');
            break;
        }
        if (*at == L'"')
            quoted.append(backslashes * 2 + 1, L'\\');
        else
            quoted.append(backslashes, L'\\');
        quoted.push_back(*at);
    }
    quoted.push_back(L'"');
    return quoted;
}

// This process's environment block without the variables withheld (names in any
// case, as Windows reads them), for CreateProcessW.
std::wstring EnvironmentWithout(const std::vector<std::string>& withheld) {
    std::vector<std::wstring> names;
    for (const std::string& name : withheld)
        names.push_back(windows::Utf8ToWide(name));
    std::wstring block;
    wchar_t* strings = ::GetEnvironmentStringsW();
    if (strings == nullptr)
        return block;
    for (const wchar_t* entry = strings; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
        const std::wstring_view text(entry);
        // "=C:=C:\\folder": the drives' current folders, whose names start with "=".
        const std::size_t equals = text.find(L'=', 1);
        const std::wstring name(text.substr(0, equals));
        const bool isWithheld =
            std::any_of(names.begin(), names.end(), [&](const std::wstring& one) {
                return ::CompareStringOrdinal(one.c_str(), static_cast<int>(one.size()),
                                              name.c_str(), static_cast<int>(name.size()),
                                              TRUE) == CSTR_EQUAL;
            });
        if (!isWithheld) {
            block.append(text);
            block.push_back(L'\0');
        }
    }
    ::FreeEnvironmentStringsW(strings);
    if (block.empty())
        block.push_back(L'\0');
    block.push_back(L'\0');
    return block;
}

// The program's file that a command line starts (its first word, found on PATH as
// CreateProcessW would), links followed; empty where there is none.
fs::path ProgramFile(const std::wstring& commandLine) {
    std::wstring word;
    std::size_t at = 0;
    while (at < commandLine.size() && (commandLine[at] == L' ' || commandLine[at] == L'\t'))
        ++at;
    if (at < commandLine.size() && commandLine[at] == L'"') {
        const std::size_t end = commandLine.find(L'"', at + 1);
        word = commandLine.substr(at + 1, end == std::wstring::npos ? end : end - at - 1);
    } else {
        const std::size_t end = commandLine.find_first_of(L" \t", at);
        word = commandLine.substr(at, end == std::wstring::npos ? end : end - at);
    }
    if (word.empty())
        return {};
    std::wstring found(32768, L'\0');
    const DWORD length = ::SearchPathW(nullptr, word.c_str(), L".exe",
                                       static_cast<DWORD>(found.size()), found.data(), nullptr);
    if (length == 0 || length >= found.size())
        return {};
    found.resize(length);
    const HANDLE handle =
        ::CreateFileW(found.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return found;
    std::wstring real(32768, L'\0');
    const DWORD finalLength = ::GetFinalPathNameByHandleW(
        handle, real.data(), static_cast<DWORD>(real.size()), FILE_NAME_NORMALIZED);
    ::CloseHandle(handle);
    if (finalLength == 0 || finalLength >= real.size())
        return found;
    real.resize(finalLength);
    return real;
}

// The name EditorPrivacySwitches knows a program by: without ".exe", in lower case.
std::string EditorName(const fs::path& program) {
    std::wstring name = program.filename().wstring();
    if (name.size() > 4 &&
        ::CompareStringOrdinal(name.c_str() + name.size() - 4, 4, L".exe", 4, TRUE) == CSTR_EQUAL)
        name.resize(name.size() - 4);
    for (wchar_t& letter : name)
        if (letter >= L'A' && letter <= L'Z')
            letter = static_cast<wchar_t>(letter - L'A' + L'a');
    return windows::WideToUtf8(name);
}

// Starts a command line and waits for it; 0 or the errno where it cannot start.
// environment: a block for CreateProcessW, or empty for this process's own.
int RunAndWait(std::wstring commandLine, DWORD& exitCode, std::wstring environment = {}) {
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                          environment.empty() ? 0 : CREATE_UNICODE_ENVIRONMENT,
                          environment.empty() ? nullptr : environment.data(), nullptr, &startup,
                          &process))
        return LastErrno();
    ::CloseHandle(process.hThread);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    exitCode = 1;
    ::GetExitCodeProcess(process.hProcess, &exitCode);
    ::CloseHandle(process.hProcess);
    return 0;
}

} // namespace

TChildOutcome RunEditor(const std::string& editor, const fs::path& file,
                        const std::vector<std::string>& withheld) {
    // The editor's command line as the user wrote it, with the switches and the
    // file's name as arguments of their own; Notepad where none is set.
    const std::wstring command = editor.empty() ? L"notepad.exe" : windows::Utf8ToWide(editor);
    std::wstring commandLine = command;
    for (const std::string& word : EditorPrivacySwitches(EditorName(ProgramFile(command))))
        commandLine += L" " + QuotedArgument(windows::Utf8ToWide(word));
    commandLine += L" " + QuotedArgument(file.wstring());
    TChildOutcome outcome;
    DWORD exitCode = 0;
    // Ctrl-C in the console is the editor's meanwhile.
    ::SetConsoleCtrlHandler(nullptr, TRUE);
    outcome.startError = RunAndWait(commandLine, exitCode, EnvironmentWithout(withheld));
    ::SetConsoleCtrlHandler(nullptr, FALSE);
    if (outcome.startError == 0)
        outcome.exitStatus = static_cast<int>(exitCode);
    return outcome;
}

void EndAsSignalled(int signalNumber) {
    ::_exit(128 + signalNumber);
}

int ReplaceProcess(const std::vector<std::string>& command,
                   const std::vector<std::pair<std::string, std::string>>& variables,
                   const std::vector<std::string>& withheld) {
    // Windows has no exec: the command runs as a child with this process's console
    // and handles, and its exit status becomes this process's. What is withheld is
    // overwritten in the C runtime's copy and taken out of both.
    for (const std::string& name : withheld) {
        if (char* value = std::getenv(name.c_str()))
            std::memset(value, 0, std::strlen(value));
        ::_putenv_s(name.c_str(), "");
        ::SetEnvironmentVariableW(windows::Utf8ToWide(name).c_str(), nullptr);
    }
    for (const auto& [name, value] : variables)
        if (!::SetEnvironmentVariableW(windows::Utf8ToWide(name).c_str(),
                                       windows::Utf8ToWide(value).c_str()))
            return LastErrno();
    std::wstring commandLine;
    for (const std::string& argument : command) {
        if (!commandLine.empty())
            commandLine.push_back(L' ');
        commandLine += QuotedArgument(windows::Utf8ToWide(argument));
    }
    DWORD exitCode = 0;
    if (const int error = RunAndWait(commandLine, exitCode); error != 0)
        return error;
    std::fflush(nullptr);
    ::_exit(static_cast<int>(exitCode));
}

} // namespace tavo::platform
