/* SPDX-License-Identifier: MIT */
/* The value Windows' profile reader gives for FILE SECTION KEY, in UTF-8: what
   an INI file's owner reads. Exit 1 when the key is absent. Built with
   x86_64-w64-mingw32-gcc -municode and run under wine. */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

int wmain(int count, wchar_t** arguments) {
    if (count != 4) {
        fputs("usage: read_ini FILE SECTION KEY\n", stderr);
        return 2;
    }
    wchar_t path[MAX_PATH];
    if (!GetFullPathNameW(arguments[1], MAX_PATH, path, NULL))
        return 2;
    /* A default that no file holds tells an absent key from an empty value. */
    static const wchar_t absent[] = L"\x1\x2absent\x2\x1";
    static wchar_t value[65536];
    GetPrivateProfileStringW(arguments[2], arguments[3], absent, value, 65536, path);
    if (wcscmp(value, absent) == 0)
        return 1;
    static char utf8[4 * 65536];
    const int size = WideCharToMultiByte(CP_UTF8, 0, value, -1, utf8, sizeof utf8, NULL, NULL);
    if (size <= 0)
        return 2;
    fwrite(utf8, 1, (size_t)size - 1, stdout);
    return 0;
}
