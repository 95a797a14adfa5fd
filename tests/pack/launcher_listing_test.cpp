// list reads a finished launcher as it reads attached data on its own, after
// checking it against what the packer recorded; names show on one line.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "pack_test_support.h"

using namespace packtest;
using namespace std::string_literals;

namespace {

PackerRun list(const fs::path& file, const ScratchTree& tree) {
    return runPacker({"list", file}, tree.root());
}

/// A Linux launcher of a small script application, at tree.out("app").
void buildScriptLauncher(const ScratchTree& tree) {
    tree.file("bin/app", "#!/bin/sh\necho packed\n", fs::perms(0755));
    tree.file("share/data.txt", "data");
    tree.link("bin/data", "../share/data.txt");
    const PackerRun built =
        runPacker({"build", "--entry", "bin/app", tree.source(), tree.out("app")}, tree.root());
    ASSERT_EQ(built.status, 0) << built.err;
}

}  // namespace

TEST(LauncherListing, ListsALinuxLauncherAsItsAttachedData) {
    ScratchTree tree;
    buildScriptLauncher(tree);
    ASSERT_EQ(runPacker({"blob", "--variant", "faithful", "--entry", "bin/app", tree.source(),
                         tree.out("blob")},
                        tree.root())
                  .status,
              0);
    const PackerRun fromLauncher = list(tree.out("app"), tree);
    EXPECT_EQ(fromLauncher.status, 0) << fromLauncher.err;
    EXPECT_EQ(fromLauncher.out, list(tree.out("blob"), tree).out);
    EXPECT_NE(fromLauncher.out.find("\t22\tbin/app\n"), std::string::npos) << fromLauncher.out;
}

TEST(LauncherListing, RefusesLaunchersThatAreNotAsPacked) {
    ScratchTree tree;
    buildScriptLauncher(tree);
    const std::string packed = readFile(tree.out("app"));
    std::string changed = packed;
    const size_t script = changed.find("echo packed");
    ASSERT_NE(script, std::string::npos);
    changed[script] = 'E';

    const struct {
        const char* what;
        std::string bytes;
        const char* line;
    } cases[] = {
        {"a changed byte of the data", changed, "is damaged"},
        {"cut short", packed.substr(0, packed.size() - 1), "cut short"},
        {"with bytes added", packed + "x", "cut short or added to"},
        {"a prebuilt launcher",
         readFile(fs::path(ONEFILE_BINARY_DIR) / "lib/onefile/launcher-linux-x86_64"),
         "carries no attached data"},
        {"some other program", readFile("/bin/true"), "has no section .onefile"},
    };
    for (const auto& example : cases) {
        SCOPED_TRACE(example.what);
        std::ofstream(tree.out("bad"), std::ios::binary) << example.bytes;
        const PackerRun run = list(tree.out("bad"), tree);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(example.line), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

TEST(LauncherListing, ControlCharactersAndBackslashesAreEscaped) {
    ScratchTree tree;
    tree.file("run", "#!/bin/sh\n", fs::perms(0755));
    tree.file("two\nlines", "x");
    tree.file("tab\there", "x");
    tree.file("back\\slash", "x");
    tree.file("bell\x07\x7f", "x");
    tree.link("link", "target\nwith a newline");
    ASSERT_EQ(runPacker({"blob", "--entry", "run", tree.source(), tree.out()}, tree.root()).status,
              0);
    const PackerRun run = list(tree.out(), tree);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "x-\t10\trun\n"
              "--\t1\tback\\\\slash\n"
              "--\t1\tbell\\x07\\x7f\n"
              "-l\t-> target\\nwith a newline\tlink\n"
              "--\t1\ttab\\there\n"
              "--\t1\ttwo\\nlines\n");
}
