#pragma once

// The package settings record of a prebuilt launcher (src/attached/
// package_settings.h): found by the format writers, filled in here from the
// packer's options. What no option sets keeps the launcher's default.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "target.h"

namespace pack {

/// The packer's options that end up in a launcher rather than in its
/// attached data. Texts are UTF-8.
struct PackageOptions {
    std::optional<std::string> runDirectory;  ///< both targets
    std::optional<std::string> company;       ///< windows only, as the rest
    std::optional<std::string> product;
    std::optional<std::string> version;
    std::optional<std::string> description;
    std::optional<std::filesystem::path> icon;
    /// windows: the subsystem of a launcher whose entry is a run_code DLL
    /// (2 GUI, 3 console); a program entry's launcher takes the program's.
    std::optional<uint16_t> subsystem;
    /// windows: DLLs that every target system has, beyond those the packer
    /// knows of Windows itself.
    std::vector<std::string> systemDlls;
    /// windows: a package that Windows would not run is refused; link, which
    /// packs any bytes on purpose, only warns about it.
    bool refuseUnrunnableWindowsPackage = true;
    /// linux: the application's argv[0] (kArgv0Launcher or kArgv0Entry), its
    /// fixed arguments and its NAME=VALUE variables, where
    /// "{RUN_DIRECTORY}" stands for the run directory.
    std::optional<uint32_t> argv0;
    /// both targets: a persistent run directory, unpacked once (--cache).
    /// Its default place names the package after cacheName.
    bool cache = false;
    std::string cacheName;
    std::vector<std::string> arguments;
    std::vector<std::string> environment;
};

/// Where the record lies in the launcher file.
struct RecordLocation {
    uint64_t fileOffset = 0;
    uint64_t size = 0;
};

/// The texts of a Windows launcher's version placeholders and resource, as
/// they stand in its record after the options were applied.
struct WindowsTexts {
    std::u16string company;
    std::u16string product;
    std::u16string version;
};

/// Checks that the record is one that this packer knows (size and magic) and
/// writes the options into it.
void applyPackageOptions(ImageBytes& launcher, const RecordLocation& record, Target target,
                         const PackageOptions& options);

/// The Windows texts that the record holds.
WindowsTexts windowsTextsOf(const ImageBytes& launcher, const RecordLocation& record);

/// Where the attached data lies in a packed launcher, and what the launcher
/// checks it against.
struct AttachedDataPlace {
    uint64_t offset = 0;  ///< bytes after the record's first byte
    uint64_t length = 0;
    uint64_t checksum = 0;  ///< checksumOf the attached data (src/attached/checksum.h)
    uint64_t fileSize = 0;  ///< of the whole launcher file
};

void placeAttachedData(ImageBytes& launcher, const RecordLocation& record,
                       const AttachedDataPlace& place);

/// Throws PackError unless text is valid UTF-8 that fits a text field of the
/// Windows record; option names it in the message.
void checkWindowsText(const std::string& text, const std::string& option);

/// Throws PackError unless the linux options' arguments and variables fit
/// the launcher's record and every variable is NAME=VALUE.
void checkLaunchTexts(const PackageOptions& options);

/// Throws PackError unless text is a run-directory spec that the target's
/// launcher can expand: every placeholder closed and known to it, no stray
/// '}', and short enough for the record.
void checkRunDirectorySpec(const std::string& text, Target target);

}  // namespace pack
