# SPDX-License-Identifier: MIT
# The platforms the tool is built for, one row each; the build picks the row of the
# system it is built for (CMAKE_SYSTEM_NAME) and everything else follows from it.
#   system   the system as CMake names it
#   seam     the folder of platform/ that implements file.h and system.h there
#            (its *.cpp, and its build.cmake for definitions and libraries)
#   window   the folder of the window drawn there, with the toolkit it has
#   catalogues   where the message catalogues go: "system" (the system's locale
#            folder, named to the tests by TAVOCRYPT_LOCALEDIR) or "beside" (a folder
#            "locale" beside the programs and DLLs, where they look)
#   config   the variable that names the user's folder of configuration
#   extras   what is built there alone, "-" for none: the manual pages (docs), the
#            benchmarks (bench), the fuzz targets (fuzz), the shells' completions
set(TAVOCRYPT_PLATFORMS
    # system | seam    | window | catalogues | config          | extras
    "Linux   | linux   | app    | system     | XDG_CONFIG_HOME | docs bench fuzz completions"
    "Windows | windows | winapp | beside     | APPDATA         | -")

set(TAVOCRYPT_PLATFORM "")
set(TAVOCRYPT_WINDOW_FACES "") # every row's, for what all builds share (the catalogue)
foreach(row IN LISTS TAVOCRYPT_PLATFORMS)
    string(REPLACE "|" ";" fields "${row}")
    set(values "")
    foreach(field IN LISTS fields)
        string(STRIP "${field}" field)
        list(APPEND values "${field}")
    endforeach()
    list(GET values 0 system)
    list(GET values 2 face)
    list(APPEND TAVOCRYPT_WINDOW_FACES "${face}")
    if(system STREQUAL CMAKE_SYSTEM_NAME)
        list(GET values 1 TAVOCRYPT_PLATFORM)
        list(GET values 2 TAVOCRYPT_WINDOW_FACE)
        list(GET values 3 TAVOCRYPT_CATALOGUES)
        list(GET values 4 TAVOCRYPT_CONFIG_HOME_VARIABLE)
        list(GET values 5 extras)
        string(REPLACE " " ";" TAVOCRYPT_PLATFORM_EXTRAS "${extras}")
        list(REMOVE_ITEM TAVOCRYPT_PLATFORM_EXTRAS "-")
    endif()
endforeach()
if(TAVOCRYPT_PLATFORM STREQUAL "")
    message(FATAL_ERROR "tavocrypt has no platform/ folder for ${CMAKE_SYSTEM_NAME}: "
        "see \"Adding a platform\" in docs/DEVELOPING.md")
endif()
