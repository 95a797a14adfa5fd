# Installs the named Debian packages that are missing, quietly; does nothing
# when all are present, so a prepared machine never touches the network.
ensure_packages() {
    local missing=()
    local package
    for package in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$package")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing ${missing[*]}" >&2
    local sudo=()
    [ "$(id -u)" -eq 0 ] || sudo=(sudo)
    export DEBIAN_FRONTEND=noninteractive
    "${sudo[@]}" apt-get update -qq -o DPkg::Lock::Timeout=600 >/dev/null
    # Other installs may be running; wait for dpkg's lock instead of failing.
    "${sudo[@]}" apt-get install -y -qq --no-install-recommends -o DPkg::Lock::Timeout=600 \
        "${missing[@]}" >/dev/null
}

# What every native build needs; an x86-64 build cross-builds the aarch64
# launcher too.
ensure_native_toolchain() {
    ensure_packages cmake ninja-build g++ gcc libc6-dev binutils libgtest-dev libgmock-dev \
        libzstd-dev zstd musl-tools musl-dev
    [ "$(uname -m)" != x86_64 ] || ensure_aarch64_toolchain
}

# Real programs that the end-to-end tests pack as applications: an
# interpreter with its standard library and a multi-call program.
ensure_end_to_end_programs() {
    ensure_packages python3 busybox
}

# The aarch64 cross build (cmake/toolchain-aarch64-linux.cmake): the cross
# compiler, and musl for arm64 through Debian's multiarch, for which dpkg must
# know the arm64 architecture first (ensure_packages then updates the lists).
ensure_aarch64_toolchain() {
    if ! dpkg --print-foreign-architectures | grep -qx arm64; then
        echo "Adding the arm64 architecture to dpkg" >&2
        local sudo=()
        [ "$(id -u)" -eq 0 ] || sudo=(sudo)
        "${sudo[@]}" dpkg --add-architecture arm64
    fi
    ensure_packages g++-aarch64-linux-gnu musl-dev:arm64
}

# What runs aarch64 programs on an x86-64 machine: qemu's static user-mode
# emulator. The aarch64 end-to-end suite and `scripts/demo --arch aarch64`
# register it in a binfmt_misc of their own; the machine's stays untouched.
ensure_aarch64_emulator() {
    ensure_packages qemu-user-static
}

# What the Windows cross build and its tests under Wine need. wine64 alone runs
# the 64-bit test binaries, so no i386 architecture is added. dpkg-dev unpacks
# the libzstd source package (dpkg-source).
# The build also compiles the packer and the icon maker for the build machine,
# and the console event test runs on a pseudo-terminal from script (bsdutils).
ensure_windows_toolchain() {
    ensure_native_toolchain
    ensure_packages g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 googletest dpkg-dev \
        bsdutils
}

# What scripts/bench needs beyond the native build: gnuplot draws the chart,
# valgrind counts the launcher's instructions.
ensure_bench_tools() {
    ensure_packages gnuplot-nox valgrind
}

# What the libFuzzer targets need on top of the native toolchain: clang and
# its runtime libraries, libFuzzer among them.
ensure_fuzz_toolchain() {
    ensure_packages clang libclang-rt-14-dev
}
