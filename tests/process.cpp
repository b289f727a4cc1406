// SPDX-License-Identifier: MIT
#include "process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

// Runs programs as children, on pipes or on a pseudo-terminal, and collects what they write and
// how they end. Each starter builds a TPreparedExec first and then forks, which leaves the child
// only system calls to make before the new program takes over. RunProcess and RunOnTerminal see a
// program through to its end. StartProcess and StartOnTerminal return while it runs, and the
// caller must pass the result on to WaitForProcess or FinishOnTerminal, which close the descriptor
// and collect the child.
extern char** environ;

namespace tavo::test {

namespace {

// Goes through a map so that a change replaces the inherited variable instead of adding a second
// entry of the same name.
std::vector<std::string>
MakeEnvironment(const std::map<std::string, std::optional<std::string>>& changes) {
    std::map<std::string, std::string> variables;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        // Splits at the first equals sign, so "A=b=c" is the variable A with the value "b=c".
        const auto equals = text.find('=');
        if (equals != std::string::npos)
            variables[text.substr(0, equals)] = text.substr(equals + 1);
    }
    for (const auto& [name, value] : changes) {
        if (value)
            variables[name] = *value;
        else
            variables.erase(name);
    }
    std::vector<std::string> result;
    for (const auto& [name, value] : variables)
        result.push_back(name + "=" + value);
    return result;
}

// The pointers lead into the strings themselves, so the vector must outlive them and stay
// unchanged. The null pointer at the end is how exec finds the end of the list.
std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> pointers;
    for (auto& text : strings)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

// TAVOCRYPT_TEST_WRAPPER (for instance "valgrind -q --error-exitcode=99") runs
// every program under another.
std::vector<std::string> WrapperWords() {
    std::vector<std::string> words;
    const char* wrapper = std::getenv("TAVOCRYPT_TEST_WRAPPER");
    // Words are split at blanks only; quotes have no meaning. An unset variable gives no words,
    // and the program runs directly.
    std::istringstream stream(wrapper ? wrapper : "");
    for (std::string word; stream >> word;)
        words.push_back(word);
    return words;
}

// A program's words and environment, made before fork: the child of a process with
// threads (a test's reader of a FIFO, say) may not allocate, as another thread may
// have held the allocator's lock at the fork.
class TPreparedExec {
  public:
    TPreparedExec(const std::string& program, const std::vector<std::string>& arguments,
                  const std::map<std::string, std::optional<std::string>>& environment)
        : words_(WrapperWords()), environment_(MakeEnvironment(environment)) {
        // With a wrapper, its first word is what gets executed and the program becomes one of its
        // arguments. The pointers are taken last, since adding words can move the strings.
        words_.push_back(program);
        words_.insert(words_.end(), arguments.begin(), arguments.end());
        wordPointers_ = Pointers(words_);
        environmentPointers_ = Pointers(environment_);
    }
    TPreparedExec(const TPreparedExec&) = delete; // the pointers point into the strings
    TPreparedExec& operator=(const TPreparedExec&) = delete;

    // In the child: no allocation from here on.
    [[noreturn]] void Run() const {
        ::execvpe(wordPointers_.front(), wordPointers_.data(), environmentPointers_.data());
        ::_exit(127);
    }

  private:
    std::vector<std::string> words_, environment_;
    std::vector<char*> wordPointers_, environmentPointers_;
};

// Collects the child and folds both ways of ending into one number: an exit status as it is, a
// signal as 128 plus its number, so SIGKILL (9) gives 137.
int Wait(pid_t child, long* peakKilobytes = nullptr) {
    int status = 0;
    rusage usage{};
    // A signal handled by this process can interrupt the wait, which is then taken up again.
    while (::wait4(child, &status, 0, &usage) < 0 && errno == EINTR) {
    }
    if (peakKilobytes)
        *peakKilobytes = usage.ru_maxrss;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

// Feeds the input and reads both outputs in one poll loop, since a program blocked on a full pipe
// would never finish. Exit status 126 also stands for a working folder that could not be entered,
// 127 for a program that could not be executed.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& arguments,
                         const std::string& input,
                         const std::map<std::string, std::optional<std::string>>& environment,
                         const std::string& workingFolder) {
    const TPreparedExec exec(program, arguments, environment);
    int in[2], out[2], err[2];
    // O_CLOEXEC closes the pipes' own descriptors at exec, while the copies dup2 makes on 0, 1 and
    // 2 stay open. Otherwise the program would hold the writing end of its own input and never see
    // it end.
    if (::pipe2(in, O_CLOEXEC) || ::pipe2(out, O_CLOEXEC) || ::pipe2(err, O_CLOEXEC))
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::dup2(err[1], 2);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
            ::_exit(126);
        exec.Run();
    }
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    // Writing to a program that has stopped reading then fails with EPIPE instead of ending this
    // process. The setting holds for the whole process and is not put back.
    std::signal(SIGPIPE, SIG_IGN);
    // A large input must not block this loop while the program waits for its
    // output to be read.
    ::fcntl(in[1], F_SETFL, O_NONBLOCK);

    ProcessResult result;
    std::size_t written = 0;
    int inFd = in[1];
    // Closed at once, so that the program finds the end of its input straight away.
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    }
    bool outOpen = true, errOpen = true;
    char buffer[65536];
    while (outOpen || errOpen) {
        // poll passes over entries with a negative descriptor, so streams that have ended can keep
        // their places in the array.
        pollfd fds[3] = {{outOpen ? out[0] : -1, POLLIN, 0},
                         {errOpen ? err[0] : -1, POLLIN, 0},
                         {inFd, POLLOUT, 0}};
        ::poll(fds, inFd >= 0 ? 3 : 2, -1);
        for (int i = 0; i < 2; ++i) {
            // A hang-up may come without POLLIN; the read then returns 0 and marks the stream as
            // ended.
            if (!(fds[i].revents & (POLLIN | POLLHUP)))
                continue;
            const ssize_t count = ::read(fds[i].fd, buffer, sizeof buffer);
            if (count <= 0) {
                (i == 0 ? outOpen : errOpen) = false;
                fds[i].fd = -1;
            } else {
                (i == 0 ? result.out : result.err).append(buffer, static_cast<std::size_t>(count));
            }
        }
        if (inFd >= 0 && (fds[2].revents & (POLLOUT | POLLERR | POLLHUP))) {
            const ssize_t count = ::write(inFd, input.data() + written, input.size() - written);
            if (count > 0)
                written += static_cast<std::size_t>(count);
            // EAGAIN only means the pipe is full. If a write takes 65536 of 100000 bytes, written
            // stands at 65536 and the next round offers the other 34464. Other errors give up the
            // rest of the input.
            if ((count < 0 && errno != EAGAIN) || written == input.size()) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    // Both outputs can end before all the input is taken. Closing it before the wait keeps a
    // program that still reads from waiting for more.
    if (inFd >= 0)
        ::close(inFd);
    ::close(out[0]);
    ::close(err[0]);
    result.exitStatus = Wait(child, &result.peakKilobytes);
    result.outBytes = result.out; // UTF-8 and LF, as Linux's programs read text
    result.errBytes = result.err;
    return result;
}

ProcessResult
RunOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
              const std::vector<std::pair<std::string, std::string>>& promptsAndAnswers,
              const std::map<std::string, std::optional<std::string>>& environment) {
    const TPreparedExec exec(program, arguments, environment);
    int terminal = -1;
    // The child gets the terminal as its input, output and error output, so result.out holds both
    // outputs mixed and result.err stays empty.
    const pid_t child = ::forkpty(&terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("forkpty failed");
    if (child == 0)
        exec.Run();

    ProcessResult result;
    std::size_t next = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    char buffer[4096];
    for (;;) {
        // Answers go in by list order, at most one in each round; after the last one the loop only
        // reads.
        if (next < promptsAndAnswers.size() &&
            result.out.find(promptsAndAnswers[next].first) != std::string::npos) {
            const std::string line = promptsAndAnswers[next].second + "\n";
            if (::write(terminal, line.data(), line.size()) < 0)
                break;
            result.out.append("<typed>"); // marks where the answer went in
            ++next;
        }
        pollfd fd{terminal, POLLIN, 0};
        // 0 means 100 ms without output; the deadline is looked at only then.
        if (::poll(&fd, 1, 100) == 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                ::kill(child, SIGKILL); // hung at a prompt
                break;
            }
            continue;
        }
        const ssize_t count = ::read(terminal, buffer, sizeof buffer);
        if (count <= 0)
            break; // EIO: the program has ended
        result.out.append(buffer, static_cast<std::size_t>(count));
    }
    ::close(terminal);
    result.exitStatus = Wait(child);
    return result;
}

// The outputs go to /dev/null, so the program cannot block on output that nobody reads.
RunningProcess StartProcess(const std::string& program, const std::vector<std::string>& arguments,
                            const std::map<std::string, std::optional<std::string>>& environment,
                            const std::string& workingFolder) {
    const TPreparedExec exec(program, arguments, environment);
    int in[2];
    if (::pipe2(in, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], 0);
        const int nowhere = ::open("/dev/null", O_WRONLY);
        ::dup2(nowhere, 1);
        ::dup2(nowhere, 2);
        if (!workingFolder.empty() && ::chdir(workingFolder.c_str()) != 0)
            ::_exit(126);
        exec.Run();
    }
    ::close(in[0]);
    // The writing end is now the caller's. While it is open, a program reading its input keeps
    // waiting for more.
    return {child, in[1]};
}

// Closes the input before waiting, as a program that reads to the end would otherwise never exit.
// A negative input counts as closed already.
int WaitForProcess(RunningProcess& process) {
    if (process.input >= 0)
        ::close(process.input);
    process.input = -1;
    return Wait(process.pid);
}

TerminalProcess
StartOnTerminal(const std::string& program, const std::vector<std::string>& arguments,
                const std::map<std::string, std::optional<std::string>>& environment) {
    const TPreparedExec exec(program, arguments, environment);
    TerminalProcess process;
    const pid_t child = ::forkpty(&process.terminal, nullptr, nullptr, nullptr);
    if (child < 0)
        throw std::runtime_error("forkpty failed");
    if (child == 0)
        exec.Run();
    process.pid = child;
    return process;
}

namespace {

// Reads what is there within timeout; false once the program has ended.
bool ReadShown(TerminalProcess& process, int timeoutMilliseconds) {
    pollfd fd{process.terminal, POLLIN, 0};
    // A timeout, or a poll that failed, counts as still running; the callers keep the time
    // themselves.
    if (::poll(&fd, 1, timeoutMilliseconds) <= 0)
        return true;
    char buffer[4096];
    const ssize_t count = ::read(process.terminal, buffer, sizeof buffer);
    if (count <= 0)
        return false;
    process.shown.append(buffer, static_cast<std::size_t>(count));
    return true;
}

} // namespace

// Searches everything shown since the start, so text that has already appeared returns true
// without reading. The end of the program gives false as well as the deadline.
bool WaitForShown(TerminalProcess& process, const std::string& text) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (process.shown.find(text) == std::string::npos) {
        if (std::chrono::steady_clock::now() > deadline || !ReadShown(process, 50))
            return false;
    }
    return true;
}

// Adds no line end: the text must contain "\n" where Enter is meant.
void Type(TerminalProcess& process, const std::string& text) {
    if (::write(process.terminal, text.data(), text.size()) < 0)
        throw std::runtime_error("cannot type on the terminal");
}

// The settings belong to the terminal, not to one end of it, so a change the program makes is seen
// from here.
bool EchoIsOn(const TerminalProcess& process) {
    termios settings{};
    if (::tcgetattr(process.terminal, &settings) != 0)
        throw std::runtime_error("tcgetattr failed");
    return (settings.c_lflag & ECHO) != 0;
}

void SetEcho(const TerminalProcess& process, bool on) {
    termios settings{};
    // Reads the current settings first, so that only the echo flag changes.
    if (::tcgetattr(process.terminal, &settings) != 0)
        throw std::runtime_error("tcgetattr failed");
    if (on)
        settings.c_lflag |= ECHO;
    else
        settings.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    ::tcsetattr(process.terminal, TCSANOW, &settings);
}

bool WaitForEcho(TerminalProcess& process, bool on) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (EchoIsOn(process) != on) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        // Reading also paces the loop, waiting up to 20 ms for output, and keeps the program from
        // blocking on a full terminal.
        ReadShown(process, 20);
    }
    return true;
}

// Keeps reading so that the program can write its last output and end. The deadline is checked
// after each read, so steady output does not extend it; a program killed there gives 137.
int FinishOnTerminal(TerminalProcess& process) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (ReadShown(process, 100))
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(process.pid, SIGKILL); // hung
            break;
        }
    ::close(process.terminal);
    process.terminal = -1;
    return Wait(process.pid);
}

} // namespace tavo::test
