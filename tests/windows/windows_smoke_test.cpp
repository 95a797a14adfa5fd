// Proves the Windows test pipeline end to end: a cross-built binary that runs
// under Wine, sees the C runtime and Win32 the launcher relies on, and decodes
// zstd frames with the decompressor built from the libzstd source package.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <windows.h>
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/wide_char.h"

static_assert(std::is_same_v<WideChar, wchar_t>, "Win32 takes WideChar text as it is");

namespace {

// "zstd -19" of expectedPayload(), with its content checksum.
constexpr std::uint8_t kFrame[] = {
    0x28, 0xb5, 0x2f, 0xfd, 0x64, 0x8a, 0x01, 0xe5, 0x02, 0x00, 0xa4, 0x03, 0x6c, 0x69, 0x6e, 0x65,
    0x20, 0x30, 0x3a, 0x20, 0x75, 0x6e, 0x70, 0x61, 0x63, 0x6b, 0x65, 0x64, 0x20, 0x75, 0x6e, 0x64,
    0x65, 0x72, 0x20, 0x57, 0x69, 0x6e, 0x65, 0x2c, 0x20, 0x64, 0x65, 0x63, 0x6f, 0x64, 0x65, 0x64,
    0x20, 0x62, 0x79, 0x20, 0x74, 0x68, 0x65, 0x20, 0x43, 0x72, 0x0a, 0x31, 0x32, 0x33, 0x34, 0x35,
    0x36, 0x37, 0x38, 0x39, 0x31, 0x31, 0x0d, 0xa0, 0x10, 0xd8, 0xec, 0xff, 0x3b, 0x80, 0x23, 0x99,
    0x07, 0x69, 0x46, 0x04, 0xe1, 0xd4, 0xa9, 0x27, 0x9d, 0x3a, 0xf5, 0xac, 0x53, 0x4e, 0x9d, 0x74,
    0x07, 0x99, 0xa2, 0xa5, 0x2c, 0xee, 0x22, 0x1a, 0x7f, 0x24};

std::string expectedPayload() {
    std::string text;
    for (int line = 0; line < 12; ++line) {
        text +=
            "line " + std::to_string(line) + ": unpacked under Wine, decoded by the C decoder\n";
    }
    return text;
}

TEST(WindowsSmoke, RuntimeGivesTheWideArgumentVectorAndModulePath) {
    // msvcrt has no __p___wargv accessor on x64; __argc and __wargv serve both runtimes.
    ASSERT_GE(__argc, 1);
    ASSERT_NE(__wargv, nullptr);
    ASSERT_NE(__wargv[0], nullptr);

    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    ASSERT_GT(length, 4u);
    ASSERT_LT(length, static_cast<DWORD>(MAX_PATH));
    EXPECT_EQ(_wcsicmp(path + length - 4, L".exe"), 0);
}

TEST(WindowsSmoke, WholeFrameDecodes) {
    const std::string expected = expectedPayload();
    EXPECT_EQ(ZSTD_getFrameContentSize(kFrame, sizeof kFrame), expected.size());

    std::string decoded(expected.size(), '\0');
    const size_t result = ZSTD_decompress(decoded.data(), decoded.size(), kFrame, sizeof kFrame);
    ASSERT_FALSE(ZSTD_isError(result)) << ZSTD_getErrorName(result);
    EXPECT_EQ(result, expected.size());
    EXPECT_EQ(decoded, expected);
}

TEST(WindowsSmoke, StreamDecodesInSmallSlices) {
    // Slices of one input byte and three output bytes make every call stop
    // mid-block, as a small output buffer does in the launcher.
    const std::string expected = expectedPayload();
    ZSTD_DCtx* context = ZSTD_createDCtx();
    ASSERT_NE(context, nullptr);

    std::string decoded;
    ZSTD_inBuffer input = {kFrame, 0, 0};
    size_t pending = 1;
    int calls = 0;
    while (pending != 0 && calls < 100000) {
        input.size = std::min(input.pos + 1, sizeof kFrame);
        char slice[3];
        ZSTD_outBuffer output = {slice, sizeof slice, 0};
        pending = ZSTD_decompressStream(context, &output, &input);
        ASSERT_FALSE(ZSTD_isError(pending)) << ZSTD_getErrorName(pending);
        decoded.append(slice, output.pos);
        ++calls;
    }
    ZSTD_freeDCtx(context);

    EXPECT_EQ(pending, 0u);
    EXPECT_EQ(input.pos, sizeof kFrame);
    EXPECT_EQ(decoded, expected);
}

TEST(WindowsSmoke, ChecksumMismatchIsAnError) {
    std::vector<std::uint8_t> corrupt(std::begin(kFrame), std::end(kFrame));
    corrupt.back() ^= 0x01;

    std::string decoded(expectedPayload().size(), '\0');
    const size_t result =
        ZSTD_decompress(decoded.data(), decoded.size(), corrupt.data(), corrupt.size());
    ASSERT_TRUE(ZSTD_isError(result));
    EXPECT_EQ(ZSTD_getErrorCode(result), ZSTD_error_checksum_wrong);
}

}  // namespace
