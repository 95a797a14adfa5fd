#pragma once

// What the Windows launcher must know of its package, and whether Windows
// can run it at all. The packer reads the package's first entry and the
// DLLs it imports: a DLL exporting run_code is loaded by the launcher's child
// role, a program (.exe) is started by the launcher itself, and a console
// program gets a console-subsystem launcher. Every name must be one that
// Windows can create, and every imported DLL must come with the package or
// with Windows.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image_bytes.h"
#include "package_record.h"
#include "pe_entry.h"
#include "source_tree.h"
#include "windows_names.h"

namespace pack {

/// A file of the package as the launcher will unpack it; facts only for the
/// files that could be the entry or one of its DLLs.
struct WindowsPackageFile {
    std::u16string name;  ///< relative, backslash separators
    std::optional<PeFacts> facts;
    std::string notPeBecause;  ///< why facts are missing, for such files
};

enum class WindowsEntryKind { RunCodeDll, Executable };

/// What the launcher's record and header get.
struct WindowsLaunchPlan {
    WindowsEntryKind entryKind = WindowsEntryKind::RunCodeDll;
    uint16_t subsystem = kPeSubsystemGui;
    /// Imported DLLs that the package does not hold, first spelling kept.
    std::vector<std::string> externalModules;
};

struct WindowsPackageReview {
    WindowsLaunchPlan plan;
    /// Each a line saying why Windows would not run the package as packed;
    /// empty when it would.
    std::vector<std::string> problems;
};

struct WindowsReviewRequest {
    std::optional<uint16_t> subsystem;     ///< --subsystem, for a DLL entry
    std::vector<std::string> systemDlls;   ///< --system-dll: DLLs the systems have
    size_t typicalRunDirectoryLength = 0;  ///< see typicalRunDirectoryLength
};

/// Reviews the package, entry first. Looks at the names, the entry (an
/// x86-64 PE: a DLL exporting run_code or a console or GUI program) and the
/// DLLs it needs, which the loader finds beside the entry (or, for a run_code
/// DLL, also at the top of the run directory) or among Windows' own.
WindowsPackageReview reviewWindowsPackage(const std::vector<WindowsPackageFile>& files,
                                          const WindowsReviewRequest& request);

/// True for the DLLs that every supported Windows has, and the API sets.
bool isWindowsSystemDll(const std::string& name);

/// The files of compressed attached data, with the facts of the entry and of
/// the files beside it or at the top. Throws PackError when the data cannot
/// be read.
std::vector<WindowsPackageFile> readWindowsPackageFiles(const std::filesystem::path& blob);

/// The files of a source tree packed in the compressed variant, entry
/// first, with the facts of the entry and of the files beside it or at the
/// top.
std::vector<WindowsPackageFile> windowsPackageFilesOf(const std::vector<SourceEntry>& entries);

/// Reviews the package's files for a Windows launcher, refuses it (PackError
/// naming the first problem) or, when options allow, warns about each
/// problem; then writes the plan into the record and the launcher's header.
/// Without files (attached data that the launcher cannot read) the plan is
/// that of a run_code DLL.
void prepareWindowsLauncher(ImageBytes& launcher, const RecordLocation& record,
                            const std::optional<std::vector<WindowsPackageFile>>& files,
                            const PackageOptions& options, const std::filesystem::path& output);

}  // namespace pack
