# SPDX-License-Identifier: MIT
# Linux: the C library's calls, Linux's own where they are better (O_TMPFILE,
# getrandom, MADV_POPULATE_WRITE, /proc/self/fd, PR_SET_DUMPABLE).
find_package(Threads REQUIRED)
target_link_libraries(tavocrypt_platform PUBLIC Threads::Threads)
target_compile_definitions(tavocrypt_platform PRIVATE
    TAVOCRYPT_LOCALEDIR="${CMAKE_INSTALL_FULL_LOCALEDIR}")
