# The Debian package: cpack -G DEB in the build directory writes
# quarl_<version>_<arch>.deb. The files are those of cmake --install with the
# prefix /usr; cmake/deb-layout.cmake then puts them in the form Debian wants.
set(QUARL_MAINTAINER "QUARL authors <quarl@example.org>"
    CACHE STRING "Maintainer field of the Debian package")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME quarl)
set(CPACK_PACKAGE_VENDOR "the QUARL authors")
set(CPACK_PACKAGE_CONTACT "${QUARL_MAINTAINER}")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
    OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The summary is the project's DESCRIPTION; this is the long text under it.
set(CPACK_PACKAGE_DESCRIPTION
    "Once a day QUARL reads the activity log of a bulletin-board system, picks
out the downloads and uploads of today's callers, and writes the day's
bulletin twice: as an ANSI colour screen with code page 437 box characters
and as plain text, byte for byte as its MS-DOS ancestor did.")
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-layout.cmake)
set(QUARL_PACKAGE_DIR ${CMAKE_SOURCE_DIR}/package)
include(CPack)
