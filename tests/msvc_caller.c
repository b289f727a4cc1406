// SPDX-License-Identifier: MIT
/* A caller of tavocrypt.dll as Microsoft's tools build one: compiled for the MSVC
 * target and linked by an MSVC-style linker against the shipped import library,
 * with no C runtime (Debian has none for that target), so it compares the bytes
 * itself and answers by its exit status. tools/windows gives it one known answer:
 * KNOWN_PLAIN (the plain text as a C string) and KNOWN_CIPHER_TEXT. */
#include "tavocrypt/untTavoDecrypt.h"

static int same(const char* left, const char* right) {
    while (*left && *left == *right) {
        ++left;
        ++right;
    }
    return *left == *right;
}

/* 0: both ways give the known answer and every export answers; 1 to 5: which
 * step failed. */
int start(void) {
    const char* text = KNOWN_PLAIN;
    if (!EncryptText(&text))
        return 1;
    if (!same(text, KNOWN_CIPHER_TEXT))
        return 2;
    text = KNOWN_CIPHER_TEXT;
    if (!DecryptText(&text))
        return 3;
    if (!same(text, KNOWN_PLAIN))
        return 4;
    return LastErrorText()[0] == 0 && LastErrorTextLocalized()[0] == 0 ? 0 : 5;
}
