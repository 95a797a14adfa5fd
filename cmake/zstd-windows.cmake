# zstd_decompress_static: the decompression half of libzstd for the Windows
# launcher, compiled from Debian's source package of the installed native
# libzstd, which scripts/lib/zstd-source.sh unpacks into third_party/libzstd.
# Both launchers thereby use one library version.
set(ONEFILE_ZSTD_SOURCE_DIR ${PROJECT_SOURCE_DIR}/third_party/libzstd
    CACHE PATH "Unpacked libzstd source package for the Windows build")
set(ONEFILE_NATIVE_ZSTD_HEADER /usr/include/zstd.h
    CACHE FILEPATH "zstd.h of the native libzstd whose version the Windows build must match")

if(NOT EXISTS ${ONEFILE_ZSTD_SOURCE_DIR}/lib/zstd.h)
  message(FATAL_ERROR "No libzstd source in ${ONEFILE_ZSTD_SOURCE_DIR}; fetch it with "
    "'source scripts/lib/zstd-source.sh && ensure_zstd_source' (scripts/test does)")
endif()

function(onefile_read_zstd_version header out)
  file(STRINGS ${header} lines REGEX "^#define ZSTD_VERSION_(MAJOR|MINOR|RELEASE) +[0-9]+")
  set(parts)
  foreach(part MAJOR MINOR RELEASE)
    set(number "")
    foreach(line IN LISTS lines)
      if(line MATCHES "^#define ZSTD_VERSION_${part} +([0-9]+)")
        set(number ${CMAKE_MATCH_1})
      endif()
    endforeach()
    if(number STREQUAL "")
      message(FATAL_ERROR "${header} has no ZSTD_VERSION_${part}")
    endif()
    list(APPEND parts ${number})
  endforeach()
  list(JOIN parts . version)
  set(${out} ${version} PARENT_SCOPE)
endfunction()

onefile_read_zstd_version(${ONEFILE_ZSTD_SOURCE_DIR}/lib/zstd.h ONEFILE_ZSTD_WINDOWS_VERSION)
if(NOT EXISTS ${ONEFILE_NATIVE_ZSTD_HEADER})
  message(FATAL_ERROR "No native ${ONEFILE_NATIVE_ZSTD_HEADER} to compare the libzstd version with")
endif()
onefile_read_zstd_version(${ONEFILE_NATIVE_ZSTD_HEADER} native_zstd_version)
if(NOT ONEFILE_ZSTD_WINDOWS_VERSION VERSION_EQUAL native_zstd_version)
  message(FATAL_ERROR "libzstd source ${ONEFILE_ZSTD_WINDOWS_VERSION} differs from the native "
    "libzstd ${native_zstd_version}; fetch it again with scripts/lib/zstd-source.sh")
endif()
message(STATUS "libzstd ${ONEFILE_ZSTD_WINDOWS_VERSION} for Windows from ${ONEFILE_ZSTD_SOURCE_DIR}")

file(GLOB zstd_decompress_sources CONFIGURE_DEPENDS
  ${ONEFILE_ZSTD_SOURCE_DIR}/lib/common/*.c
  ${ONEFILE_ZSTD_SOURCE_DIR}/lib/decompress/*.c)
add_library(zstd_decompress_static STATIC ${zstd_decompress_sources})
# The amd64 assembly of the Huffman decoder assumes the System V calling
# convention; the C decoder serves Windows.
target_compile_definitions(zstd_decompress_static PRIVATE ZSTD_DISABLE_ASM=1)
target_include_directories(zstd_decompress_static SYSTEM PUBLIC ${ONEFILE_ZSTD_SOURCE_DIR}/lib)
# Third-party code: our warning set is not its contract.
set_property(TARGET zstd_decompress_static PROPERTY COMPILE_OPTIONS "")
