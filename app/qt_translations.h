// SPDX-License-Identifier: MIT
#pragma once

namespace tavo {

// Qt's own texts (the boxes' context menus: Undo, Copy, Paste) in the user's
// language, where Qt's translations (Debian: qt6-translations-l10n) have it.
void InstallQtTranslations();

} // namespace tavo
