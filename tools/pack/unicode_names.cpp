/*
 * Converts names between UTF-8 and UTF-16 and rejects malformed input instead of repairing it.
 * Each direction decodes one code point at a time, checks it and appends it in the other encoding.
 * One bad sequence anywhere gives nullopt for the whole text, while an empty text converts to an
 * empty string.
 */
#include "unicode_names.h"

#include <cstdint>

namespace pack {

namespace {

// High surrogates run from D800 up to DC00, low ones from there up to E000, which is itself
// excluded.
constexpr char32_t kHighSurrogateFirst = 0xD800;
constexpr char32_t kLowSurrogateFirst = 0xDC00;
constexpr char32_t kSurrogateEnd = 0xE000;

bool isContinuation(unsigned char byte) {
    return (byte & 0xC0) == 0x80;
}

// Splits the code point into groups of six bits, lowest group last: U+20AC becomes E2 82 AC.
void appendUtf8(std::string& out, char32_t codePoint) {
    auto put = [&out](char32_t value) { out.push_back(static_cast<char>(value)); };
    if (codePoint < 0x80) {
        put(codePoint);
    } else if (codePoint < 0x800) {
        put(0xC0 | (codePoint >> 6));
        put(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        put(0xE0 | (codePoint >> 12));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    } else {
        put(0xF0 | (codePoint >> 18));
        put(0x80 | ((codePoint >> 12) & 0x3F));
        put(0x80 | ((codePoint >> 6) & 0x3F));
        put(0x80 | (codePoint & 0x3F));
    }
}

}  // namespace

std::optional<std::u16string> utf8ToUtf16(std::string_view text) {
    std::u16string out;
    size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        size_t length = 0;
        char32_t codePoint = 0;
        // The least code point that needs this length; C0 80 decodes to 0, below 0x80, and is
        // refused as overlong.
        char32_t smallest = 0;
        if (lead < 0x80) {
            length = 1;
            codePoint = lead;
        } else if ((lead & 0xE0) == 0xC0) {
            length = 2;
            codePoint = lead & 0x1Fu;
            smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            codePoint = lead & 0x0Fu;
            smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            codePoint = lead & 0x07u;
            smallest = 0x10000;
        } else {
            return std::nullopt;
        }
        // Written as a subtraction from the size, so that the loop below cannot read past the end.
        if (text.size() - i < length) {
            return std::nullopt;
        }
        for (size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            if (!isContinuation(next)) {
                return std::nullopt;
            }
            codePoint = (codePoint << 6) | (next & 0x3Fu);
        }
        // A lead byte of F5 passes the tests above but decodes to at least 0x140000, so it is
        // caught here.
        if (codePoint < smallest || codePoint > 0x10FFFF ||
            (codePoint >= kHighSurrogateFirst && codePoint < kSurrogateEnd)) {
            return std::nullopt;
        }
        // U+1F600 has the offset F600, whose upper ten bits give D83D and lower ten DE00.
        if (codePoint >= 0x10000) {
            const char32_t offset = codePoint - 0x10000;
            out.push_back(static_cast<char16_t>(kHighSurrogateFirst + (offset >> 10)));
            out.push_back(static_cast<char16_t>(kLowSurrogateFirst + (offset & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(codePoint));
        }
        i += length;
    }
    return out;
}

std::optional<std::string> utf16ToUtf8(std::u16string_view text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        const char32_t unit = text[i];
        // A low surrogate is valid only after a high one, and that case consumes it below.
        if (unit >= kLowSurrogateFirst && unit < kSurrogateEnd) {
            return std::nullopt;
        }
        if (unit >= kHighSurrogateFirst && unit < kLowSurrogateFirst) {
            if (i + 1 == text.size()) {
                return std::nullopt;
            }
            const char32_t low = text[i + 1];
            if (low < kLowSurrogateFirst || low >= kSurrogateEnd) {
                return std::nullopt;
            }
            // The reverse of the split above: D83D DE00 gives 10000 + F400 + 200 = 1F600.
            appendUtf8(out,
                       0x10000 + ((unit - kHighSurrogateFirst) << 10) + (low - kLowSurrogateFirst));
            ++i;
        } else {
            appendUtf8(out, unit);
        }
    }
    return out;
}

}  // namespace pack
