# The installable tool: `cmake --install` gives a relocatable tree, bin/
# onefile-pack with the prebuilt launchers in lib/onefile beside it, and
# `cpack` makes a .tar.gz and a .deb of it (scripts/package). The Windows
# launcher comes from a build tree of the windows preset, which cpack installs
# into the same tree when it exists.
set(ONEFILE_WINDOWS_BUILD_DIR ${PROJECT_SOURCE_DIR}/build/windows CACHE PATH
    "Build tree of the windows preset whose launcher the packages carry")

set(CPACK_PACKAGE_NAME onefile)
set(CPACK_PACKAGE_VENDOR "Talvex")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Packs an application of many files into one executable for Linux or Windows")
set(CPACK_PACKAGE_FILE_NAME "onefile-${PROJECT_VERSION}-${CMAKE_SYSTEM_PROCESSOR}")
set(CPACK_GENERATOR TGZ DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "Talvex onefile maintainers")
set(CPACK_DEBIAN_PACKAGE_SECTION devel)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS OFF)
# The packer links the system's shared libzstd (tools/pack), whose worker
# threads compress on every core; besides it needs only the C and C++
# libraries.
find_package(zstd CONFIG REQUIRED)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1, libzstd1 (>= ${zstd_VERSION})")
# The tarball unpacks to one directory that holds bin/ and lib/; the .deb
# installs below /usr (PackagingProjects.cmake.in).
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_INSTALL_CMAKE_PROJECTS "${CMAKE_BINARY_DIR};onefile;ALL;/")
# Read per generator when cpack runs: whether the Windows tree exists is
# decided then, not now.
configure_file(${CMAKE_CURRENT_LIST_DIR}/PackagingProjects.cmake.in
  ${CMAKE_BINARY_DIR}/PackagingProjects.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${CMAKE_BINARY_DIR}/PackagingProjects.cmake)
include(CPack)
