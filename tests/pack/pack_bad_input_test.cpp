#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "pack_test_support.h"

using namespace packtest;

namespace {

struct BadInput {
    const char* label;
    std::function<void(const ScratchTree&)> setUp;
    std::vector<std::string> arguments;  // "SRC" and "OUT" stand for the tree's paths
    const char* expected;                // part of the message
};

void executableRun(const ScratchTree& tree) {
    tree.file("run", "#!/bin/sh\n", fs::perms(0755));
}

void makeSocket(const fs::path& path) {
    const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.native().copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    close(listener);
}

std::vector<std::string> blob(std::vector<std::string> options) {
    options.insert(options.begin(), "blob");
    options.insert(options.end(), {"SRC", "OUT"});
    return options;
}

/// link with a package option; the option is refused before anything is read.
std::vector<std::string> linkWith(const char* option, std::string value,
                                  const char* target = "linux") {
    return {"link", "--target", target, option, std::move(value), "SRC", "OUT"};
}

std::vector<std::string> compressed(const char* entry) {
    return blob({"--variant", "compressed", "--entry", entry});
}

const std::vector<BadInput> kBadInputs = {
    {"missing entry", executableRun, blob({"--entry", "nothere"}), "not found"},
    {"entry not executable", [](auto& t) { t.file("run", "x", fs::perms(0644)); },
     blob({"--entry", "run"}), "not executable"},
    {"entry is a link",
     [](auto& t) {
         executableRun(t);
         t.link("start", "run");
     },
     blob({"--entry", "start"}), "symbolic link"},
    {"absolute entry", executableRun, blob({"--entry", "/run"}), "absolute"},
    {"dot component", executableRun, blob({"--entry", "./run"}), "components"},
    {"dot-dot component", executableRun, blob({"--entry", "d/../run"}), "components"},
    {"empty component", executableRun, blob({"--entry", "run/"}), "components"},
    {"fifo",
     [](auto& t) {
         executableRun(t);
         ASSERT_EQ(mkfifo((t.source() / "pipe").c_str(), 0644), 0);
     },
     blob({"--entry", "run"}), "special file"},
    {"socket",
     [](auto& t) {
         executableRun(t);
         makeSocket(t.source() / "sock");
     },
     compressed("run"), "special file"},
    {"missing source directory", [](auto&) {}, blob({"--entry", "run"}), "not a directory"},
    {"name not UTF-8", [](auto& t) { t.file("bad\xFF", "x"); }, compressed("bad\xFF"),
     "not valid UTF-8"},
    {"backslash in a name", [](auto& t) { t.file("a\\b", "x"); }, compressed("a\\b"), "backslash"},
    {"1024 UTF-16 units",
     [](auto& t) {
         t.file("x", "x");
         std::string name;
         for (int i = 0; i < 4; ++i) {
             name += std::string(200, 'n') + "/";
         }
         t.file(name + std::string(220, 'n'), "x");  // 1024 characters
     },
     compressed("x"), "at most 1023"},
    {"link leaving the tree",
     [](auto& t) {
         t.file("run", "x");
         std::ofstream(t.root() / "outside") << "secret";
         t.link("escape", "../outside");
     },
     compressed("run"), "outside the source directory"},
    {"dangling link",
     [](auto& t) {
         t.file("run", "x");
         t.link("gone", "nothing");
     },
     compressed("run"), "cannot be resolved"},
    {"link to a directory",
     [](auto& t) {
         t.file("d/run", "x");
         t.link("dir", "d");
     },
     compressed("d/run"), "not a regular file"},
    {"level with the stored variant", executableRun, blob({"--level", "3", "--entry", "run"}),
     "--level applies"},
    {"level out of range", executableRun,
     blob({"--variant", "compressed", "--level", "99", "--entry", "run"}), "--level takes"},
    {"unknown variant", executableRun, blob({"--variant", "zip", "--entry", "run"}),
     "--variant takes"},
    {"missing entry option", executableRun, {"blob", "SRC", "OUT"}, "needs --entry"},
    {"extra operand", executableRun, {"blob", "--entry", "run", "SRC", "OUT", "more"}, "operands"},
    {"unknown subcommand", executableRun, {"pack", "SRC", "OUT"}, "unknown subcommand"},
    {"windows launcher files missing",
     executableRun,
     {"link", "--target", "windows", "--launcher-dir", "SRC", "SRC", "OUT"},
     "launcher file 'launcher-windows-x86_64.exe' is not in --launcher-dir"},
    {"windows build of the stored variant",
     executableRun,
     {"build", "--target", "windows", "--variant", "stored", "--entry", "run", "SRC", "OUT"},
     "compressed variant"},
    {"unknown placeholder", executableRun, linkWith("--run-directory", "{TEMP}/x_{NOPE}"),
     "knows no placeholder {NOPE}"},
    {"windows placeholder for linux", executableRun,
     linkWith("--run-directory", "{TEMP}/{PRODUCT}"), "knows no placeholder {PRODUCT}"},
    {"placeholder left open", executableRun, linkWith("--run-directory", "{TEMP}/x{RANDOM"),
     "leaves a placeholder open"},
    {"stray closing brace", executableRun, linkWith("--run-directory", "{TEMP}/a}b"),
     "without its '{'"},
    {"placeholder inside a placeholder", executableRun,
     linkWith("--run-directory", "{TEMP}/{a{RANDOM}}"), "inside another"},
    {"empty run directory", executableRun, linkWith("--run-directory", ""), "is empty"},
    {"run directory of 1024 bytes", executableRun,
     linkWith("--run-directory", "{TEMP}/" + std::string(1017, 'x')), "at most 1023 bytes"},
    {"run directory of 1024 UTF-16 units", executableRun,
     linkWith("--run-directory", "{TEMP}\\" + std::string(1017, 'x'), "windows"),
     "at most 1023 UTF-16 code units"},
    {"product for linux", executableRun, linkWith("--product", "App"), "windows target only"},
    {"icon for linux", executableRun, linkWith("--icon", "app.ico"), "windows target only"},
    {"five version numbers", executableRun, linkWith("--version", "1.2.3.4.5", "windows"),
     "--version takes"},
    {"version number over 65535", executableRun, linkWith("--version", "1.65536", "windows"),
     "--version takes"},
    {"product not UTF-8", executableRun, linkWith("--product", "bad\xFF", "windows"),
     "not valid UTF-8"},
    {"product of 256 UTF-16 units", executableRun,
     linkWith("--product", std::string(256, 'p'), "windows"), "at most 255"},
    {"unknown architecture", executableRun, linkWith("--arch", "arm64"), "--arch takes"},
    {"windows for aarch64", executableRun, linkWith("--arch", "aarch64", "windows"),
     "windows target takes --arch x86_64 only"},
    {"architecture for a blob", executableRun, blob({"--arch", "aarch64", "--entry", "run"}),
     "blob does not take --arch"},
    {"linux build of the compressed variant",
     executableRun,
     {"build", "--variant", "compressed", "--entry", "run", "SRC", "OUT"},
     "stored variant"},
};

}  // namespace

TEST(PackBadInput, OneLineStatusTwoAndNoOutput) {
    for (const BadInput& bad : kBadInputs) {
        SCOPED_TRACE(bad.label);
        ScratchTree tree;
        bad.setUp(tree);
        if (std::string(bad.label) == "missing source directory") {
            fs::remove(tree.source());
        }
        std::vector<std::string> arguments;
        for (const std::string& argument : bad.arguments) {
            if (argument == "SRC") {
                arguments.push_back(tree.source());
            } else if (argument == "OUT") {
                arguments.push_back(tree.out());
            } else {
                arguments.push_back(argument);
            }
        }
        const PackerRun run = runPacker(arguments, tree.root());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.starts_with("onefile-pack: ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(bad.expected), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(tree.out())));
        for (const auto& left : fs::directory_iterator(tree.root())) {
            EXPECT_NE(left.path().filename().string().front(), '.') << left.path();
        }
    }
}

TEST(PackBadInput, UnreadableFileIsRefused) {
    if (geteuid() == 0) {
        GTEST_SKIP() << "permissions do not bind root";
    }
    for (const char* variant : {"stored", "compressed"}) {
        ScratchTree tree;
        executableRun(tree);
        tree.file("secret", "x", fs::perms::none);
        const PackerRun run =
            runPacker({"blob", "--variant", variant, "--entry", "run", tree.source(), tree.out()},
                      tree.root());
        EXPECT_EQ(run.status, 2) << variant;
        EXPECT_NE(run.err.find("cannot read"), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(tree.out()));
    }
}

TEST(PackBadInput, ExistingOutputSurvivesAFailure) {
    ScratchTree tree;
    tree.file("run", "x", fs::perms(0644));
    std::ofstream(tree.out()) << "before";
    const PackerRun run =
        runPacker({"blob", "--entry", "run", tree.source(), tree.out()}, tree.root());
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(readFile(tree.out()), "before");
}

TEST(PackHelp, ExplainsEveryOption) {
    ScratchTree tree;
    const PackerRun run = runPacker({"--help"}, tree.root());
    EXPECT_EQ(run.status, 0);
    for (const char* option :
         {"--entry", "--variant", "--level", "--target", "--arch", "--launcher-dir",
          "--run-directory", "--company", "--product", "--version", "--description", "--icon",
          "blob", "list", "link", "build"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}
