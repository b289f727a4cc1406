// SPDX-License-Identifier: MIT
#pragma once
// Text in, Base64 cipher text out, and back. Texts are the bytes of the caller's
// code page; the cipher works on exactly these bytes.
#include "crypt/blank_rule.h"
#include "crypt/block_cipher.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace tavo {

// True when every character has a code from 0 to 32 (the empty text included).
bool IsBlankText(std::string_view text) noexcept;

// The text without one final line break (LF or CR LF), as with "$(...)" in a shell.
std::string_view WithoutFinalLineBreak(std::string_view text) noexcept;

// The text without the characters of codes 0 to 32 before and after it.
std::string_view TrimBlank(std::string_view text) noexcept;

// The Base64 cipher text of text under key; the empty text for a blank text.
// Leading and trailing white space is encrypted with the rest.
std::string EncryptString(std::string_view text, const TCipherKey& key);

// The text that a Base64 cipher text stands for; the empty text for a blank text.
// White space around the cipher text (a pasted line break) is looked past.
// Throws Exception "Invalid Base64 Character" or ECipherException "Invalid file format".
std::string DecryptString(std::string_view cipherText, const TCipherKey& key);

// The shared worker of the two: no blank test, no trimming.
std::string TransformString(std::string_view text, const TCipherKey& key, bool encrypt);

} // namespace tavo
