#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pack {

/// The processor a launcher runs on. The attached data is the same for
/// every architecture; only the prebuilt launcher differs.
enum class Architecture { X86_64, Aarch64 };

/// "x86_64" or "aarch64", as --arch and the launcher file names spell it.
inline const char* architectureName(Architecture architecture) {
    return architecture == Architecture::Aarch64 ? "aarch64" : "x86_64";
}

inline std::optional<Architecture> architectureNamed(std::string_view name) {
    if (name == "x86_64") {
        return Architecture::X86_64;
    }
    if (name == "aarch64") {
        return Architecture::Aarch64;
    }
    return std::nullopt;
}

/// The machine this packer runs on: what a Linux launcher is made for unless
/// --arch says otherwise.
inline constexpr Architecture kOwnArchitecture =
#if defined(__aarch64__)
    Architecture::Aarch64;
#else
    Architecture::X86_64;
#endif

/// e_machine of the architecture's ELF programs (EM_X86_64, EM_AARCH64).
inline uint16_t elfMachine(Architecture architecture) {
    return architecture == Architecture::Aarch64 ? 183 : 62;
}

/// The architecture whose ELF programs have e_machine machine, if any.
inline std::optional<Architecture> architectureOfElfMachine(uint16_t machine) {
    for (Architecture architecture : {Architecture::X86_64, Architecture::Aarch64}) {
        if (elfMachine(architecture) == machine) {
            return architecture;
        }
    }
    return std::nullopt;
}

/// "aarch64", or "ELF machine 40" for a machine without a launcher.
inline std::string elfMachineName(uint16_t machine) {
    const std::optional<Architecture> architecture = architectureOfElfMachine(machine);
    return architecture ? architectureName(*architecture)
                        : "ELF machine " + std::to_string(machine);
}

}  // namespace pack
