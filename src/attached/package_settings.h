#pragma once

// The package settings: a record in the launcher executable, in a section of
// its own named ".onefile", that the packer fills in when it turns a prebuilt
// launcher into a package. It says where the attached data lies and holds
// what the packer's options decide (the run-directory spec, and in the
// Windows build the texts behind COMPANY, PRODUCT and VERSION). The prebuilt
// launcher carries the defaults, which a packer keeps where no option is given.
// In the Windows build it also says how the first entry is started and what
// the application needs from outside the package; in the Linux build, the
// application's own argv[0], fixed arguments and environment.
//
// The layout is shared with the packer, which writes it into launcher files
// byte by byte: every field is little-endian and there is no padding.

#include <stddef.h>
#include <stdint.h>

/// Identifies the record and its layout; a packer refuses a launcher whose
/// record carries other bytes (one built from a different version).
inline constexpr unsigned char kPackageSettingsMagic[16] = {'o', 'n', 'e', 'f', 'i', 'l', 'e', ' ',
                                                            'p', 'a', 'c', 'k', 'a', 'g', 'e', 4};
inline constexpr const char* kPackageSettingsSection = ".onefile";
inline constexpr size_t kRunDirectorySpecCapacity = 1024;
inline constexpr size_t kPackageTextCapacity = 256;
inline constexpr size_t kExternalModulesCapacity = 2048;
inline constexpr size_t kLaunchTextCapacity = 4096;

/// What the run directory is: new on every run and removed at its end, or
/// a persistent one that a first run unpacks and publishes and later runs use
/// as it is (onefile-pack --cache).
inline constexpr uint32_t kRunDirectoryPerRun = 0;
inline constexpr uint32_t kRunDirectoryCached = 1;

/// How the Windows launcher starts its first entry: as a DLL exporting
/// run_code, which a second process of the launcher (the child role) loads and
/// calls, or as an executable, which the launcher itself starts as its child.
inline constexpr uint32_t kEntryRunCodeDll = 0;
inline constexpr uint32_t kEntryExecutable = 1;
/// What the Linux launcher gives its application as argv[0]: its own path
/// (what a program started from the one file expects to see), or the
/// entry's path in the run directory (an interpreter that finds its files
/// beside itself, a program that takes its command from its name).
inline constexpr uint32_t kArgv0Launcher = 0;
inline constexpr uint32_t kArgv0Entry = 1;
/// The placeholder that the Linux package's arguments and environment may
/// hold: the run directory, which is new on every run.
inline constexpr const char* kRunDirectoryPlaceholder = "{RUN_DIRECTORY}";
/// PE subsystems of a Windows launcher.
inline constexpr uint32_t kSubsystemGui = 2;
inline constexpr uint32_t kSubsystemConsole = 3;

template <typename Char>
struct PackageSettings {
    unsigned char magic[16];
    /// Bytes from the record's first byte to the attached data's first byte:
    /// the two may land anywhere in memory, but always this far apart. 0 in a
    /// launcher that carries no attached data.
    uint64_t attachedDataOffset;
    /// The total length of the attached data, header to the end of the trailer.
    uint64_t attachedDataLength;
    /// attachedDataChecksum() of the attached data, all of it, so that the
    /// launcher can tell changed bytes before it starts the application.
    uint64_t attachedDataChecksum;
    /// The size of the whole launcher file as the packer wrote it: a shorter
    /// file was cut short on its way.
    uint64_t packedFileSize;
    /// kRunDirectoryPerRun or kRunDirectoryCached.
    uint32_t runDirectoryKind;
    uint32_t reserved;
    /// The template of the run directory's path, NUL-terminated.
    Char runDirectorySpec[kRunDirectorySpecCapacity];
};

/// The Windows build's record adds the texts of its version placeholders,
/// which its version resource repeats, and what it knows of the application.
template <typename Char>
struct WindowsPackageSettings {
    PackageSettings<Char> common;
    Char companyName[kPackageTextCapacity];
    Char productName[kPackageTextCapacity];
    Char versionText[kPackageTextCapacity];
    /// kEntryRunCodeDll or kEntryExecutable.
    uint32_t entryKind;
    /// The subsystem that the packer gave the launcher's PE header: a console
    /// launcher shares its console with the application.
    uint32_t subsystem;
    /// The DLLs that the application imports from outside the package, each
    /// with its NUL, then an empty name: when the application cannot be
    /// loaded for want of a module, the launcher looks for the missing one
    /// among them.
    Char externalModules[kExternalModulesCapacity];
};

/// The Linux build's record adds the application's command line.
struct LinuxPackageSettings {
    PackageSettings<char> common;
    /// kArgv0Launcher or kArgv0Entry.
    uint32_t argv0;
    /// Texts in arguments, which come before the user's arguments.
    uint32_t argumentCount;
    /// NAME=VALUE texts in environment, set for the application.
    uint32_t environmentCount;
    uint32_t reserved;
    /// argumentCount NUL-terminated texts, one after the other.
    char arguments[kLaunchTextCapacity];
    /// environmentCount NUL-terminated texts, one after the other.
    char environment[kLaunchTextCapacity];
};

inline constexpr size_t kPackageSettingsHeaderSize = 56;
static_assert(sizeof(PackageSettings<char>) ==
              kPackageSettingsHeaderSize + kRunDirectorySpecCapacity);
static_assert(sizeof(PackageSettings<char16_t>) ==
              kPackageSettingsHeaderSize + 2 * kRunDirectorySpecCapacity);
static_assert(sizeof(LinuxPackageSettings) ==
              sizeof(PackageSettings<char>) + 16 + 2 * kLaunchTextCapacity);
static_assert(sizeof(WindowsPackageSettings<char16_t>) == sizeof(PackageSettings<char16_t>) +
                                                              3 * 2 * kPackageTextCapacity + 2 * 4 +
                                                              2 * kExternalModulesCapacity);
static_assert(offsetof(WindowsPackageSettings<char16_t>, entryKind) ==
              sizeof(PackageSettings<char16_t>) + 3 * 2 * kPackageTextCapacity);

/// The attached data that the record points at; null in a launcher that
/// carries none.
template <typename Char>
const unsigned char* attachedDataOf(const PackageSettings<Char>& settings) {
    if (settings.attachedDataOffset == 0) {
        return nullptr;
    }
    // Address arithmetic rather than pointer arithmetic: the data is not part
    // of the record's object.
    return reinterpret_cast<const unsigned char*>(reinterpret_cast<uintptr_t>(&settings) +
                                                  settings.attachedDataOffset);
}

/// The run-directory spec, or null when it has no terminator in its field
/// (a damaged launcher file): it is never read past its field.
template <typename Char>
const Char* runDirectorySpecOf(const PackageSettings<Char>& settings) {
    for (Char c : settings.runDirectorySpec) {
        if (c == 0) {
            return settings.runDirectorySpec;
        }
    }
    return nullptr;
}

/// A record with the magic, no attached data and the given spec: what a
/// prebuilt launcher carries. The spec is ASCII, widened for 16-bit builds.
template <typename Char, size_t N>
constexpr PackageSettings<Char> prebuiltPackageSettings(const char (&spec)[N]) {
    static_assert(N <= kRunDirectorySpecCapacity, "the spec fits its field");
    PackageSettings<Char> settings{};
    for (size_t i = 0; i < sizeof settings.magic; ++i) {
        settings.magic[i] = kPackageSettingsMagic[i];
    }
    for (size_t i = 0; i < N; ++i) {
        settings.runDirectorySpec[i] = static_cast<Char>(spec[i]);
    }
    return settings;
}
