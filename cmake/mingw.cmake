# SPDX-License-Identifier: MIT
# Cross-compiling for Windows with Debian's mingw-w64, on the processor the file that
# includes this one names. The posix thread model: std::thread and std::mutex need
# it. What the build runs (the table generator, the tests) runs under wine.
set(CMAKE_SYSTEM_NAME Windows)
set(triplet ${CMAKE_SYSTEM_PROCESSOR}-w64-mingw32)
set(CMAKE_C_COMPILER ${triplet}-gcc-posix)
set(CMAKE_CXX_COMPILER ${triplet}-g++-posix)
set(CMAKE_RC_COMPILER ${triplet}-windres)
set(CMAKE_DLLTOOL ${triplet}-dlltool)
set(CMAKE_FIND_ROOT_PATH /usr/${triplet})
# tools/windows fills this prefix with libsodium and GoogleTest built for Windows.
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TAVOCRYPT_WINDOWS_DEPS)
if(TAVOCRYPT_WINDOWS_DEPS)
    list(APPEND CMAKE_FIND_ROOT_PATH "${TAVOCRYPT_WINDOWS_DEPS}")
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The C, C++ and thread runtimes go inside each program and DLL, so that each runs
# alone, as copied out of the zip.
set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVOCRYPT_WINE})
