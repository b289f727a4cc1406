// SPDX-License-Identifier: MIT
#pragma once
// Marks a text for the message catalogue (xgettext takes it) where it is only
// named; whoever shows it translates it (Translate, Message). Header only, so that
// the rooms below the catalogue's can mark their texts too.
#define N_(text) text
