#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "launcher_link.h"
#include "pack_test_support.h"

using namespace packtest;

namespace {

/// A packaged application: a script that shows its arguments and a file it
/// carries, then ends with status 7.
void scriptApplication(const ScratchTree& tree) {
    tree.file("bin/app",
              "#!/bin/sh\n"
              "echo \"args: $*\"\n"
              "cat \"$(dirname \"$0\")/../share/data.txt\"\n"
              "exit 7\n",
              fs::perms(0755));
    tree.file("share/data.txt", "carried data\n");
}

void expectRunsTheApplication(const fs::path& launcher, const fs::path& scratch) {
    EXPECT_EQ(fs::status(launcher).permissions(), fs::perms(0755));
    const PackerRun run = runCaptured({launcher, "one", "two words"}, scratch);
    EXPECT_EQ(run.status, 7) << run.err;
    EXPECT_EQ(run.out, "args: one two words\ncarried data\n");
}

struct LoadSegment {
    uint64_t offset, address, alignment;
};

std::vector<LoadSegment> loadSegments(const fs::path& executable, const fs::path& scratch) {
    const PackerRun headers = runCaptured({"readelf", "-lW", executable}, scratch);
    EXPECT_EQ(headers.status, 0) << headers.err;
    std::istringstream lines(headers.out);
    std::vector<LoadSegment> segments;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string type, offset, address, physical, fileSize, memorySize, flags, alignment;
        words >> type >> offset >> address >> physical >> fileSize >> memorySize >> flags;
        if (type != "LOAD") {
            continue;
        }
        // The flags column holds one word per flag ("R E"); the alignment ends the line.
        alignment = line.substr(line.rfind(' ') + 1);
        segments.push_back({std::stoull(offset, nullptr, 16), std::stoull(address, nullptr, 16),
                            std::stoull(alignment, nullptr, 16)});
    }
    return segments;
}

}  // namespace

TEST(LauncherLink, OnlyLargeLinuxAttachedDataGoesOnHugePageAlignment) {
    const struct {
        uint64_t length;
        pack::Target target;
        bool onHugePages;
    } cases[] = {
        {pack::kHugePageAlignmentThreshold - 1, pack::Target::Linux, false},
        {pack::kHugePageAlignmentThreshold, pack::Target::Linux, true},
        {pack::kHugePageAlignmentThreshold, pack::Target::Windows, false},
    };
    for (const auto& c : cases) {
        const std::string text = pack::attachedDataAssembly("/tmp/blob", c.length, c.target);
        EXPECT_EQ(text.find(".balign 0x200000\n") != std::string::npos, c.onHugePages) << text;
        EXPECT_EQ(text.find(".section .onefile_attached") != std::string::npos, c.onHugePages)
            << text;
    }
}

TEST(LauncherLink, LargeAttachedDataGetsASegmentAlignedTo2MiBAndStillRuns) {
    ScratchTree tree;
    scriptApplication(tree);
    {
        std::ofstream filler(tree.source() / "share/filler.bin", std::ios::binary);
        const std::string mebibyte(1024 * 1024, 'x');
        for (int i = 0; i < 16; ++i) {
            filler << mebibyte;
        }
    }
    const PackerRun built =
        runPacker({"build", "--entry", "bin/app", tree.source(), tree.out()}, tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
    expectRunsTheApplication(tree.out(), tree.root());

    constexpr uint64_t k2MiB = 2 * 1024 * 1024;
    size_t aligned = 0;
    for (const LoadSegment& segment : loadSegments(tree.out(), tree.root())) {
        if (segment.alignment == k2MiB) {
            ++aligned;
            // Where the file and the addresses agree modulo 2 MiB, whole
            // huge pages of the file can back whole huge pages of memory.
            EXPECT_EQ(segment.offset % k2MiB, segment.address % k2MiB);
        }
    }
    EXPECT_EQ(aligned, 1u);
}

TEST(LauncherLink, AssemblyQuotesThePathAndStatesTheLength) {
    const std::string text = pack::attachedDataAssembly("/tmp/a \"b\"\\c\n", 40);
    EXPECT_NE(text.find(".incbin \"/tmp/a \\\"b\\\"\\\\c\\012\"\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".quad 40\n"), std::string::npos) << text;
    EXPECT_NE(text.find(".note.GNU-stack"), std::string::npos) << text;
}

TEST(LauncherLink, BlobThenLinkMakesARunnableLauncher) {
    ScratchTree tree;
    scriptApplication(tree);
    ASSERT_EQ(
        runPacker({"blob", "--entry", "bin/app", tree.source(), tree.out("app.blob")}, tree.root())
            .status,
        0);
    const PackerRun linked =
        runPacker({"link", "--target", "linux", tree.out("app.blob"), tree.out()}, tree.root());
    ASSERT_EQ(linked.status, 0) << linked.err;
    expectRunsTheApplication(tree.out(), tree.root());
}

TEST(LauncherLink, LinksAttachedDataThatDoesNotCheckOutWithAWarning) {
    ScratchTree tree;
    tree.file("run", "abc");
    ASSERT_EQ(runPacker({"blob", "--variant", "compressed", "--entry", "run", tree.source(),
                         tree.out("compressed.blob")},
                        tree.root())
                  .status,
              0);
    std::ofstream(tree.out("junk.blob")) << "not attached data";
    for (const char* blob : {"compressed.blob", "junk.blob"}) {
        const PackerRun linked = runPacker({"link", tree.out(blob), tree.out()}, tree.root());
        EXPECT_EQ(linked.status, 0) << linked.err;
        EXPECT_TRUE(linked.err.starts_with("onefile-pack: warning: ")) << linked.err;
        EXPECT_TRUE(fs::exists(tree.out())) << blob;
        fs::remove(tree.out());
    }
}

TEST(LauncherLink, BuildNeedsOnlyTheCLibrary) {
    ScratchTree tree;
    scriptApplication(tree);
    const PackerRun built =
        runPacker({"build", "--entry", "bin/app", tree.source(), tree.out()}, tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
    expectRunsTheApplication(tree.out(), tree.root());
    if (ONEFILE_SANITIZED) {
        return;  // the sanitizer runtimes come as extra libraries
    }
    const PackerRun dynamic = runCaptured({"readelf", "-d", tree.out()}, tree.root());
    ASSERT_EQ(dynamic.status, 0) << dynamic.err;
    std::istringstream lines(dynamic.out);
    std::vector<std::string> needed;
    for (std::string line; std::getline(lines, line);) {
        if (line.find("(NEEDED)") != std::string::npos) {
            needed.push_back(line.substr(line.find('[')));
        }
    }
    EXPECT_EQ(needed, std::vector<std::string>{"[libc.so.6]"});
}

TEST(LauncherLink, WorksFromAnInstalledTree) {
    ScratchTree tree;
    scriptApplication(tree);
    const fs::path prefix = tree.root() / "installed";
    const PackerRun installed = runCaptured(
        {ONEFILE_CMAKE_COMMAND, "--install", ONEFILE_BINARY_DIR, "--prefix", prefix}, tree.root());
    ASSERT_EQ(installed.status, 0) << installed.err;
    const PackerRun built = runCaptured(
        {prefix / "bin/onefile-pack", "build", "--entry", "bin/app", tree.source(), tree.out()},
        tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
    expectRunsTheApplication(tree.out(), tree.root());
}
