# SPDX-License-Identifier: MIT
# Windows 7 and later; the Unicode forms of every call.
target_compile_definitions(tavocrypt_platform PRIVATE _WIN32_WINNT=0x0601 UNICODE _UNICODE
    WIN32_LEAN_AND_MEAN NOMINMAX)
target_link_libraries(tavocrypt_platform PUBLIC bcrypt advapi32 shell32 ole32)
