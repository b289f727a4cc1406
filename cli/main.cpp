// SPDX-License-Identifier: MIT
// tavocrypt-cli: encrypt and decrypt texts and files from scripts and terminals.
#include "cli/command_table.h"
#include "cli/failure.h"
#include "cli/options.h"
#include "cli/text_streams.h"
#include "i18n/messages.h"
#include "platform/file.h"
#include "platform/system.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

using namespace tavo;
using namespace tavo::cli;

// Takes the program from its arguments to an exit status: main prepares the process, parses the
// arguments, has the command table's function run, and flushes standard output. Help and version
// are answered without running a command. Failures arrive as exceptions, which main turns into a
// message on standard error and a failing status.
int Run(const TParsedCommandLine& parsed) {
    switch (parsed.action) {
    case TParsedCommandLine::TAction::Help:
        Print(stdout, HelpText());
        return kExitOk;
    case TParsedCommandLine::TAction::Version:
        Print(stdout, std::string("tavocrypt-cli ") + TAVOCRYPT_VERSION + "\n");
        return kExitOk;
    case TParsedCommandLine::TAction::Run:
        break;
    }
    return DeclarationOf(parsed.command).run(parsed.options);
}

} // namespace

int main(int argc, char** argv) {
    platform::KeepOutOfCoreDumps();
    UseTheUsersLanguage();
    // Comes before any file is opened: a new file could otherwise take a closed standard stream's
    // descriptor and receive its output.
    platform::HoldClosedStandardStreams();
    platform::CleanUpOnSignals();
    const char* verb = nullptr;
    try {
        std::vector<std::string> arguments = platform::ArgumentsInUtf8(argc, argv);
        // These point into the strings of arguments, which must stay unchanged while they are
        // used. The closing null is not counted in the size passed on.
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        const TParsedCommandLine parsed =
            ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
        // As failures say it: "cannot decrypt: ...", "cannot list the values: ...".
        verb = DeclarationOf(parsed.command).verb;
        const int status = Run(parsed);
        // Buffered output may fail only when flushed; without this check a full disk could end in
        // a success status.
        if (std::fflush(stdout) != 0 || platform::StandardStreamWasClosed(kStandardOutput))
            throw ECommandLine(
                TCommandLineError::InputOutput,
                Message("cannot write standard output: {reason}",
                        {{"reason", platform::StandardStreamWasClosed(kStandardOutput)
                                        ? Message("it is closed")
                                        : SystemError(errno)}}));
        return status;
    } catch (const Exception& failure) {
        Print(stderr, "tavocrypt-cli: " + FailureMessage(failure, verb) + "\n");
        return ExitStatusOf(failure);
    } catch (const std::bad_alloc&) {
        // Joining the translated text allocates too and may fail again; the fixed text below needs
        // no new string.
        try {
            Print(stderr, std::string("tavocrypt-cli: ") + Translate("out of memory") + "\n");
        } catch (const std::bad_alloc&) {
            std::fputs("tavocrypt-cli: out of memory\n", stderr);
        }
    } catch (const std::exception& failure) {
        Print(stderr,
              "tavocrypt-cli: " +
                  Message("internal error: {reason}", {{"reason", failure.what()}}).localized +
                  "\n");
    }
    return kExitFailed;
}
