#pragma once

// The names of a Windows package as Windows will have to create them below
// the run directory. A name that Linux takes but Windows refuses, or makes
// into another file, would fail at run time with the application half
// unpacked; the packer finds these first.

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pack {

/// Longest path that the launcher unpacks to (its buffers hold 4096 UTF-16
/// units with the terminator).
inline constexpr size_t kLongestUnpackedPath = 4095;
/// Longest path from which Windows starts a program or loads a DLL on
/// systems without long-path support (MAX_PATH with its terminator).
inline constexpr size_t kLongestLoadablePath = 259;

/// Why Windows cannot create this name (backslash-separated, relative), or
/// nullopt when it can: a reserved device name (CON, PRN, AUX, NUL, COM1-9,
/// LPT1-9, CONIN$, CONOUT$) in any component, with or without extension; one
/// of < > : " | ? * or a control character; a component that ends in a dot
/// or a space, or is longer than 255 units.
std::optional<std::string> windowsNameProblem(const std::u16string& name);

/// The name as Windows compares names: letters folded to one case.
std::u16string caseFoldedName(const std::u16string& name);

/// The first two names (or directories above them) that differ only in case,
/// which on Windows would be one file or directory.
std::optional<std::pair<std::u16string, std::u16string>> firstCaseClash(
    const std::vector<std::u16string>& names);

/// The values of a package's spec placeholders under a typical Windows
/// installation, for estimating how long its run directory's path will be:
/// a user name of 20 characters (the longest Windows allows), the temporary
/// directory below the profile, the launcher in the user's downloads, and
/// the longest process id and identity values.
struct TypicalRunDirectoryValues {
    std::u16string company;
    std::u16string product;
    std::u16string version;
    std::u16string launcherFileName;  ///< the packed launcher's file name
};

/// The length of the full run directory path that spec gives under those
/// values.
size_t typicalRunDirectoryLength(const std::u16string& spec,
                                 const TypicalRunDirectoryValues& values);

}  // namespace pack
