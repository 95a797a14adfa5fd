# Cross build for aarch64 Linux with Debian's g++-aarch64-linux-gnu. It makes
# the programs that run on aarch64: launcher-linux-aarch64 (static, on musl
# from musl-dev:arm64) and the applications that the end-to-end tests pack.
# Tools and tests that run on the build machine come from a native build,
# which drives this one (src/run/linux/CMakeLists.txt).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(ONEFILE_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${ONEFILE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${ONEFILE_CROSS_TRIPLE}-g++)
set(CMAKE_ASM_COMPILER ${ONEFILE_CROSS_TRIPLE}-gcc)
