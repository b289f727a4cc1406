// SPDX-License-Identifier: MIT
// tavocrypt.conf and the settings read from it: where each comes from, and every
// way the file can be refused.
#include "config/configuration.h"

#include "temp_folder.h"
#include "test_support.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace tavo {
namespace {

TEST(CodePageSetting, ComesFromTheEnvironmentThenTheSettingsFileThenTheDefault) {
    test::TempFolder folder;
    test::ScopedEnvironment config(test::kConfigHomeVariable, folder.Path().string().c_str());
    test::ScopedEnvironment variable(kCodePageVariable, nullptr);
    EXPECT_EQ(CodePageSetting().name, "CP936");

    folder.Write("tavocrypt/tavocrypt.conf",
                 "# settings\n\n  CodePage = GB18030 \nFormat=sealed\n");
    EXPECT_EQ(CodePageSetting().name, "GB18030");
    {
        test::ScopedEnvironment given(kCodePageVariable, "UTF-8");
        EXPECT_EQ(CodePageSetting().name, "UTF-8");
    }
}

TEST(SettingsFile, IsReadAsABoundedRegularFileAndNeverIgnoredSilently) {
    test::TempFolder folder;
    test::ScopedEnvironment config(test::kConfigHomeVariable, folder.Path().string().c_str());
    test::ScopedEnvironment variable(kCodePageVariable, nullptr);
    const std::filesystem::path file = ConfigurationFile();
    folder.Write("tavocrypt/tavocrypt.conf", "\xEF\xBB\xBF"
                                             "CodePage=UTF-8\n"); // a UTF-8 BOM
    EXPECT_EQ(CodePageSetting().name, "UTF-8");

    struct Case {
        std::string content;
        std::string messagePart;
    } refused[] = {
        {"CodePage GB18030\n", "line 1, is not of the form NAME=VALUE"},
        {"# x\nCodePage=UTF-8\nbroken\n", "line 3, is not of the form NAME=VALUE"},
        // A misspelt name would leave its setting at the default without a word.
        {"format=sealed\n", "line 1, sets 'format', which is no setting"},
        {"CodePage=UTF-8\nFromat = sealed\n", "line 2, sets 'Fromat'"},
        {"Fromat=sealed\n", "did you mean 'Format'?"},
        {"codepage=UTF-8\n", "did you mean 'CodePage'?"},
        {"Other=1\n", "the settings are CodePage and Format"},
        {std::string("\xFF\xFE"
                     "C\0=\0",
                     6),
         "it is in UTF-16 or UTF-32; save it as UTF-8"},
        {std::string(kConfigurationFileLimit + 1, '#'), "too large for a settings file"},
    };
    for (const auto& c : refused) {
        folder.Write("tavocrypt/tavocrypt.conf", c.content);
        test::ExpectFailure([] { CodePageSetting(); }, TErrorCode::Settings, c.messagePart);
    }

    // Not a regular file: a folder, a FIFO (which must not hang), an endless device.
    std::filesystem::remove(file);
    std::filesystem::create_directory(file);
    test::ExpectFailure([] { CodePageSetting(); }, TErrorCode::Settings, "not a regular file");
#ifndef _WIN32 // Windows has neither in the file system
    std::filesystem::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    test::ExpectFailure([] { CodePageSetting(); }, TErrorCode::Settings, "not a regular file");
    std::filesystem::remove(file);
    std::filesystem::create_symlink("/dev/zero", file);
    test::ExpectFailure([] { CodePageSetting(); }, TErrorCode::Settings, "not a regular file");
#endif
}

} // namespace
} // namespace tavo
