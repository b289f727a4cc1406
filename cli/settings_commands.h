// SPDX-License-Identifier: MIT
#pragma once
// What the commands on settings files share (values, get, set, recrypt of a
// settings file, exec, edit): the file as the options name it, the notes on what
// --name took, and the one entry a name names.
#include "cli/options.h"
#include "cli/settings_file.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tavo::cli {

TSettingsFile ReadFileOf(const TOptions& options, TSettingsRead read = TSettingsRead::ToRead);

// The entry's name that a name taking none was meant for: its "$." form in JSON
// and YAML, else the closest by edit distance; empty where none is close.
std::string MeantName(const TSettingsFile& file, std::string_view name);
// The --name patterns that took no entry, each with a note.
void NoteUnusedNames(const TSettingsFile& file, const TCipherValues& found);
// What --name took that is no cipher text is left as it stands, with a word.
void NoteLeftAlone(const TSettingsFile& file, const TCipherValues& found);
// Old-format values under a --name that do not decrypt as texts stop a rewrite:
// the key may be wrong, or a plain value passes for a cipher text.
void RefuseNotTexts(const TSettingsFile& file, const TCipherValues& found);

// The one entry name names: by its whole name, else by its own key; of a name
// repeated, the entry the file's owner reads. Throws where it names several, or
// none unless mayBeMissing (then missing is set), or one the owner never reads.
std::size_t OneEntryNamed(const TSettingsFile& file, const std::string& name, bool mayBeMissing,
                          bool& missing);
// Why the owner does not read that entry (TEntry::read is false), and which it
// reads instead.
TText NotReadNote(const TSettingsFile& file, std::size_t at);

// Where edit keeps its private copies, by this start of their folders' names.
inline constexpr std::string_view kEditFolderPrefix = "tavocrypt-edit-";
// The private copies (plain texts) of edits whose process was killed, wiped.
void RemoveAbandonedEditCopies() noexcept;

} // namespace tavo::cli
