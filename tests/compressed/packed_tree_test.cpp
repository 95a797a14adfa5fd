/*
 * Runs the real packer on a small tree on disk and unpacks its blob through the fake Win32 layer,
 * expecting the same tree as from the hand-written example.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "compressed_walk_fixture.h"

namespace {

// The packer's compressed output for the worked example's tree unpacks exactly
// as the hand-written blob does.
TEST_F(CompressedWalkTest, PackerOutputUnpacksLikeTheWorkedExample) {
    // Apart from drive_, whose whole contents are compared below.
    ScratchDrive work;  // a plain scratch directory here
    fs::create_directories(work.root() / "tree/d");
    std::ofstream(work.root() / "tree/run") << "abc";
    std::ofstream(work.root() / "tree/d/x");
    fs::path blobPath = work.root() / "blob";
    // The entry option names the file whose path the walk has to report.
    std::string command = std::string(ONEFILE_PACK) + " blob --variant compressed --entry run '" +
                          (work.root() / "tree").string() + "' '" + blobPath.string() + "'";
    // Stops here if the packer fails, before a missing blob is read.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    std::ifstream in(blobPath, std::ios::binary);
    Bytes blob{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};

    openAndUnpack(blob, u"C:\\T\\r");

    EXPECT_EQ(applicationDllPath(), u"C:\\T\\r\\run");
    EXPECT_EQ(driveTree(), kWorkedExampleTree);
    EXPECT_EQ(readWholeFile(onDrive(u"C:\\T\\r\\run")), "abc");
    EXPECT_EQ(fs::file_size(onDrive(u"C:\\T\\r\\d\\x")), 0u);
}

}  // namespace
