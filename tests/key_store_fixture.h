// SPDX-License-Identifier: MIT
#pragma once
// A default key store of the test's own: a fresh configuration folder with a new key
// file, and neither key variable set.
#include "config/key_store.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

namespace tavo::test {

class DefaultKeyStore : public testing::Test {
  protected:
    TempFolder folder;
    ScopedEnvironment home{kConfigHomeVariable, folder.Path().string().c_str()};
    ScopedEnvironment noKey{kKeyVariable, nullptr};
    ScopedEnvironment noKeyFile{kKeyFileVariable, nullptr};
    TKeySources sources = KeySourcesFromEnvironment();

    void SetUp() override { CreateKeyFile(sources.defaultKeyFile, true); }
};

} // namespace tavo::test
