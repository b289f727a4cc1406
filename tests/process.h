// SPDX-License-Identifier: MIT
#pragma once
// Runs a program as a user would: arguments, standard input, environment; collects
// its exit status and both outputs.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace tavo::test {

struct ProcessResult {
    int exitStatus = -1;
    // Both outputs as a program reads text from them, in UTF-8: on Windows from the
    // code page a pipe carries there, CR LF as LF; the bytes themselves beside.
    std::string out;
    std::string err;
    std::string outBytes;
    std::string errBytes;
    long peakKilobytes = 0; // the largest resident size it reached (getrusage)
};

// environment: variables to set (a value) or to remove (std::nullopt), on top of
// this process's environment.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input = {},
                         const std::map<std::string, std::optional<std::string>>& environment = {},
                         const std::string& workingFolder = {});

#ifdef _WIN32
// Runs the program in this process's console with the standard streams given (a
// console's input or screen buffer; nullptr: a pipe, read into the result, the input
// one empty), for what a console shows and takes.
ProcessResult RunInConsole(const std::string& program, const std::vector<std::string>& arguments,
                           const std::map<std::string, std::optional<std::string>>& environment,
                           const std::string& workingFolder, void* input, void* output,
                           void* error);
#endif

// Runs the program on a pseudo-terminal; answers is typed line by line, each after
// the output so far contains its prompt. Returns everything the terminal showed.
ProcessResult
RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::pair<std::string, std::string>>& promptsAndAnswers,
              const std::map<std::string, std::optional<std::string>>& environment);

// A program left running with its standard input on an open pipe (input) and
// its outputs going nowhere, for a test that signals it mid-way.
struct RunningProcess {
    int pid = -1;
    int input = -1;
};
RunningProcess StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::optional<std::string>>& environment,
                            const std::string& workingFolder);
// Closes its input and waits; the exit status, or 128 + the signal that ended it.
int WaitForProcess(RunningProcess& process);

// A program on a pseudo-terminal, driven step by step: what it showed so far, text
// typed to it, the terminal's echo as the program (or a shell) left it.
struct TerminalProcess {
    int pid = -1;
    int terminal = -1;
    std::string shown;
};
TerminalProcess
StartOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::optional<std::string>>& environment);
// Reads what it shows until text is there (true) or 20 seconds have gone.
bool WaitForShown(TerminalProcess& process, const std::string& text);
void Type(TerminalProcess& process, const std::string& text);
bool EchoIsOn(const TerminalProcess& process);
void SetEcho(const TerminalProcess& process, bool on);
// Waits, reading what it shows meanwhile, until the echo is as asked (true) or 5 s.
bool WaitForEcho(TerminalProcess& process, bool on);
// Reads the rest until it ends; the exit status, or 128 + the signal.
int FinishOnTerminal(TerminalProcess& process);

} // namespace tavo::test
