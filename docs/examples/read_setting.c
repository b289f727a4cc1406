// SPDX-License-Identifier: MIT
/* Decrypts a setting that another program stored encrypted, under your key.
 *
 * Build:  cc -o read_setting read_setting.c $(pkg-config --cflags --libs tavocrypt)
 * Run:    ./read_setting 'CIPHER TEXT'   decrypts that cipher text
 *         ./read_setting                 encrypts a sample and decrypts it back,
 *                                        to show that your key works
 * The key is the one tavocrypt-cli uses: 'tavocrypt-cli key new' makes it. */
#include <tavocrypt/untTavoDecrypt.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static int Decrypt(const char* cipherText) {
    const char* text = cipherText;
    if (!DecryptText(&text)) {
        fprintf(stderr, "cannot decrypt the setting: %s\n", LastErrorText());
        return 1;
    }
    printf("%s\n", text); /* valid until this thread's next successful call */
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1)
        return Decrypt(argv[1]);
    const char* sample = "a sample setting";
    const char* text = sample;
    if (!EncryptText(&text)) {
        fprintf(stderr, "cannot encrypt the sample: %s\n", LastErrorText());
        return 1;
    }
    char* cipherText = strdup(text); /* the next call reuses the result */
    if (cipherText == NULL)
        return 1;
    printf("'%s' under your key: %s\n", sample, cipherText);
    printf("decrypted again: ");
    const int status = Decrypt(cipherText);
    free(cipherText);
    return status;
}
