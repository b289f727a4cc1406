// SPDX-License-Identifier: MIT
/* The text hand-over of tavocrypt: encrypt and decrypt zero-terminated texts
 * under the configured key, with a success flag instead of exceptions.
 *
 * Texts are bytes in the caller's code page; the key comes from TAVOCRYPT_TEXTKEY,
 * TAVOCRYPT_KEY_FILE or ~/.config/tavocrypt/textkey, read once on first use.
 * The functions may be called from several threads at once. */
#ifndef TAVOCRYPT_UNTTAVODECRYPT_H
#define TAVOCRYPT_UNTTAVODECRYPT_H

#include <stdbool.h>

#if defined(__GNUC__)
#define TAVOCRYPT_API __attribute__((visibility("default")))
#else
#define TAVOCRYPT_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Encrypts the text *text points to, in the format the Format setting names
 * (TAVOCRYPT_FORMAT or Format= in tavocrypt.conf; legacy by default, or sealed, or
 * sealed-only).
 * On success, points *text at the cipher text and returns true; a blank text (only characters of
 * codes 0 to 32, or NULL) gives the empty text. The result belongs to the calling thread and stays
 * valid until that thread's next successful call or the end of that thread, whichever comes first:
 * copy it out before either. On failure returns false and leaves *text alone. */
TAVOCRYPT_API bool EncryptText(const char** text);

/* Decrypts the cipher text *text points to, in either format (the old Base64 one
 * or a sealed "{tavo2}" one), white space around it allowed; under Format=sealed-only
 * an old-format text is refused, since anyone who has seen one can forge others.
 * The same contract as EncryptText. A decrypted text that holds a zero byte is
 * handed back up to that byte. */
TAVOCRYPT_API bool DecryptText(const char** text);

/* Why the calling thread's last call of EncryptText or DecryptText failed, in
 * English ("Invalid Base64 Character", "Invalid file format", or what is wrong with
 * the key); the empty text when it succeeded. Never NULL, never key material. */
TAVOCRYPT_API const char* LastErrorText(void);

#ifdef __cplusplus
}
#endif

#endif
