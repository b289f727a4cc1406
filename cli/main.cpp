// SPDX-License-Identifier: MIT
// tavocrypt-cli: encrypt and decrypt texts and files from scripts and terminals.
#include "cli/command_table.h"
#include "cli/failure.h"
#include "cli/options.h"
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

int Run(const TParsedCommandLine& parsed) {
    switch (parsed.action) {
    case TParsedCommandLine::TAction::Help:
        std::fputs(HelpText().c_str(), stdout);
        return kExitOk;
    case TParsedCommandLine::TAction::Version:
        std::printf("tavocrypt-cli %s\n", TAVOCRYPT_VERSION);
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
    platform::HoldClosedStandardStreams();
    platform::CleanUpOnSignals();
    platform::ShowUtf8OnTheConsole();
    const char* verb = nullptr;
    try {
        std::vector<std::string> arguments = platform::ArgumentsInUtf8(argc, argv);
        std::vector<char*> pointers;
        for (std::string& argument : arguments)
            pointers.push_back(argument.data());
        pointers.push_back(nullptr);
        const TParsedCommandLine parsed =
            ParseCommandLine(static_cast<int>(arguments.size()), pointers.data());
        // As failures say it: "cannot decrypt: ...", "cannot list the values: ...".
        verb = DeclarationOf(parsed.command).verb;
        const int status = Run(parsed);
        if (std::fflush(stdout) != 0 || platform::StandardStreamWasClosed(kStandardOutput))
            throw ECommandLine(
                TCommandLineError::InputOutput,
                Message("cannot write standard output: {reason}",
                        {{"reason", platform::StandardStreamWasClosed(kStandardOutput)
                                        ? Message("it is closed")
                                        : SystemError(errno)}}));
        return status;
    } catch (const Exception& failure) {
        std::fprintf(stderr, "tavocrypt-cli: %s\n", FailureMessage(failure, verb).c_str());
        return ExitStatusOf(failure);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "tavocrypt-cli: %s\n", Translate("out of memory"));
    } catch (const std::exception& failure) {
        std::fprintf(
            stderr, "tavocrypt-cli: %s\n",
            Message("internal error: {reason}", {{"reason", failure.what()}}).localized.c_str());
    }
    return kExitFailed;
}
