#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "elf_launcher.h"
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

/// The packed launcher's headers, checked against the rules that the packer
/// promises to keep.
void expectElfRulesKept(const fs::path& launcher) {
    const std::string bytes = readFile(launcher);
    const pack::ImageBytes image({bytes.begin(), bytes.end()}, launcher.string());
    EXPECT_NO_THROW(pack::checkElfLauncher(image, bytes.size()));
}

/// What readelf says of the file, which must come without a complaint.
std::string readelf(const std::string& options, const fs::path& file, const fs::path& scratch) {
    const PackerRun run = runCaptured({"readelf", options, file}, scratch);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    return run.out;
}

}  // namespace

TEST(LauncherLink, OnlyLargeLinuxAttachedDataGoesOnHugePageAlignment) {
    constexpr uint64_t k2MiB = 2 * 1024 * 1024;
    for (const uint64_t length :
         {pack::kHugePageAlignmentThreshold - 1, pack::kHugePageAlignmentThreshold}) {
        SCOPED_TRACE(length);
        ScratchTree tree;
        {
            // Any bytes will do: the packer only warns about them.
            std::ofstream blob(tree.out("blob"), std::ios::binary);
            blob << "ZEX" << std::string(length - 3, '\0');
        }
        const PackerRun linked = runPacker({"link", tree.out("blob"), tree.out()}, tree.root());
        ASSERT_EQ(linked.status, 0) << linked.err;
        expectElfRulesKept(tree.out());
        const std::vector<LoadSegment> segments = loadSegments(tree.out(), tree.root());
        ASSERT_FALSE(segments.empty());
        const LoadSegment& last = segments.back();
        EXPECT_EQ(last.alignment == k2MiB, length >= pack::kHugePageAlignmentThreshold);
    }
}

TEST(LauncherLink, LargeAttachedDataStartsOn2MiBAndStillRuns) {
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
    expectElfRulesKept(tree.out());

    constexpr uint64_t k2MiB = 2 * 1024 * 1024;
    const LoadSegment last = loadSegments(tree.out(), tree.root()).back();
    EXPECT_EQ(last.alignment, k2MiB);
    // Where the file and the addresses agree modulo 2 MiB, whole huge pages
    // of the file can back whole huge pages of memory.
    EXPECT_EQ(last.offset % k2MiB, last.address % k2MiB);
    // The record at the start of the segment says where the data starts:
    // on a 2 MiB boundary, which must hold the header.
    const std::string bytes = readFile(tree.out());
    uint64_t dataStart = 0;
    std::memcpy(&dataStart, bytes.data() + last.offset + 16, sizeof dataStart);
    EXPECT_EQ((last.address + dataStart) % k2MiB, 0u);
    EXPECT_EQ(bytes.substr(last.offset + dataStart, 3), "ZEZ");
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
    expectElfRulesKept(tree.out());
    // The tools of the system read it as any other program.
    const std::string sections = readelf("-lSW", tree.out(), tree.root());
    EXPECT_NE(sections.find(".onefile"), std::string::npos) << sections;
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

TEST(LauncherLink, TheSameInputGivesTheSameLauncher) {
    ScratchTree tree;
    scriptApplication(tree);
    for (const char* name : {"first", "second"}) {
        ASSERT_EQ(
            runPacker({"build", "--entry", "bin/app", tree.source(), tree.out(name)}, tree.root())
                .status,
            0);
    }
    EXPECT_EQ(readFile(tree.out("first")), readFile(tree.out("second")));
}

// The launcher runs on any Linux: it asks nothing of the system it runs on,
// not even a C library. Sanitizer builds need the system's C library and
// their runtimes, so there it is a dynamic program.
TEST(LauncherLink, LauncherNeedsNoSharedLibrary) {
    ScratchTree tree;
    scriptApplication(tree);
    const PackerRun built =
        runPacker({"build", "--entry", "bin/app", tree.source(), tree.out()}, tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
    expectRunsTheApplication(tree.out(), tree.root());
    if (ONEFILE_SANITIZED) {
        GTEST_SKIP() << "sanitizer builds link the launcher dynamically";
    }
    EXPECT_EQ(readelf("-d", tree.out(), tree.root()),
              "\nThere is no dynamic section in this file.\n");
    const std::string segments = readelf("-lW", tree.out(), tree.root());
    EXPECT_EQ(segments.find("INTERP"), std::string::npos) << segments;
}

// Packing needs nothing but the packer: no compiler, assembler or linker.
TEST(LauncherLink, PacksWithNothingButThePackerOnThePath) {
    ScratchTree tree;
    scriptApplication(tree);
    char emptyPath[] = "PATH=";
    char* environment[] = {emptyPath, nullptr};
    const PackerRun built =
        runCaptured({ONEFILE_PACK_PATH, "build", "--entry", "bin/app", tree.source(), tree.out()},
                    tree.root(), environment);
    ASSERT_EQ(built.status, 0) << built.err;
    expectRunsTheApplication(tree.out(), tree.root());
}

// Any machine packs for either architecture: the launchers differ, the
// attached data is the same bytes. Without --arch, linux means this machine,
// which is x86-64 wherever the aarch64 launcher is cross-built.
TEST(LauncherLink, PacksForEitherArchitectureWithTheSameAttachedData) {
    const fs::path launchers = fs::path(ONEFILE_BINARY_DIR) / "lib/onefile";
    if (!fs::exists(launchers / "launcher-linux-aarch64")) {
        GTEST_SKIP() << "this build makes no aarch64 launcher";
    }
    ScratchTree tree;
    scriptApplication(tree);
    ASSERT_EQ(runPacker({"blob", "--variant", "faithful", "--entry", "bin/app", tree.source(),
                         tree.out("app.blob")},
                        tree.root())
                  .status,
              0);
    const std::string attachedData = readFile(tree.out("app.blob"));
    const struct {
        const char* architecture;
        uint16_t machine;  // e_machine
    } kinds[] = {{"x86_64", 62}, {"aarch64", 183}};
    for (const auto& kind : kinds) {
        SCOPED_TRACE(kind.architecture);
        const fs::path launcher = tree.out(kind.architecture);
        const PackerRun built = runPacker(
            {"build", "--arch", kind.architecture, "--entry", "bin/app", tree.source(), launcher},
            tree.root());
        ASSERT_EQ(built.status, 0) << built.err;
        expectElfRulesKept(launcher);
        const std::string bytes = readFile(launcher);
        uint16_t machine = 0;
        std::memcpy(&machine, bytes.data() + 18, sizeof machine);
        EXPECT_EQ(machine, kind.machine);
        EXPECT_NE(bytes.find(attachedData), std::string::npos);
    }
    const PackerRun native =
        runPacker({"build", "--entry", "bin/app", tree.source(), tree.out()}, tree.root());
    ASSERT_EQ(native.status, 0) << native.err;
    EXPECT_EQ(readFile(tree.out()), readFile(tree.out("x86_64")));
}

// A prebuilt launcher of the wrong architecture in the launcher directory is
// refused, not packed into a program that could never start.
TEST(LauncherLink, RefusesALauncherOfAnotherArchitecture) {
    ScratchTree tree;
    fs::create_directory(tree.out("launchers"));
    fs::copy_file(fs::path(ONEFILE_BINARY_DIR) / "lib/onefile/launcher-linux-x86_64",
                  tree.out("launchers") / "launcher-linux-aarch64");
    std::ofstream(tree.out("blob"), std::ios::binary) << "any bytes";
    const PackerRun run = runPacker({"link", "--arch", "aarch64", "--launcher-dir",
                                     tree.out("launchers"), tree.out("blob"), tree.out()},
                                    tree.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("is not a usable launcher file: it is a program for x86_64, not "
                           "aarch64\n"),
              std::string::npos)
        << run.err;
    EXPECT_FALSE(fs::exists(tree.out()));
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
