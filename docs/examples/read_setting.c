// SPDX-License-Identifier: MIT
/* Decrypts a setting that another program stored encrypted.
 * Build: cc read_setting.c $(pkg-config --cflags --libs tavocrypt) */
#include <tavocrypt/untTavoDecrypt.h>

#include <stdio.h>

int main(int argc, char** argv) {
    const char* text = argc > 1 ? argv[1] : "FhnYBUxv4o8=";
    if (!DecryptText(&text)) {
        fprintf(stderr, "cannot decrypt the setting: %s\n", LastErrorText());
        return 1;
    }
    printf("%s\n", text); /* valid until this thread's next successful call */
    return 0;
}
