# Cross build for x86-64 Windows with Debian's mingw-w64 toolchain (posix
# thread model). Everything links statically, so the executables need no
# libstdc++, libgcc or winpthread DLL beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(ONEFILE_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${ONEFILE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${ONEFILE_MINGW_TRIPLE}-g++-posix)
set(CMAKE_ASM_COMPILER ${ONEFILE_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_RC_COMPILER ${ONEFILE_MINGW_TRIPLE}-windres)

# Headers and libraries come from the cross sysroot only; build-time programs
# from the build machine.
set(CMAKE_FIND_ROOT_PATH /usr/${ONEFILE_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT -static)
set(CMAKE_SHARED_LINKER_FLAGS_INIT -static)
