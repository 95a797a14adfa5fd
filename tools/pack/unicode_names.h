#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pack {

/// Strict UTF-8 to UTF-16: no overlong forms, no surrogates, nothing above
/// U+10FFFF. Empty when text is not valid UTF-8.
std::optional<std::u16string> utf8ToUtf16(std::string_view text);

/// UTF-16 back to UTF-8; empty when a surrogate is unpaired.
std::optional<std::string> utf16ToUtf8(std::u16string_view text);

}  // namespace pack
