// SPDX-License-Identifier: MIT
/* The text hand-over of tavocrypt: encrypt and decrypt zero-terminated texts
 * under the configured key, with a success flag instead of exceptions.
 *
 * Texts are bytes in the caller's code page; the key comes from TAVOCRYPT_TEXTKEY,
 * TAVOCRYPT_KEY_FILE or the key store (~/.config/tavocrypt/textkey; on Windows
 * %APPDATA%\tavocrypt\textkey), read on first use.
 * The functions may be called from several threads at once. */
#ifndef TAVOCRYPT_UNTTAVODECRYPT_H
#define TAVOCRYPT_UNTTAVODECRYPT_H

#include <stdbool.h>

/* TAVOCRYPT_API marks what the library exports; TAVOCRYPT_CALL is the calling
 * convention: __stdcall on 32-bit Windows, as Windows DLLs and their Pascal callers
 * use (stdcall in Pascal), and the platform's own C convention elsewhere. The names
 * are exported undecorated on every platform. */
#if defined(_WIN32)
#if defined(TAVOCRYPT_BUILDING_LIBRARY)
#define TAVOCRYPT_API __declspec(dllexport)
#elif defined(TAVOCRYPT_STATIC) /* the hand-over's objects linked into the program */
#define TAVOCRYPT_API
#else
#define TAVOCRYPT_API __declspec(dllimport)
#endif
#if defined(_M_IX86) || defined(__i386__)
#define TAVOCRYPT_CALL __stdcall
#else
#define TAVOCRYPT_CALL
#endif
#else
#if defined(__GNUC__)
#define TAVOCRYPT_API __attribute__((visibility("default")))
#else
#define TAVOCRYPT_API
#endif
#define TAVOCRYPT_CALL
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
TAVOCRYPT_API bool TAVOCRYPT_CALL EncryptText(const char** text);

/* Decrypts the cipher text *text points to, in either format (the old Base64 one
 * or a sealed "{tavo2}" one), white space around it allowed; under Format=sealed-only
 * an old-format text is refused, since anyone who has seen one can forge others.
 * The same contract as EncryptText. A decrypted text that holds a zero byte is
 * handed back up to that byte. */
TAVOCRYPT_API bool TAVOCRYPT_CALL DecryptText(const char** text);

/* Why the calling thread's last call of EncryptText or DecryptText failed, always
 * in English ("Invalid Base64 Character", "Invalid file format", or what is wrong
 * with the key): for logs and for programs that compare it. The empty text when
 * it succeeded. Never NULL, never key material. */
TAVOCRYPT_API const char* TAVOCRYPT_CALL LastErrorText(void);

/* The same reason for people to read, as strerror gives one: in the language of
 * the calling program's locale (LC_MESSAGES, or LANGUAGE where the program has set
 * its locale; on Windows the user's language) and in its character set (LC_CTYPE;
 * on Windows the ANSI code page). "Invalid Base64 Character" and "Invalid file
 * format" stand as they are, followed by what explains them. English where the
 * library has no translation or the character set cannot hold it. Valid until the
 * calling thread's next call of EncryptText or DecryptText. */
TAVOCRYPT_API const char* TAVOCRYPT_CALL LastErrorTextLocalized(void);

#ifdef __cplusplus
}
#endif

#endif
