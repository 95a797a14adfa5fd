#pragma once

namespace pack {

/// The launcher a package is made for.
enum class Target { Linux, Windows };

/// "linux" or "windows", as --target spells it.
inline const char* targetName(Target target) {
    return target == Target::Windows ? "windows" : "linux";
}

}  // namespace pack
