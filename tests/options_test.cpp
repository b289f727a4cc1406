// SPDX-License-Identifier: MIT
// The command line's tables of options and commands against what is built from
// them: the help, the parser, the bash completion's lists.
#include "cli/command_table.h"
#include "cli/completions.h"
#include "cli/failure.h"
#include "cli/options.h"

#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>

namespace tavo::cli {
namespace {

// Compares the tables with what users meet. The completion script is read back into one set of
// words per command and held against sets built from the option table; the help is searched for
// each declared name; the parser is driven through Parse with command lines as main would get
// them. Because sets are compared, neither the order of the words nor a repeated word matters.
std::set<std::string> Words(const std::string& text) {
    std::istringstream stream(text);
    return {std::istream_iterator<std::string>(stream), {}};
}

// The words the table gives a command: long names, and the short ones.
std::set<std::string> TableOptions(TCommand command) {
    std::set<std::string> words;
    for (const TOptionDeclaration& declared : OptionTable()) {
        // commands is a mask with a bit for each command, so one declaration can put its option in
        // several commands' sets.
        if ((declared.commands & CommandBit(command)) == 0)
            continue;
        words.insert(std::string("--") + declared.name);
        if (declared.shortName)
            words.insert(std::string("-") + declared.shortName);
    }
    return words;
}

TEST(Options, BashCompletionOffersExactlyTheDeclaredOptions) {
    const std::string script = BashCompletion();
    std::map<std::string, std::set<std::string>> lists;
    // Lines of the form: local NAME_options='WORDS'
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        // Both marks must be on the line; other lines of the script are passed over.
        const auto start = line.find("local "), middle = line.find("_options='");
        if (start == std::string::npos || middle == std::string::npos)
            continue;
        // "local " has 6 characters and "_options='" has 10. For "local get_options='-o'", start
        // is 0 and middle is 9, so the name is the 3 characters from 6, "get", and the value
        // starts at 19.
        const std::string name = line.substr(start + 6, middle - start - 6);
        const auto valueStart = middle + 10;
        // The last quote on the line is taken as the closing one, so nothing after the list may
        // contain a quote.
        lists[name] = Words(line.substr(valueStart, line.rfind('\'') - valueStart));
    }
    for (const TCommandDeclaration& declared : CommandTable()) {
        if (!declared.summary)
            continue; // hidden: never offered
        // A command of two words has its list under a shell variable name, which cannot hold a
        // space: "key new" is looked up as "key_new".
        std::string name = declared.words;
        std::replace(name.begin(), name.end(), ' ', '_');
        // For a list the script lacks, operator[] gives an empty set, which fails for a command
        // that has options.
        EXPECT_EQ(lists[name], TableOptions(declared.command)) << name;
    }
    // Before key's second word, the options of every key command.
    EXPECT_EQ(lists["key"], TableOptions(TCommand::KeyNew));
    // Both comparisons can hold only while key new and key check take the same options.
    EXPECT_EQ(lists["key"], TableOptions(TCommand::KeyCheck));
}

TEST(Options, HelpListsEveryCommand) {
    const std::string help = HelpText();
    for (const TCommandDeclaration& declared : CommandTable()) {
        if (declared.summary) {
            // The space at the end makes the command match as whole words, not as the start of a
            // longer one.
            EXPECT_NE(help.find(std::string("tavocrypt-cli ") + declared.words + " "),
                      std::string::npos)
                << declared.words;
        }
    }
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

// Takes the words by value because argv needs writable strings that stay in place. The program's
// name goes in before the pointers are taken, as an insertion afterwards could move the strings.
// As in main, argv ends in a null pointer that the count leaves out.
TParsedCommandLine Parse(std::vector<std::string> words) {
    words.insert(words.begin(), "tavocrypt-cli");
    std::vector<char*> argv;
    for (auto& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    return ParseCommandLine(static_cast<int>(argv.size() - 1), argv.data());
}

TEST(Options, StandAnywhereAndEndAtTwoDashes) {
    // Options stand before the command, after its operand and at the end, with and without a
    // value.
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
    // Help is given although "key" alone would be a usage error.
    EXPECT_EQ(Parse({"key", "--help"}).action, TParsedCommandLine::TAction::Help);
    EXPECT_EQ(Parse({"decrypt", "--version"}).action, TParsedCommandLine::TAction::Version);
    try {
        Parse({"key", "check", "--binary"});
        // Reached only when Parse returns; without it a missing exception would pass unnoticed.
        ADD_FAILURE() << "no failure";
    } catch (const ECommandLine& failure) {
        EXPECT_EQ(failure.Kind(), TCommandLineError::Usage);
        EXPECT_STREQ(failure.what(), "the option '--binary' is not for 'key check'\n"
                                     "Try 'tavocrypt-cli --help' for more information.");
    }
}

TEST(Options, MistypedCommandsAreToldTheOneMeant) {
    struct Case {
        std::vector<std::string> words;
        std::string message; // the first line
    } cases[] = {
        {{},
         "a command is missing: one of encrypt, decrypt, recrypt, values, get, set, edit, "
         "exec, key new, key check, key rotate, key list, key retire, scan"},
        {{"encrpyt"}, "unknown command 'encrpyt'; did you mean 'encrypt'?"},
        {{"decrytp", "x"}, "unknown command 'decrytp'; did you mean 'decrypt'?"},
        {{"valeus"}, "unknown command 'valeus'; did you mean 'values'?"},
        {{"kye", "new"}, "unknown command 'kye'; did you mean 'key'?"},
        {{"ket", "new"}, "unknown command 'ket'"}, // as close to 'get' as to 'key'
        {{"key", "rotat"}, "unknown command 'key rotat'; did you mean 'key rotate'?"},
        {{"key", "lsit"}, "unknown command 'key lsit'; did you mean 'key list'?"},
        {{"key", "show"}, "'key' needs 'new', 'check', 'rotate', 'list' or 'retire'"},
        {{"key"}, "'key' needs 'new', 'check', 'rotate', 'list' or 'retire'"},
        {{"encode"}, "unknown command 'encode'"},                   // nothing close enough
        {{"__complete-name"}, "unknown command '__complete-name'"}, // hidden words never offered
    };
    for (const Case& c : cases) {
        try {
            Parse(c.words);
            ADD_FAILURE() << c.message << ": no failure";
        } catch (const ECommandLine& failure) {
            EXPECT_EQ(failure.Kind(), TCommandLineError::Usage);
            EXPECT_EQ(failure.what(),
                      c.message + "\nTry 'tavocrypt-cli --help' for more information.");
        }
    }
}

TEST(Options, EditDistanceCountsASwapAsOneStep) {
    // With single-letter edits alone this swap of "p" and "y" would cost 2.
    EXPECT_EQ(EditDistance("encrpyt", "encrypt"), 1u);
    EXPECT_EQ(EditDistance("", "key"), 3u);
    EXPECT_EQ(EditDistance("sat", "set"), 1u);
    EXPECT_EQ(EditDistance("rotat", "rotate"), 1u);
    // After the shared "enc", "ode" becomes "rypt" by three replacements and one insertion.
    EXPECT_EQ(EditDistance("encode", "encrypt"), 4u);
}

TEST(Options, EveryCommandRunsItsOwnRunner) {
    for (const TCommandDeclaration& declared : CommandTable()) {
        // Compares addresses: DeclarationOf must return the table's own entry, and two entries for
        // the same command would fail here.
        EXPECT_EQ(&DeclarationOf(declared.command), &declared);
        EXPECT_NE(declared.run, nullptr) << declared.words;
        EXPECT_STREQ(CommandName(declared.command), declared.words);
    }
}

} // namespace
} // namespace tavo::cli
