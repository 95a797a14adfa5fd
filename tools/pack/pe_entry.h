#pragma once

// What the packer reads of the PE files of a Windows package: the machine,
// whether the file is a DLL or a program, its subsystem, the DLLs it imports
// and the names it exports. Any bytes may come in; every read is checked
// against the file's size, and a file that is not a readable PE gives a
// reason instead of facts.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace pack {

inline constexpr uint16_t kPeMachineAmd64 = 0x8664;
inline constexpr uint16_t kPeSubsystemGui = 2;
inline constexpr uint16_t kPeSubsystemConsole = 3;

struct PeFacts {
    uint16_t machine = 0;
    bool isDll = false;
    uint16_t subsystem = 0;
    /// The DLL names of the import directory, as spelt there, in its order.
    /// Delay-loaded DLLs are not among them: a missing one fails only when
    /// the application calls into it.
    std::vector<std::string> imports;
    /// The names of the export directory.
    std::vector<std::string> exports;
};

/// The facts of a PE image file, or nullopt with the reason in problem
/// ("it is not a PE file", "its import directory lies outside the file", ...).
std::optional<PeFacts> readPeFacts(std::span<const unsigned char> file, std::string& problem);

/// "x86-64", "x86", "ARM64", ... or the machine number in hexadecimal.
std::string peMachineName(uint16_t machine);

}  // namespace pack
