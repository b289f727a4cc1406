// SPDX-License-Identifier: MIT
// Windows' own reading of an INI file: GetPrivateProfileStringW.
//
//   read_ini.exe FILE SECTION KEY   the value, in UTF-8, or exit status 1 when absent
//   read_ini.exe -                  look-ups "FILE<TAB>SECTION<TAB>KEY" from standard
//                                   input, one a line; for each, "=VALUE" (escaped as
//                                   the other readers escape) or "!" when absent
#include <fcntl.h>
#include <io.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>
#include <windows.h>

// A default no file holds: what comes back when the key is absent.
static const wchar_t kAbsent[] = L"\x01\x02absent\x02\x01";

static wchar_t* Wide(const char* text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, NULL, 0);
    wchar_t* wide = malloc(sizeof(wchar_t) * (size_t)size);
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide, size);
    return wide;
}

static void WriteUtf8(const wchar_t* text, size_t length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, (int)length, NULL, 0, NULL, NULL);
    char* bytes = malloc((size_t)size + 1);
    WideCharToMultiByte(CP_UTF8, 0, text, (int)length, bytes, size, NULL, NULL);
    fwrite(bytes, 1, (size_t)size, stdout);
    free(bytes);
}

// Backslash, tab, CR and LF as \\ \t \r \n; other control characters and lone
// surrogates as \uXXXX; the rest in UTF-8.
static void WriteEscaped(const wchar_t* text, size_t length) {
    for (size_t at = 0; at < length; ++at) {
        const wchar_t unit = text[at];
        const int high = unit >= 0xD800 && unit <= 0xDBFF, low = unit >= 0xDC00 && unit <= 0xDFFF;
        if (high && at + 1 < length && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
            WriteUtf8(text + at, 2);
            ++at;
        } else if (unit == L'\\') {
            fputs("\\\\", stdout);
        } else if (unit == L'\t') {
            fputs("\\t", stdout);
        } else if (unit == L'\r') {
            fputs("\\r", stdout);
        } else if (unit == L'\n') {
            fputs("\\n", stdout);
        } else if (unit < 0x20 || unit == 0x7F || high || low) {
            printf("\\u%04X", (unsigned)unit);
        } else {
            WriteUtf8(text + at, 1);
        }
    }
}

// The value, or NULL when the key is absent. A relative name would be looked for
// in the Windows folder: the path is made whole first.
static wchar_t* Read(const char* file, const char* section, const char* key) {
    wchar_t *wideFile = Wide(file), *wideSection = Wide(section), *wideKey = Wide(key);
    wchar_t path[MAX_PATH * 4];
    GetFullPathNameW(wideFile, MAX_PATH * 4, path, NULL);
    DWORD size = 256;
    wchar_t* value = NULL;
    for (;;) {
        value = realloc(value, sizeof(wchar_t) * size);
        const DWORD length =
            GetPrivateProfileStringW(wideSection, wideKey, kAbsent, value, size, path);
        if (length < size - 2)
            break;
        size *= 2;
    }
    free(wideFile);
    free(wideSection);
    free(wideKey);
    if (wcscmp(value, kAbsent) == 0) {
        free(value);
        return NULL;
    }
    return value;
}

int wmain(int count, wchar_t** arguments) {
    (void)arguments;
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stdin), _O_BINARY);
    char** utf8 = malloc(sizeof(char*) * (size_t)count);
    for (int at = 0; at < count; ++at) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, arguments[at], -1, NULL, 0, NULL, NULL);
        utf8[at] = malloc((size_t)size);
        WideCharToMultiByte(CP_UTF8, 0, arguments[at], -1, utf8[at], size, NULL, NULL);
    }
    if (count == 4) {
        wchar_t* value = Read(utf8[1], utf8[2], utf8[3]);
        if (!value)
            return 1;
        WriteUtf8(value, wcslen(value));
        return 0;
    }
    if (count != 2 || strcmp(utf8[1], "-") != 0) {
        fputs("usage: read_ini FILE SECTION KEY | read_ini - < LOOK-UPS\n", stderr);
        return 2;
    }
    static char line[65536];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\r\n")] = '\0';
        char* section = strchr(line, '\t');
        char* key = section ? strchr(section + 1, '\t') : NULL;
        if (!key) {
            fputs("read_ini: a look-up is FILE<TAB>SECTION<TAB>KEY\n", stderr);
            return 2;
        }
        *section++ = '\0';
        *key++ = '\0';
        wchar_t* value = Read(line, section, key);
        if (value) {
            fputc('=', stdout);
            WriteEscaped(value, wcslen(value));
            free(value);
        } else {
            fputc('!', stdout);
        }
        fputc('\n', stdout);
    }
    return 0;
}
