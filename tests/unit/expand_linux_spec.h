#pragma once

#include <memory>
#include <optional>
#include <string>

#include "naming/naming_linux.h"

/// The Linux expansion into a heap buffer of exactly capacity characters, so
/// the sanitizer build catches any write past it; empty when it returns false.
inline std::optional<std::string> expandLinuxSpec(const char* spec,
                                                  size_t capacity = kPathCapacity) {
    auto output = std::make_unique<char[]>(capacity);
    if (!expandSpec(output.get(), spec, capacity)) {
        return std::nullopt;
    }
    return std::string(output.get());
}
