#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string_view>

#include "pack_test_support.h"

using namespace packtest;
using namespace std::string_literals;

namespace {

struct BadInput {
    const char* label;
    std::function<void(const ScratchTree&)> setUp;
    // "SRC", "OUT" and "ROOT" stand for the tree's paths, here and in expected
    std::vector<std::string> arguments;
    const char* expected;  // part of the message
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

/// build for x86-64 Linux, whose launcher every native build makes.
std::vector<std::string> linuxBuild(const char* entry) {
    return {"build", "--arch", "x86_64", "--entry", entry, "SRC", "OUT"};
}

/// An entry "run" that starts with these bytes.
std::function<void(const ScratchTree&)> entryStarting(std::string bytes) {
    return [bytes](const ScratchTree& t) { t.file("run", bytes, fs::perms(0755)); };
}

/// The 64-byte header of a little-endian 64-bit ELF file.
std::string elfHeader(uint16_t type, uint16_t machine, char elfClass = 2) {
    std::string header(64, '\0');
    header.replace(0, 4,
                   "\x7f"
                   "ELF");
    header[4] = elfClass;
    header[5] = 1;
    header[16] = static_cast<char>(type);
    header[18] = static_cast<char>(machine & 0xFF);
    header[19] = static_cast<char>(machine >> 8);
    return header;
}

/// Files that link and build take besides the tree, in ROOT: a blob, an icon
/// and a launcher directory. They are refused before they are read.
void linkInputs(const ScratchTree& t) {
    executableRun(t);
    std::ofstream(t.root() / "blob") << "blob";
    std::ofstream(t.root() / "app.ico") << "icon";
    fs::create_directories(t.root() / "lib");
    for (const char* name : {"launcher-linux-x86_64", "launcher-windows-x86_64.exe",
                             "launcher-windows.ico", "launcher-windows.manifest"}) {
        std::ofstream(t.root() / "lib" / name) << name;
    }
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
    {"dot-dot component", executableRun, blob({"--entry", "d/../run"}), "\"..\" components"},
    {"trailing slash", executableRun, blob({"--entry", "run/"}), "ends in \"/\""},
    {"the source directory as entry", executableRun, blob({"--entry", "."}),
     "names the source directory"},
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
    {"unknown option", executableRun, blob({"--entry", "run", "--frobnicate"}),
     "unknown option --frobnicate"},
    {"unknown short option", executableRun, blob({"-v", "--entry", "run"}), "unknown option -v"},
    {"unknown option before its value", executableRun, blob({"--entry", "run", "--levl", "3"}),
     "unknown option --levl"},
    {"flag with a value", executableRun, blob({"--quiet=yes", "--entry", "run"}),
     "--quiet takes no value"},
    {"option of another subcommand",
     executableRun,
     {"list", "--quiet", "OUT"},
     "list does not take --quiet"},
    {"option before the subcommand",
     executableRun,
     {"--quiet", "blob", "SRC", "OUT"},
     "the subcommand comes first"},
    {"packer version with more",
     executableRun,
     {"--version", "2.0"},
     "--version takes nothing more"},
    {"output inside the source directory",
     executableRun,
     {"blob", "--entry", "run", "SRC", "SRC/sub/out"},
     "inside the source directory"},
    {"output is the source directory",
     executableRun,
     {"blob", "--entry", "run", "SRC", "SRC"},
     "inside the source directory"},
    {"output is the entry",
     executableRun,
     {"build", "--arch", "x86_64", "--entry", "./run", "SRC", "SRC/run"},
     "inside the source directory"},
    {"output inside the source directory through a link",
     [](auto& t) {
         executableRun(t);
         fs::create_directory_symlink(t.source(), t.root() / "alias");
     },
     {"blob", "--entry", "run", "ROOT/alias", "SRC/out"},
     "inside the source directory"},
    {"output is the blob",
     linkInputs,
     {"link", "--launcher-dir", "ROOT/lib", "--arch", "x86_64", "ROOT/blob", "ROOT/x/../blob"},
     "is the input 'ROOT/blob'"},
    {"output is a launcher file",
     linkInputs,
     {"build", "--launcher-dir", "ROOT/lib", "--arch", "x86_64", "--entry", "run", "SRC",
      "ROOT/lib/launcher-linux-x86_64"},
     "is the input"},
    {"output is the icon",
     linkInputs,
     {"link", "--target", "windows", "--launcher-dir", "ROOT/lib", "--icon", "ROOT/app.ico",
      "ROOT/blob", "ROOT/./app.ico"},
     "is the input 'ROOT/app.ico'"},
    {"entry without a #! line", entryStarting("echo packed\n"), linuxBuild("run"),
     "neither a program nor a script"},
    {"entry with a CRLF #! line", entryStarting("#!/bin/sh\r\necho packed\r\n"), linuxBuild("run"),
     "carriage return"},
    {"entry with an empty #! line", entryStarting("#!\n"), linuxBuild("run"),
     "names no interpreter"},
    {"entry with a #! line past the kernel's buffer", entryStarting("#!/" + std::string(300, 'x')),
     linuxBuild("run"), "longer than the 256 bytes"},
    {"entry for another architecture", entryStarting(elfHeader(2, 183)), linuxBuild("run"),
     "a program for aarch64, not x86_64 (pack it with --arch aarch64)"},
    {"entry for a machine without a launcher", entryStarting(elfHeader(2, 40)), linuxBuild("run"),
     "a program for ELF machine 40, not x86_64"},
    {"32-bit entry", entryStarting(elfHeader(2, 62, 1)), linuxBuild("run"), "32-bit"},
    {"object file as entry", entryStarting(elfHeader(1, 62)), linuxBuild("run"),
     "ELF file of type 1"},
    {"ELF entry cut short",
     entryStarting("\x7f"
                   "ELF\x02\x01"),
     linuxBuild("run"), "cut short"},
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

/// Every file below root with its content (links: their target), to tell
/// that nothing changed.
std::map<fs::path, std::string> snapshot(const fs::path& root) {
    std::map<fs::path, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        files[path] = entry.is_symlink()        ? "-> " + fs::read_symlink(path).string()
                      : entry.is_regular_file() ? readFile(path)
                                                : "";
    }
    return files;
}

TEST(PackBadInput, OneLineStatusTwoAndNothingWritten) {
    for (const BadInput& bad : kBadInputs) {
        SCOPED_TRACE(bad.label);
        ScratchTree tree;
        bad.setUp(tree);
        if (std::string(bad.label) == "missing source directory") {
            fs::remove(tree.source());
        }
        const auto substitute = [&](std::string text) {
            for (const auto& [token, path] :
                 {std::pair{"SRC", tree.source()}, std::pair{"OUT", tree.out()},
                  std::pair{"ROOT", tree.root()}}) {
                for (size_t at = text.find(token); at != std::string::npos;
                     at = text.find(token, at + path.string().size())) {
                    text.replace(at, std::string_view(token).size(), path.string());
                }
            }
            return text;
        };
        std::vector<std::string> arguments;
        for (const std::string& argument : bad.arguments) {
            arguments.push_back(substitute(argument));
        }
        const std::map<fs::path, std::string> before = snapshot(tree.root());
        const PackerRun run = runPacker(arguments, tree.root());
        EXPECT_EQ(run.status, 2);
        EXPECT_TRUE(run.err.starts_with("onefile-pack: ")) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_NE(run.err.find(substitute(bad.expected)), std::string::npos) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_TRUE(snapshot(tree.root()) == before) << "files were written or changed";
    }
}

TEST(PackBadInput, HarmlessSpellingsOfTheEntryAreTheSameEntry) {
    ScratchTree tree;
    tree.file("bin/run", "#!/bin/sh\n", fs::perms(0755));
    tree.file("data", "x");
    std::vector<std::string> blobs;
    for (const char* entry : {"bin/run", "./bin/run", "bin//run", "./bin/./run", ".//bin/run"}) {
        const PackerRun run = runPacker(
            {"blob", "--variant", "faithful", "--entry", entry, tree.source(), tree.out()},
            tree.root());
        ASSERT_EQ(run.status, 0) << entry << ": " << run.err;
        blobs.push_back(readFile(tree.out()));
        EXPECT_EQ(blobs.back(), blobs.front()) << entry;
    }
    EXPECT_EQ(blobs.front().substr(3, 8), "bin/run"s + '\0');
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
         {"--entry", "--variant", "--level", "--target", "--arch", "--launcher-dir", "--quiet",
          "--run-directory", "--company", "--product", "--version", "--description", "--icon",
          "blob", "list", "link", "build"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

TEST(PackVersion, AlonePrintsThePackersVersion) {
    ScratchTree tree;
    const PackerRun run = runPacker({"--version"}, tree.root());
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, "onefile-pack " ONEFILE_VERSION "\n");
}
