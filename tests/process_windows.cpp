// SPDX-License-Identifier: MIT
// RunProcess on Windows: CreateProcessW with pipes for the three standard streams.
#include "process.h"

#include "platform/wide.h"
#include "test_support.h"

// Before the headers that take its types.
#include <windows.h>

#include <io.h>
#include <psapi.h>

#include <algorithm>
#include <cwctype>
#include <stdexcept>
#include <thread>

namespace tavo::test {

namespace {

using platform::Utf8ToWide;
using platform::WideToUtf8;

// One argument as CommandLineToArgvW and the C runtime read it back.
std::wstring Quoted(const std::wstring& argument) {
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    std::size_t backslashes = 0;
    for (const wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes before a quote are doubled, and the quote escaped.
        quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(2 * backslashes, L'\\'); // before the closing quote
    return quoted + L"\"";
}

struct TNoCase {
    bool operator()(const std::wstring& a, const std::wstring& b) const {
        return _wcsicmp(a.c_str(), b.c_str()) < 0;
    }
};

// This process's environment with the changes, as CreateProcessW takes it: sorted
// NAME=VALUE strings, names without regard to case, ending in an empty one.
std::wstring EnvironmentBlock(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::wstring, std::wstring, TNoCase> variables;
    if (wchar_t* block = ::GetEnvironmentStringsW()) {
        for (const wchar_t* entry = block; *entry; entry += std::wcslen(entry) + 1) {
            const std::wstring text = entry;
            const auto equals = text.find(L'=', 1); // "=C:=C:\\..." names begin with '='
            if (equals != std::wstring::npos)
                variables[text.substr(0, equals)] = text.substr(equals + 1);
        }
        ::FreeEnvironmentStringsW(block);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[Utf8ToWide(name)] = Utf8ToWide(*value);
        else
            variables.erase(Utf8ToWide(name));
    }
    std::wstring block;
    for (const auto& [name, value] : variables)
        block += name + L"=" + value + L'\0';
    block += L'\0';
    return block;
}

struct TPipe {
    HANDLE read = nullptr;
    HANDLE write = nullptr;
};

// A pipe whose child's end (the given one) is inherited and the other is not.
TPipe MakePipe(bool childReads) {
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    TPipe pipe;
    if (!::CreatePipe(&pipe.read, &pipe.write, &inherited, 0))
        throw std::runtime_error("CreatePipe failed");
    ::SetHandleInformation(childReads ? pipe.write : pipe.read, HANDLE_FLAG_INHERIT, 0);
    return pipe;
}

// Until the program's end closes the pipe (ERROR_BROKEN_PIPE): a write of nothing
// reads as nothing, and the output goes on after it.
void ReadAll(HANDLE from, std::string& into) {
    char buffer[65536];
    DWORD count = 0;
    while (::ReadFile(from, buffer, sizeof buffer, &count, nullptr))
        into.append(buffer, count);
    ::CloseHandle(from);
}

// Starts program with the three standard streams on these handles (inherited);
// false where it cannot be started, GetLastError() saying why.
bool Start(const std::string& program, const std::vector<std::string>& arguments,
           const std::map<std::string, std::optional<std::string>>& environment,
           const std::string& workingFolder, HANDLE input, HANDLE output, HANDLE error,
           PROCESS_INFORMATION& process, DWORD console = CREATE_NO_WINDOW) {
    std::wstring commandLine = Quoted(Utf8ToWide(program));
    for (const std::string& argument : arguments)
        commandLine += L" " + Quoted(Utf8ToWide(argument));
    std::wstring block = EnvironmentBlock(environment);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input;
    startup.hStdOutput = output;
    startup.hStdError = error;
    const std::wstring folder = Utf8ToWide(workingFolder);
    // Wine now and then fails a start with ERROR_INTERNAL_ERROR while its server is
    // busy; the same start a moment later goes through.
    for (int attempt = 0;; ++attempt) {
        if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE,
                             CREATE_UNICODE_ENVIRONMENT | console, block.data(),
                             folder.empty() ? nullptr : folder.c_str(), &startup, &process))
            return true;
        if (::GetLastError() != ERROR_INTERNAL_ERROR || attempt == 4)
            return false;
        ::Sleep(200 * (attempt + 1));
    }
}

// Text from a pipe as a Windows program reads it: in the code page that programs
// of its console write there (the ANSI code page without a console), CR LF as LF.
std::string AsWindowsTextReads(const std::string& bytes) {
    UINT codePage = ::GetConsoleOutputCP();
    if (codePage == 0)
        codePage = ::GetACP();
    std::wstring wide(bytes.size(), L'\0');
    const int length =
        bytes.empty()
            ? 0
            : ::MultiByteToWideChar(codePage, 0, bytes.data(), static_cast<int>(bytes.size()),
                                    wide.data(), static_cast<int>(wide.size()));
    wide.resize(static_cast<std::size_t>(std::max(length, 0)));
    return AsTextReads(WideToUtf8(wide));
}

} // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         const std::string& workingFolder) {
    const TPipe in = MakePipe(true), out = MakePipe(false), err = MakePipe(false);
    PROCESS_INFORMATION process{};
    const bool started = Start(program, arguments, environment, workingFolder, in.read, out.write,
                               err.write, process);
    const DWORD startError = ::GetLastError();
    for (HANDLE childEnd : {in.read, out.write, err.write})
        ::CloseHandle(childEnd);
    ProcessResult result;
    if (!started) {
        for (HANDLE ours : {in.write, out.read, err.read})
            ::CloseHandle(ours);
        result.exitStatus = 127;
        result.err = "cannot start " + program + " (error " + std::to_string(startError) + ")";
        return result;
    }

    // Input and both outputs at once: a large input must not block while the
    // program waits for its output to be read.
    std::thread writer([&] {
        std::size_t written = 0;
        while (written < input.size()) {
            DWORD count = 0;
            const DWORD piece =
                static_cast<DWORD>(std::min<std::size_t>(input.size() - written, 1 << 20));
            if (!::WriteFile(in.write, input.data() + written, piece, &count, nullptr))
                break; // the program stopped reading
            written += count;
        }
        ::CloseHandle(in.write);
    });
    std::thread errors([&] { ReadAll(err.read, result.errBytes); });
    ReadAll(out.read, result.outBytes);
    errors.join();
    writer.join();
    result.out = AsWindowsTextReads(result.outBytes);
    result.err = AsWindowsTextReads(result.errBytes);

    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    result.exitStatus = static_cast<int>(status);
    PROCESS_MEMORY_COUNTERS memory{};
    if (::K32GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        result.peakKilobytes = static_cast<long>(memory.PeakWorkingSetSize / 1024);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

ProcessResult RunInConsole(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& workingFolder, void* input, void* output,
                           void* error) {
    const TPipe in = MakePipe(true), out = MakePipe(false), err = MakePipe(false);
    PROCESS_INFORMATION process{};
    const bool started =
        Start(program, arguments, environment, workingFolder, input ? input : in.read,
              output ? output : out.write, error ? error : err.write, process, 0);
    for (HANDLE end : {in.read, out.write, err.write, in.write})
        ::CloseHandle(end);
    ProcessResult result;
    if (!started) {
        ::CloseHandle(out.read);
        ::CloseHandle(err.read);
        result.exitStatus = 127;
        return result;
    }
    std::thread errors([&] { ReadAll(err.read, result.errBytes); });
    ReadAll(out.read, result.outBytes);
    errors.join();
    ::WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(process.hProcess, &status);
    result.exitStatus = static_cast<int>(status);
    result.out = AsWindowsTextReads(result.outBytes);
    result.err = AsWindowsTextReads(result.errBytes);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return result;
}

// Windows has no pseudo-terminal a test can type into; the tests that need one are
// Linux's.
ProcessResult RunOnTerminal(const std::string&, const std::vector<std::string>&,
                            const std::vector<std::pair<std::string, std::string>>&,
                            const std::map<std::string, std::optional<std::string>>&) {
    throw std::logic_error("RunOnTerminal: no terminal to run on under Windows");
}

namespace {
// The started processes' handles by process id, until they are waited for.
std::map<int, HANDLE>& Started() {
    static std::map<int, HANDLE> started;
    return started;
}
} // namespace

RunningProcess StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::optional<std::string>>& environment,
                            const std::string& workingFolder) {
    const TPipe in = MakePipe(true);
    SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
    const HANDLE nowhere = ::CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                         &inherited, OPEN_EXISTING, 0, nullptr);
    PROCESS_INFORMATION process{};
    const bool started =
        Start(program, arguments, environment, workingFolder, in.read, nowhere, nowhere, process);
    ::CloseHandle(in.read);
    ::CloseHandle(nowhere);
    if (!started) {
        ::CloseHandle(in.write);
        throw std::runtime_error("cannot start " + program);
    }
    ::CloseHandle(process.hThread);
    const int id = static_cast<int>(process.dwProcessId);
    Started()[id] = process.hProcess;
    return {id, ::_open_osfhandle(reinterpret_cast<intptr_t>(in.write), 0)};
}

int WaitForProcess(RunningProcess& process) {
    if (process.input >= 0)
        ::_close(process.input);
    process.input = -1;
    const auto found = Started().find(process.pid);
    if (found == Started().end())
        return -1;
    ::WaitForSingleObject(found->second, INFINITE);
    DWORD status = 0;
    ::GetExitCodeProcess(found->second, &status);
    ::CloseHandle(found->second);
    Started().erase(found);
    return static_cast<int>(status);
}

} // namespace tavo::test
