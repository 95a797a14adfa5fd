#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "attached/directory_memo.h"

namespace {

// The memo is compared by length and from the end; these paths share
// prefixes, suffixes and lengths in every way that could fool that.
TEST(CreatedDirectoryMemo, AnswersExactlyForPathsSharingPrefixesAndSuffixes) {
    auto memo = std::make_unique<CreatedDirectoryMemo<char>>();
    for (const char* path : {"/run", "/run/pkg01", "/run/pkg01/sub1", "/run/pkg01/sub2"}) {
        memoRemember(*memo, path);
    }
    const struct {
        const char* path;
        bool known;
    } cases[] = {
        {"/run/pkg01/sub1", true},
        {"/run", true},
        {"/run/pkg01/sub3", false},   // same length, differs in the last character
        {"/xun/pkg01/sub1", false},   // same length, differs in the first
        {"/run/pkg01/sub", false},    // a prefix of a remembered path
        {"/run/pkg01/sub11", false},  // a remembered path is its prefix
        {"", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(memoContains(*memo, c.path), c.known) << c.path;
    }
    for (size_t i = 0; i < memo->count; ++i) {
        free(const_cast<char*>(memo->paths[i]));
    }
}

TEST(CreatedDirectoryMemo, StaysAsItIsWhenFull) {
    auto memo = std::make_unique<CreatedDirectoryMemo<char16_t>>();
    std::u16string path;
    for (size_t i = 0; i < kDirectoryMemoCapacity + 1; ++i) {
        path = u"/r/" + std::u16string(i + 1, u'd');
        memoRemember(*memo, path.c_str());
    }
    EXPECT_EQ(memo->count, kDirectoryMemoCapacity);
    EXPECT_TRUE(
        memoContains(*memo, (u"/r/" + std::u16string(kDirectoryMemoCapacity, u'd')).c_str()));
    EXPECT_FALSE(memoContains(*memo, path.c_str()));
    for (size_t i = 0; i < memo->count; ++i) {
        free(const_cast<char16_t*>(memo->paths[i]));
    }
}

}  // namespace
