// SPDX-License-Identifier: MIT
// No plain text is left behind in memory the library frees: this program stands in
// for free() (the library and the C++ run-time find it first), looks into every
// block before it goes back to the C library, and fails if one still holds a
// plain text that passed through EncryptText or DecryptText.
#include "tavocrypt/untTavoDecrypt.h"

#include <malloc.h>
#include <stdio.h>
#include <string.h>

extern void __libc_free(void* block);

static const char* watched; /* the plain text looked for, or NULL */
static int blocksWithPlainText;

void free(void* block) {
    if (block && watched) {
        const size_t size = malloc_usable_size(block);
        const size_t length = strlen(watched);
        for (size_t at = 0; at + length <= size; ++at)
            if (memcmp((const char*)block + at, watched, length) == 0) {
                ++blocksWithPlainText;
                break;
            }
    }
    __libc_free(block);
}

int main(void) {
    /* Long enough to be kept on the heap by any string type. */
    static const char plain[] = "a plain text that must not outlive its use: 7f3c9a21e4b8";
    int failures = 0;
    watched = plain;
    for (int round = 0; round < 3; ++round) {
        const char* text = plain;
        if (!EncryptText(&text)) {
            fprintf(stderr, "EncryptText failed: %s\n", LastErrorText());
            return 1;
        }
        char cipher[512];
        snprintf(cipher, sizeof cipher, "%s", text);
        text = cipher;
        if (!DecryptText(&text) || strcmp(text, plain) != 0) {
            fprintf(stderr, "DecryptText failed: %s\n", LastErrorText());
            return 1;
        }
        /* A result handed straight to the next call, then a longer one that makes the
         * result buffer grow. */
        if (!EncryptText(&text) || !DecryptText(&text))
            ++failures;
        char longer[4096];
        memset(longer, 'x', sizeof longer - 1);
        longer[sizeof longer - 1] = '\0';
        memcpy(longer, plain, strlen(plain));
        text = longer;
        if (!EncryptText(&text))
            ++failures;
    }
    watched = NULL;
    if (blocksWithPlainText != 0)
        fprintf(stderr, "%d freed blocks still held the plain text\n", blocksWithPlainText);
    printf("%s\n",
           failures == 0 && blocksWithPlainText == 0 ? "no plain text in freed memory" : "FAILED");
    return failures == 0 && blocksWithPlainText == 0 ? 0 : 1;
}
