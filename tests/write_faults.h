// SPDX-License-Identifier: MIT
#pragma once
// Writes that race, fail or meet odd files, as a user or a script meets them: each
// test is a row, a fault that once lost or leaked something, run against the built
// tavocrypt-cli in a home, settings and runtime folder of its own.
#include "cli_fixture.h"

namespace tavo::test {

inline constexpr const char* kWriteFaultsKey = kSequentialKeyHex;

class WriteFaults : public CliFixture {
  protected:
    WriteFaults() {
        environment["HOME"] = folder.Path().string();
        environment["VISUAL"] = std::nullopt;
        environment["EDITOR"] = std::nullopt;
    }
    void SetUp() override {
        PrivateFolder("config", kConfigHomeVariable);
        PrivateFolder("runtime", "XDG_RUNTIME_DIR");
    }
};

} // namespace tavo::test
