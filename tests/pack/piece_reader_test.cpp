// Reading a file in pieces against the size the scan recorded: the bytes
// come back whole at every size around a piece's edge, and a file that grew
// or shrank since the scan is refused.

#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "pack_error.h"
#include "pack_test_support.h"
#include "staged_output.h"

using namespace packtest;

namespace {

constexpr size_t kPiece = 4;

std::string readInPieces(const fs::path& path, uint64_t expectedSize) {
    pack::PieceReader reader(path, expectedSize, kPiece);
    std::string bytes;
    for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) {
        EXPECT_LE(piece.size(), kPiece);
        bytes.append(reinterpret_cast<const char*>(piece.data()), piece.size());
    }
    return bytes;
}

TEST(PieceReader, ReadsEverySizeAroundAPiece) {
    ScratchTree tree;
    for (const size_t size : {0, 1, 3, 4, 5, 8, 9}) {
        const std::string content = std::string("abcdefghi").substr(0, size);
        tree.file("f", content);
        EXPECT_EQ(readInPieces(tree.source() / "f", size), content) << size;
    }
}

TEST(PieceReader, RefusesAFileThatChangedSize) {
    ScratchTree tree;
    struct Case {
        const char* content;
        uint64_t recorded;
    };
    for (const Case& c : {Case{"abc", 2}, Case{"abc", 4}, Case{"abcdefgh", 7}, Case{"abcdefgh", 9},
                          Case{"", 1}, Case{"a", 0}}) {
        tree.file("f", c.content);
        try {
            readInPieces(tree.source() / "f", c.recorded);
            ADD_FAILURE() << c.content << " read as " << c.recorded << " bytes";
        } catch (const pack::PackError& error) {
            EXPECT_NE(std::string(error.what()).find("changed size while it was being packed"),
                      std::string::npos)
                << error.what();
        }
    }
}

}  // namespace
