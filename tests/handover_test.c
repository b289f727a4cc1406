// SPDX-License-Identifier: MIT
/* The C interface, compiled as C and linked against the shared library.
 * Usage: handover_test KNOWN_ANSWERS_FILE (key 00..0F in TAVOCRYPT_TEXTKEY)
 *        handover_test --no-key           (no key anywhere)
 *        handover_test --malformed-key    (a malformed TAVOCRYPT_TEXTKEY)
 *        handover_test --threads
 *        handover_test --both-reasons     (key 00..0F; the language ctest chose) */
#include <tavocrypt/untTavoDecrypt.h>

#include <locale.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#ifdef _WIN32
#include <windows.h>
#endif

static int failures = 0;

#define CHECK(condition)                                                                           \
    do {                                                                                           \
        if (!(condition)) {                                                                        \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

static const char sequential_key[] = "000102030405060708090A0B0C0D0E0F";

/* Decodes hexadecimal into bytes (zero-terminated); "-" is the empty text. */
static size_t from_hex(const char* hex, char* bytes) {
    size_t count = 0;
    if (strcmp(hex, "-") != 0)
        for (; hex[0] && hex[1]; hex += 2) {
            unsigned value;
            sscanf(hex, "%2x", &value);
            bytes[count++] = (char)value;
        }
    bytes[count] = '\0';
    return count;
}

static void known_answers(const char* path) {
    FILE* file = fopen(path, "r");
    char line[4096], kind[32], key[64], second[2048], third[2048], plain[1024];
    int checked = 0;
    CHECK(file != NULL);
    if (!file)
        return;
    while (fgets(line, sizeof line, file)) {
        if (sscanf(line, "%31s %63s %2047s %2047s", kind, key, second, third) != 4 ||
            kind[0] == '#' || strcmp(key, sequential_key) != 0)
            continue;
        const char* text;
        if (strcmp(kind, "roundtrip") == 0) {
            size_t length = from_hex(second, plain);
            text = plain;
            if (strlen(plain) == length) { /* texts with a zero byte cannot be handed in */
                CHECK(EncryptText(&text) && strcmp(text, third) == 0);
            }
            text = third;
            CHECK(DecryptText(&text) && strcmp(text, plain) == 0); /* up to a zero byte */
            ++checked;
        } else if (strcmp(kind, "decrypt") == 0 || strcmp(kind, "sealed") == 0) {
            /* Both formats, read by the same DecryptText in one process. */
            from_hex(third, plain);
            text = second;
            CHECK(DecryptText(&text) && strcmp(text, plain) == 0);
            ++checked;
        } else if (strcmp(kind, "fail") == 0) {
            text = second;
            CHECK(!DecryptText(&text) && text == second);
            if (strcmp(third, "malformed") == 0)
                CHECK(strncmp(LastErrorText(), "malformed sealed text: ", 23) == 0);
            else
                CHECK(strcmp(LastErrorText(), strcmp(third, "format") == 0
                                                  ? "Invalid file format"
                                                  : "Invalid Base64 Character") == 0);
            ++checked;
        }
    }
    fclose(file);
    CHECK(checked >= 12);
}

static void edge_cases(void) {
    const char* text = " \t\r\n ";
    CHECK(EncryptText(&text) && strcmp(text, "") == 0);
    text = "\r\n";
    CHECK(DecryptText(&text) && strcmp(text, "") == 0);

    const char* words = "plain words, not Base64";
    text = words;
    CHECK(!DecryptText(&text) && text == words);
    CHECK(strcmp(LastErrorText(), "Invalid Base64 Character") == 0);

    text = NULL;
    CHECK(EncryptText(&text) && text != NULL && strcmp(text, "") == 0);
    CHECK(strcmp(LastErrorText(), "") == 0);
    text = NULL;
    CHECK(DecryptText(&text) && text != NULL && strcmp(text, "") == 0);
    CHECK(!EncryptText(NULL) && !DecryptText(NULL));
    CHECK(strstr(LastErrorText(), "NULL") != NULL);

    /* A pasted cipher text with its line break, and the result of one call handed
     * straight to the next. */
    text = "FhnYBUxv4o8=\n";
    CHECK(DecryptText(&text) && strcmp(text, "hello") == 0);
    CHECK(EncryptText(&text) && strcmp(text, "FhnYBUxv4o8=") == 0);
    CHECK(DecryptText(&text) && strcmp(text, "hello") == 0);

    /* Results longer than 2048 characters come back whole. */
    for (size_t size = 1535; size <= 1537; ++size) {
        char* long_text = malloc(size + 1);
        memset(long_text, 'x', size);
        long_text[size] = '\0';
        text = long_text;
        CHECK(EncryptText(&text) && strlen(text) == 4 * ((8 * (size / 8 + 1) + 2) / 3));
        CHECK(DecryptText(&text) && strcmp(text, long_text) == 0);
        free(long_text);
    }
}

static void without_key(void) {
    const char* input = "hello";
    const char* text = input;
    CHECK(!EncryptText(&text) && text == input);
    CHECK(strstr(LastErrorText(), "no key") != NULL);
    CHECK(strstr(LastErrorText(), "tavocrypt-cli key new") != NULL);
    text = "FhnYBUxv4o8=";
    CHECK(!DecryptText(&text) && strstr(LastErrorText(), "no key") != NULL);
    text = " ";
    CHECK(!EncryptText(&text)); /* the key is needed even for a blank text: one rule */
}

/* TAVOCRYPT_TEXTKEY holds the key 5EC12E75... with one digit too many. */
static void malformed_key(void) {
    static const char* const parts[] = {"5EC12E75", "A1D0B0E4", "C3F2A190", "8172635F",
                                        "5ec12e75", "a1d0b0e4", "c3f2a190", "8172635f"};
    const char* text = "hello";
    CHECK(!EncryptText(&text));
    CHECK(strstr(LastErrorText(), "TAVOCRYPT_TEXTKEY is malformed") != NULL);
    for (size_t i = 0; i < sizeof parts / sizeof parts[0]; ++i)
        CHECK(strstr(LastErrorText(), parts[i]) == NULL);
}

/* TAVOCRYPT_KEY_FILE names a file that holds the key 00010203... and that others
 * may read: refused, saying why, without the key. */
static void open_key_file(void) {
    const char* text = "hello";
    CHECK(!EncryptText(&text));
    CHECK(strstr(LastErrorText(), "may be read or changed by others") != NULL);
    CHECK(strstr(LastErrorText(), "00010203") == NULL);
    text = "FhnYBUxv4o8=";
    CHECK(!DecryptText(&text));
}

/* The same file, readable by its owner alone. */
static void private_key_file(void) {
    const char* text = "FhnYBUxv4o8=";
    CHECK(DecryptText(&text) && strcmp(text, "hello") == 0);
}

/* Run with TAVOCRYPT_FORMAT=sealed: new texts are sealed, old ones still read. */
static void sealed_format(void) {
    const char* text = "hello";
    CHECK(EncryptText(&text) && strncmp(text, "{tavo2}", 7) == 0);
    char first[256];
    snprintf(first, sizeof first, "%s", text);
    CHECK(DecryptText(&text) && strcmp(text, "hello") == 0);
    text = "hello";
    CHECK(EncryptText(&text) && strcmp(text, first) != 0); /* a random nonce per text */
    text = "FhnYBUxv4o8=";
    CHECK(DecryptText(&text) && strcmp(text, "hello") == 0);
    text = " \r\n";
    CHECK(EncryptText(&text) && strcmp(text, "") == 0);

    /* Damaged, another version, malformed: each says why. */
    first[20] = first[20] == 'A' ? 'B' : 'A';
    text = first;
    CHECK(!DecryptText(&text) && text == first);
    CHECK(strstr(LastErrorText(), "damaged or cut short") != NULL);
    text = "{tavo9}AAAA";
    CHECK(!DecryptText(&text) && strstr(LastErrorText(), "format version 9") != NULL);
    text = "{tavo2";
    CHECK(!DecryptText(&text) && strstr(LastErrorText(), "malformed sealed text") != NULL);
}

/* Run with TAVOCRYPT_FORMAT=sealed-only: an old-format text, which anyone who has
 * seen one under the key can forge, is refused; sealed ones are written and read. */
static void sealed_only(void) {
    const char* old = "FhnYBUxv4o8=";
    const char* text = old;
    CHECK(!DecryptText(&text) && text == old);
    CHECK(strstr(LastErrorText(), "old format (legacy)") != NULL);
    CHECK(strstr(LastErrorText(), "Format=sealed-only") != NULL);
    text = "hello";
    CHECK(EncryptText(&text) && strncmp(text, "{tavo2}", 7) == 0);
    CHECK(DecryptText(&text) && strcmp(text, "hello") == 0);
    text = " \r\n";
    CHECK(DecryptText(&text) && strcmp(text, "") == 0);
}

#define THREADS 4
#define ROUNDS 2000

static void* worker(void* argument) {
    const int number = *(const int*)argument;
    intptr_t wrong = 0;
    for (int round = 0; round < ROUNDS; ++round) {
        char plain[64];
        snprintf(plain, sizeof plain, "thread %d round %d %.*s", number, round, round % 20,
                 "....................");
        const char* text = plain;
        if (!EncryptText(&text))
            ++wrong;
        char cipher[256];
        snprintf(cipher, sizeof cipher, "%s", text);
        if (!DecryptText(&text) || strcmp(text, plain) != 0)
            ++wrong;
        text = "not base64!";
        if (DecryptText(&text) || strcmp(LastErrorText(), "Invalid Base64 Character") != 0)
            ++wrong;
    }
    return (void*)wrong;
}

static void threads(void) {
    pthread_t handles[THREADS];
    int numbers[THREADS];
    for (int i = 0; i < THREADS; ++i) {
        numbers[i] = i;
        CHECK(pthread_create(&handles[i], NULL, worker, &numbers[i]) == 0);
    }
    for (int i = 0; i < THREADS; ++i) {
        void* wrong;
        pthread_join(handles[i], &wrong);
        CHECK(wrong == NULL);
    }
}

/* A UTF-8 text as the calling program's character set has it: the ANSI code page
 * on Windows, the locale's (here UTF-8) elsewhere. */
static const char* in_callers_characters(const char* utf8) {
#ifdef _WIN32
    static char converted[1024];
    wchar_t wide[512];
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8, -1, wide, 512);
    if (length == 0 ||
        WideCharToMultiByte(CP_ACP, 0, wide, -1, converted, sizeof converted, NULL, NULL) == 0)
        return "(cannot convert)";
    return converted;
#else
    return utf8;
#endif
}

/* Both reasons after a failure, as a program that shows texts to people asks for
 * them: LastErrorText in English whatever the language, LastErrorTextLocalized in
 * the language ctest chose (LANGUAGE), in the program's character set. */
static void both_reasons(void) {
    setlocale(LC_ALL, "");
    const char* language = getenv("LANGUAGE");
    const int chinese = language != NULL && strncmp(language, "zh", 2) == 0;
    const char* text = "plain words";
    CHECK(!DecryptText(&text));
    CHECK(strcmp(LastErrorText(), "Invalid Base64 Character") == 0);
    CHECK(strcmp(LastErrorTextLocalized(),
                 in_callers_characters(
                     chinese ? "Invalid Base64 Character（不是 tavocrypt 的密文：含有 Base64 以外的"
                               "字符、中间有空白，或者被截断）"
                             : "Invalid Base64 Character (not a cipher text of tavocrypt: a "
                               "character outside Base64, white space inside it, or cut short)")) ==
          0);
    text = "{tavo2}!!!!";
    CHECK(!DecryptText(&text));
    CHECK(strncmp(LastErrorText(), "malformed sealed text: ", 23) == 0);
    const char* localized_start =
        in_callers_characters(chinese ? "封存文本格式错误：" : "malformed sealed text: ");
    CHECK(strncmp(LastErrorTextLocalized(), localized_start, strlen(localized_start)) == 0);
#ifndef _WIN32
    /* A character set without the translation's characters gets the English text. */
    if (chinese) {
        setlocale(LC_CTYPE, "C");
        CHECK(!DecryptText(&text));
        CHECK(strcmp(LastErrorTextLocalized(), LastErrorText()) == 0);
        setlocale(LC_CTYPE, "");
    }
#endif
    /* A success clears both. */
    text = "hello";
    CHECK(EncryptText(&text));
    CHECK(strcmp(LastErrorText(), "") == 0 && strcmp(LastErrorTextLocalized(), "") == 0);
}

int main(int argc, char** argv) {
    if (argc != 2) {
        fprintf(stderr,
                "usage: %s KNOWN_ANSWERS_FILE | --no-key | --malformed-key | --open-key-file | "
                "--private-key-file | --threads | --sealed | --sealed-only | --both-reasons\n",
                argv[0]);
        return 2;
    }
    if (strcmp(argv[1], "--no-key") == 0) {
        without_key();
    } else if (strcmp(argv[1], "--malformed-key") == 0) {
        malformed_key();
    } else if (strcmp(argv[1], "--open-key-file") == 0) {
        open_key_file();
    } else if (strcmp(argv[1], "--private-key-file") == 0) {
        private_key_file();
    } else if (strcmp(argv[1], "--threads") == 0) {
        threads();
    } else if (strcmp(argv[1], "--sealed-only") == 0) {
        sealed_only();
    } else if (strcmp(argv[1], "--both-reasons") == 0) {
        both_reasons();
    } else if (strcmp(argv[1], "--sealed") == 0) {
        sealed_format();
        threads();
    } else {
        known_answers(argv[1]);
        edge_cases();
    }
    printf("%s: %s\n", argv[1], failures == 0 ? "all checks passed" : "FAILED");
    return failures == 0 ? 0 : 1;
}
