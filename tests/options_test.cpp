// SPDX-License-Identifier: MIT
// The command line's one table of options against what is built from it and
// against the bash completion, which is written by hand.
#include "cli/failure.h"
#include "cli/options.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

namespace tavo::cli {
namespace {

std::set<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

// The words the table gives a command: long names, and the short ones.
std::set<std::string> TableOptions(TCommand command) {
    std::set<std::string> words;
    for (const TOptionDeclaration& declared : OptionTable()) {
        if ((declared.commands & static_cast<unsigned>(command)) == 0)
            continue;
        words.insert(std::string("--") + declared.name);
        if (declared.shortName)
            words.insert(std::string("-") + declared.shortName);
    }
    return words;
}

TEST(Options, BashCompletionOffersExactlyTheDeclaredOptions) {
    std::ifstream file(TAVOCRYPT_BASH_COMPLETION);
    ASSERT_TRUE(file) << TAVOCRYPT_BASH_COMPLETION;
    const std::string script{std::istreambuf_iterator<char>(file), {}};
    std::map<std::string, std::set<std::string>> lists;
    // Lines of the form: local NAME_options='WORDS'
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        const auto start = line.find("local "), middle = line.find("_options='");
        if (start == std::string::npos || middle == std::string::npos)
            continue;
        const std::string name = line.substr(start + 6, middle - start - 6);
        const auto valueStart = middle + 10;
        lists[name] = Words(line.substr(valueStart, line.rfind('\'') - valueStart));
    }
    EXPECT_EQ(lists["encrypt"], TableOptions(TCommand::Encrypt));
    EXPECT_EQ(lists["decrypt"], TableOptions(TCommand::Decrypt));
    EXPECT_EQ(lists["recrypt"], TableOptions(TCommand::Recrypt));
    EXPECT_EQ(lists["key"], TableOptions(TCommand::KeyNew));
    EXPECT_EQ(lists["key"], TableOptions(TCommand::KeyCheck));
}

TEST(Options, HelpNamesEveryOptionWithItsValue) {
    const std::string help = HelpText();
    for (const TOptionDeclaration& declared : OptionTable()) {
        std::string head = std::string("--") + declared.name;
        if (declared.valueName)
            head += std::string(" ") + declared.valueName;
        EXPECT_NE(help.find(head), std::string::npos) << head;
    }
}

TParsedCommandLine Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tavocrypt-cli");
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(Options, StandAnywhereAndEndAtTwoDashes) {
    const auto parsed = Parse({"--key-file", "k", "decrypt", "in.enc", "--binary", "-o", "out"});
    EXPECT_EQ(parsed.command, TCommand::Decrypt);
    EXPECT_EQ(parsed.options.keyFile, std::filesystem::path("k"));
    EXPECT_EQ(parsed.options.input, std::filesystem::path("in.enc"));
    EXPECT_EQ(parsed.options.output, std::filesystem::path("out"));
    EXPECT_TRUE(parsed.options.binary);

    const auto ended = Parse({"encrypt", "--", "--binary"});
    EXPECT_EQ(ended.options.input, std::filesystem::path("--binary"));
    EXPECT_FALSE(ended.options.binary);
    EXPECT_FALSE(Parse({"encrypt", "-"}).options.input); // standard input

    EXPECT_EQ(Parse({"key", "new", "--help"}).action, TParsedCommandLine::TAction::Help);
    EXPECT_EQ(Parse({"key", "--help"}).action, TParsedCommandLine::TAction::Help);
    EXPECT_EQ(Parse({"decrypt", "--version"}).action, TParsedCommandLine::TAction::Version);
    try {
        Parse({"key", "check", "--binary"});
        ADD_FAILURE() << "no failure";
    } catch (const ECommandLine& failure) {
        EXPECT_EQ(failure.Kind(), TCommandLineError::Usage);
        EXPECT_STREQ(failure.what(), "the option '--binary' is not for 'key check'\n"
                                     "Try 'tavocrypt-cli --help' for more information.");
    }
}

} // namespace
} // namespace tavo::cli
