// SPDX-License-Identifier: MIT
#pragma once
// The commands of tavocrypt-cli. Each returns the exit status or throws Exception.
#include "cli/options.h"

namespace tavo::cli {

int RunEncrypt(const TOptions& options);
int RunDecrypt(const TOptions& options);
int RunKeyNew(const TOptions& options);
int RunKeyCheck(const TOptions& options);
int RunRecrypt(const TOptions& options);
int RunRecryptSettingsFile(const TOptions& options);
int RunValues(const TOptions& options);
int RunGet(const TOptions& options);
int RunSet(const TOptions& options);
int RunEdit(const TOptions& options);
int RunExec(const TOptions& options);
int RunKeyRotate(const TOptions& options);
int RunKeyList(const TOptions& options);
int RunKeyRetire(const TOptions& options);
int RunScan(const TOptions& options);
// The names of the entries of a settings file, one a line, for the completions: no
// key, nothing decrypted, nothing printed on any failure.
int RunCompleteNames(const TOptions& options);

} // namespace tavo::cli
