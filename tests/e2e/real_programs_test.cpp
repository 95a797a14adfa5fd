// Real programs as entries, with the package's own command line: an
// interpreter that finds its standard library beside itself, a multi-call
// program that takes its command from its name; the files as they were
// packed; and a temporary directory that forbids running programs.

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "e2e_fixture.h"

namespace {

using ::testing::IsEmpty;
using ::testing::MatchesRegex;

/// What a command prints, with trailing newlines taken off; empty when it fails.
std::string outputOf(const std::string& command) {
    std::string text;
    // A pipe that cannot be opened leaves text empty, so callers see the same result as for a
    // command that failed.
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        for (size_t count; (count = fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
            text.append(buffer, count);
        }
        // pclose gives the command's wait status: anything but a plain exit 0 drops what was read,
        // so a lookup with "command -v" that finds nothing comes back empty and the caller skips
        // its test.
        if (pclose(pipe) != 0) {
            return {};
        }
    }
    while (!text.empty() && text.back() == '\n') {
        text.pop_back();
    }
    return text;
}

void writeExecutable(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement: the text is on file before
    // the mode is set and before the packer reads it. It makes no directories, hence the step
    // above.
    std::ofstream(path) << text;
    fs::permissions(path, fs::perms(0755));
}

// Splits each line at its first space only, so values keep their own spaces: "mode packed in /x"
// gives "mode" and "packed in /x". A line without a space becomes a key with an empty value; of
// two lines with one key the later wins.
std::map<std::string, std::string> linesByKey(const std::string& output) {
    std::map<std::string, std::string> values;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.find(' ');
        values[line.substr(0, space)] = space == std::string::npos ? "" : line.substr(space + 1);
    }
    return values;
}

// The system's Python with a copy of its standard library runs with no
// wrapper script: its argv[0] is its path in the run directory, so its
// prefix is the run directory and nothing of the host's library is used.
TEST_F(LauncherTest, PythonRunsFromItsOwnStandardLibrary) {
    const std::string python = outputOf("command -v python3 2>/dev/null");
    const std::string library =
        python.empty()
            ? ""
            : outputOf(python + " -S -c 'import os; print(os.path.dirname(os.__file__))'");
    const std::string interpreter =
        python.empty()
            ? ""
            : outputOf(python + " -S -c 'import sys, os; print(os.path.realpath(sys.executable))'");
    if (library.empty() || interpreter.empty()) {
        GTEST_SKIP() << "no python3 on this machine";
    }
    const fs::path source = scratch() / "python-app";
    fs::create_directories(source / "bin");
    fs::copy_file(interpreter, source / "bin/python3");
    // The directory keeps its versioned name, such as python3.11, because the interpreter searches
    // upwards from its own place for lib/ plus that name to find its prefix.
    const fs::path copiedLibrary = source / "lib" / fs::path(library).filename();
    fs::create_directories(copiedLibrary);
    for (const auto& item : fs::directory_iterator(library)) {
        // Only the names at the top of the library are compared: a __pycache__ further down is
        // still copied with its package.
        const std::string name = item.path().filename().string();
        // What an application rarely needs, to keep the package small.
        if (name == "test" || name == "idlelib" || name == "tkinter" || name == "ensurepip" ||
            name == "lib2to3" || name == "site-packages" || name == "dist-packages" ||
            name == "__pycache__" || name == "turtledemo" || name == "pydoc_data") {
            continue;
        }
        // Links are copied as links; without copy_symlinks the recursive copy would follow them.
        fs::copy(item.path(), copiedLibrary / name,
                 fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    }
    // Each print starts with a key and a space, the form that linesByKey takes apart. A missing
    // environment variable raises KeyError, which shows as a nonzero exit status.
    writeExecutable(source / "app/main.py",
                    "import os, sys\n"
                    "print('prefix', sys.prefix)\n"
                    "print('os', os.__file__)\n"
                    "print('argv', sys.argv[1:])\n"
                    "print('run', os.environ['TALVEX_ONEFILE_RUN_DIRECTORY'])\n"
                    "print('mode', os.environ['APP_MODE'])\n");
    const fs::path launcher = scratch() / "bin" / "python-app";
    // The packed argument, the script's path, comes before the caller's arguments, so the
    // interpreter runs the script and sys.argv[1:] holds just what the caller gave.
    // {RUN_DIRECTORY} stands for a path known only at run time.
    runPacker({"build", "--entry", "bin/python3", "--argv0", "entry", "--arg",
               "{RUN_DIRECTORY}/app/main.py", "--env", "APP_MODE=packed in {RUN_DIRECTORY}",
               source.string(), launcher.string()});

    // An empty argument and one with a space show that arguments are neither dropped nor split on
    // the way.
    Outcome outcome = LauncherProcess(runOf(launcher, {"x", "", "y z"})).finish();
    ASSERT_EQ(outcome.exitCode(), 0) << outcome.errors;
    auto values = linesByKey(outcome.output);
    const std::string run = values["run"];
    // The pattern must match the whole value, so a missing "run" line, which reads as an empty
    // string here, fails at this check.
    EXPECT_THAT(run, MatchesRegex(".*/tmp/onefile_[0-9]+_.*"));
    EXPECT_EQ(values["prefix"], run);
    EXPECT_EQ(values["os"], run + "/lib/" + fs::path(library).filename().string() + "/os.py");
    EXPECT_EQ(values["argv"], "['x', '', 'y z']");
    EXPECT_EQ(values["mode"], "packed in " + run);
    // Python may have written bytecode beside the copied modules, so the removal has to cover
    // files that were never packed.
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A multi-call program picks its command by the name it was started as.
TEST_F(LauncherTest, MultiCallProgramTakesItsCommandFromTheEntrysName) {
    const std::string busybox = outputOf("command -v busybox 2>/dev/null");
    if (busybox.empty()) {
        GTEST_SKIP() << "no busybox on this machine";
    }
    const fs::path source = scratch() / "tools";
    fs::create_directories(source / "bin");
    fs::copy_file(busybox, source / "bin/busybox");
    // Both names are one file; the entry is the one called basename, so the path passed as argv[0]
    // ends in the command's name.
    fs::create_hard_link(source / "bin/busybox", source / "bin/basename");
    const fs::path launcher = scratch() / "bin" / "tools";
    runPacker({"build", "--entry", "bin/basename", "--argv0", "entry", source.string(),
               launcher.string()});

    // basename takes off the directory and then the suffix: "/a/b/report.txt" becomes
    // "report.txt", then "report".
    Outcome outcome = LauncherProcess(runOf(launcher, {"/a/b/report.txt", ".txt"})).finish();
    EXPECT_EQ(outcome.exitCode(), 0) << outcome.errors;
    EXPECT_EQ(outcome.output, "report\n");
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// What the application finds is what was packed: modes, modification
// times, empty directories and hard links.
TEST_F(LauncherTest, FilesAreAsTheyWerePacked) {
    const fs::path source = scratch() / "files";
    // Prints for each name its octal mode, modification time in seconds, number of hard links and
    // inode. The cd lets stat print names relative to the run directory, the same names that the
    // checks below look up.
    writeExecutable(source / "bin/show",
                    "#!/bin/sh\n"
                    "cd \"$TALVEX_ONEFILE_RUN_DIRECTORY\" || exit 9\n"
                    "stat -c '%n %a %Y %h %i' keys/id data/readonly logs one other\n");
    fs::create_directories(source / "keys");
    std::ofstream(source / "keys/id") << "key";
    fs::create_directories(source / "data");
    std::ofstream(source / "data/readonly") << "r";
    fs::create_directories(source / "logs");
    std::ofstream(source / "one") << "1";
    fs::create_hard_link(source / "one", source / "other");
    // Modes are set once the contents are written: a file without write permission could not be
    // opened for writing by an ordinary user.
    ASSERT_EQ(chmod((source / "keys/id").c_str(), 0600), 0);
    ASSERT_EQ(chmod((source / "data/readonly").c_str(), 0444), 0);
    // The first entry leaves the access time as it is, the second sets the modification time. This
    // comes after all files are made, since a new file in a directory would renew that directory's
    // time.
    const timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
    for (const char* name : {"keys/id", "data/readonly", "one", "logs"}) {
        ASSERT_EQ(utimensat(AT_FDCWD, (source / name).c_str(), times, 0), 0);
    }
    const fs::path launcher = scratch() / "bin" / "files";
    runPacker({"build", "--entry", "bin/show", source.string(), launcher.string()});

    Outcome outcome = LauncherProcess(runOf(launcher, {})).finish();
    ASSERT_EQ(outcome.exitCode(), 0) << outcome.errors;
    std::istringstream lines(outcome.output);
    std::map<std::string, std::vector<std::string>> seen;
    // The first field becomes the key and the rest keep their order: index 0 is the mode, 1 the
    // time, 2 the link count, 3 the inode.
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        std::string name;
        fields >> name;
        for (std::string field; fields >> field;) {
            seen[name].push_back(field);
        }
    }
    EXPECT_EQ(seen["keys/id"][0], "600");
    EXPECT_EQ(seen["data/readonly"][0], "444");
    // No chmod was done on logs: its mode is 0777 less the umask, so 755 expects a umask of 022.
    EXPECT_EQ(seen["logs"][0], "755");
    for (const char* name : {"keys/id", "data/readonly", "one", "logs"}) {
        EXPECT_EQ(seen[name].at(1), "1000000000") << name;
    }
    EXPECT_EQ(seen["one"].at(2), "2");
    EXPECT_EQ(seen["one"].at(3), seen["other"].at(3));  // one inode
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
}

// A temporary directory mounted noexec: the run goes to $XDG_RUNTIME_DIR, or
// where no place allows running programs, one line says so.
TEST_F(LauncherTest, NoexecTemporaryDirectoryMovesTheRunElsewhere) {
    const fs::path runtime = scratch() / "runtime";
    const fs::path cache = scratch() / "cache";
    fs::create_directories(runtime);
    fs::create_directories(cache);
    LaunchOptions moved = probeRun({"report"});
    moved.privateNamespaces = true;
    moved.noexecMounts = {temporaryDirectory()};
    moved.environment.push_back("XDG_RUNTIME_DIR=" + runtime.string());
    Outcome outcome = LauncherProcess(moved).finish();
    // Asked before the exit status is checked, so that a kernel that refuses namespaces skips the
    // test instead of failing it.
    if (outcome.namespacesRefused()) {
        GTEST_SKIP() << outcome.errors;
    }
    ASSERT_EQ(outcome.exitCode(), 0) << outcome.errors;
    const ProbeReport report = ProbeReport::parse(outcome.output);
    // The probe reports its own path; two steps up from the program, past the run directory, must
    // be the runtime directory itself.
    EXPECT_EQ(report.executable.parent_path().parent_path(), runtime);
    EXPECT_THAT(leftInTemporaryDirectory(), IsEmpty());
    EXPECT_TRUE(fs::is_empty(runtime));

    LaunchOptions nowhere = probeRun({"report"});
    nowhere.privateNamespaces = true;
    // With the cache directory noexec as well, the launcher has no place left to fall back to. The
    // first run got its namespaces, so this one does not ask again.
    nowhere.noexecMounts = {temporaryDirectory(), cache};
    nowhere.environment.push_back("XDG_RUNTIME_DIR=");
    nowhere.environment.push_back("XDG_CACHE_HOME=" + cache.string());
    outcome = LauncherProcess(nowhere).finish();
    EXPECT_EQ(outcome.exitCode(), 2);
    // The whole of the error output must match, so this is the only line, and it names the
    // temporary directory, not the places tried after it.
    EXPECT_THAT(outcome.errors,
                MatchesRegex("Error, couldn't make the run directory '.*/tmp/onefile_[^']*': its "
                             "file system is mounted noexec, and neither \\$XDG_RUNTIME_DIR nor "
                             "the cache directory allows running programs\\.\n"));
    // The probe's report would have printed at least its argc line, so empty output means that the
    // application did not start.
    EXPECT_EQ(outcome.output, "");
}

}  // namespace
