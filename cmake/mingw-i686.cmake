# SPDX-License-Identifier: MIT
set(CMAKE_SYSTEM_PROCESSOR i686)
# wine's loader for the processor itself: Debian's wine command prefers the 32-bit
# one wherever wine32 is installed, also for 64-bit programs.
set(TAVOCRYPT_WINE /usr/lib/wine/wine)
include("${CMAKE_CURRENT_LIST_DIR}/mingw.cmake")
