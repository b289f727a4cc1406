# Debian packages from the install rules: tavocrypt (the programs and the shared
# library) and tavocrypt-dev (header, pkg-config file, CMake package, section 3).
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME tavocrypt)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "The tavocrypt developers")
set(CPACK_PACKAGE_CONTACT "The tavocrypt developers <tavocrypt@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGING_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL runtime development)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_STRIP_FILES ON)
# The dependencies are worked out from the libraries the files link.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# libtavocrypt.so.1's shlibs file, and the ldconfig trigger that Debian prefers
# to maintainer scripts that call ldconfig.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA
    "${CMAKE_CURRENT_LIST_DIR}/shlibs;${CMAKE_CURRENT_LIST_DIR}/triggers")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_STRICT_PERMISSION ON)

set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME tavocrypt)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS "fonts-noto-cjk, libqt6svg6, qt6-translations-l10n")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION
    "tavocrypt turns a text into one line of Base64 cipher text and back, under one
configured 16-byte key, in a fixed legacy format, so that texts encrypted long
ago still decrypt. It has a window (tavocrypt), a command line (tavocrypt-cli)
and a shared library with a C interface (libtavocrypt.so.1) for programs that
keep encrypted settings.
.
The format is weak and is kept for old texts only; see SECURITY.md.")

set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME tavocrypt-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "tavocrypt (= ${PROJECT_VERSION}-1)")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION
    "These are the development files of libtavocrypt: the header untTavoDecrypt.h,
the pkg-config file tavocrypt.pc, the CMake package (find_package(tavocrypt))
and the manual page libtavocrypt(3), for programs that call EncryptText and
DecryptText.")

include(CPack)
