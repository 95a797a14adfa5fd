# Test support of the Windows cross build: GoogleTest compiled from Debian's
# sources with the cross toolchain, and Wine, through scripts/lib/wine-run, as
# the emulator that CTest and test discovery run the test binaries with.
set(ONEFILE_GOOGLETEST_SOURCE_DIR /usr/src/googletest
    CACHE PATH "GoogleTest sources to build for Windows")
if(NOT EXISTS ${ONEFILE_GOOGLETEST_SOURCE_DIR}/CMakeLists.txt)
  message(FATAL_ERROR "No GoogleTest sources in ${ONEFILE_GOOGLETEST_SOURCE_DIR} "
    "(Debian package googletest)")
endif()
set(INSTALL_GTEST OFF CACHE BOOL "Install GoogleTest" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "Build GoogleMock" FORCE)
add_subdirectory(${ONEFILE_GOOGLETEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
# It defines the same GTest:: targets as the native package. Third-party
# code: our warning set is not its contract.
foreach(target gtest gtest_main gmock gmock_main)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS "")
endforeach()

include(GoogleTest)

# The prefix lives in the build tree: the user's own Wine prefix is never used.
set(ONEFILE_WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/lib/wine-run ${ONEFILE_WINE_PREFIX})

# Every Windows test needs the wineserver that the wrapper starts; the last
# test of a run stops it, so that no Wine process outlives CTest.
add_test(NAME wine_server_stop
  COMMAND ${PROJECT_SOURCE_DIR}/scripts/lib/wine-run ${ONEFILE_WINE_PREFIX} --stop)
set_tests_properties(wine_server_stop PROPERTIES FIXTURES_CLEANUP wine_server)

# Adds the GoogleTest cases of a Windows test executable, discovered and run
# under Wine. Discovery runs at test time, when the wrapper is in charge.
function(onefile_add_windows_tests target)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 120
    PROPERTIES FIXTURES_REQUIRED wine_server)
endfunction()
