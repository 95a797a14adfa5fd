// What the packer makes of a Windows package: the PE facts of its files, the
// names Windows cannot create, the entry and the DLLs it needs, and what a
// package that Windows would not run gets from build (a refusal) and link (a
// warning).

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "attached/package_settings.h"
#include "blob_packing.h"
#include "pack_test_support.h"
#include "pe_entry.h"
#include "test_pe_image.h"
#include "unicode_names.h"
#include "windows_names.h"
#include "windows_package.h"

using namespace packtest;
using pack::WindowsEntryKind;
using pack::WindowsPackageFile;

namespace {

/// Parameters of the default spec under a typical installation: the
/// temporary directory, "\onefile_", ten digits, "_", six, "_", eleven.
constexpr size_t kTypicalDefaultRunDirectory = 48 + 9 + 10 + 1 + 6 + 1 + 11;

// readPeFacts returns the facts, or nothing and a reason in notPeBecause, so the file carries the
// reader's own verdict on the image. Nothing is asserted here; a rejected image shows up in the
// case that uses it.
WindowsPackageFile peFile(const std::u16string& name, const TestPe& pe) {
    WindowsPackageFile file{name, std::nullopt, ""};
    file.facts = pack::readPeFacts(testPeBytes(pe), file.notPeBecause);
    return file;
}

// The text goes through the reader as well, because the review's messages quote its reason: "it is
// not a PE file".
WindowsPackageFile dataFile(const std::u16string& name) {
    WindowsPackageFile file{name, std::nullopt, ""};
    const std::string text = "just text";
    file.facts = pack::readPeFacts(
        std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()),
        file.notPeBecause);
    return file;
}

// run_code is the second export, so a look at the first name alone would miss it. Subsystem 2 is
// also what ReviewCase expects by default.
TestPe runCodeDll(std::vector<std::string> imports = {"KERNEL32.dll"}) {
    return {0x8664, true, 2, std::move(imports), {"other", "run_code"}, {}};
}

TestPe dll(std::vector<std::string> imports = {"KERNEL32.dll"}) {
    return {0x8664, true, 2, std::move(imports), {"helper"}, {}};
}

// Clearing dll drops the 0x2000 bit from the image. The cases use subsystem 3 for console, 2 for
// GUI and 1 for a program that is refused.
TestPe program(uint16_t subsystem, std::vector<std::string> imports = {"KERNEL32.dll"}) {
    return {0x8664, false, subsystem, std::move(imports), {}, {}};
}

TEST(PeFacts, ReadsMachineKindSubsystemImportsAndExports) {
    std::string problem;
    // B.DLL must come back in its own spelling and both lists in their order; matching names
    // without regard to case is left to the review.
    const auto facts = pack::readPeFacts(
        testPeBytes({0xAA64, true, 3, {"a.dll", "B.DLL"}, {"run_code", "x"}, {}}), problem);
    ASSERT_TRUE(facts) << problem;
    EXPECT_EQ(facts->machine, 0xAA64);
    EXPECT_TRUE(facts->isDll);
    EXPECT_EQ(facts->subsystem, 3);
    EXPECT_EQ(facts->imports, (std::vector<std::string>{"a.dll", "B.DLL"}));
    EXPECT_EQ(facts->exports, (std::vector<std::string>{"run_code", "x"}));
    EXPECT_EQ(pack::peMachineName(0xAA64), "ARM64");
    EXPECT_EQ(pack::peMachineName(0x1234), "0x1234");
}

TEST(PeFacts, DamagedFilesGiveAReasonNeverARead) {
    // This image has 1140 bytes: 0x400 of headers and 116 of section, made of 40 for the import
    // descriptor and its end mark, 40 for the export directory, 8 for two name pointers and 28 for
    // three names.
    const std::vector<unsigned char> good = testPeBytes(runCodeDll({"KERNEL32.dll"}));
    // Every prefix of a good file, and the file with its directories' RVAs
    // pointing far away, must come back with a reason.
    for (size_t length = 0; length < good.size(); length += 7) {
        std::string problem;
        auto facts = pack::readPeFacts(std::span(good.data(), length), problem);
        // A prefix below 0x400 bytes holds nothing of the section, so it must not yield facts.
        // From there on the cut falls inside the section and either outcome will do, as long as a
        // refusal gives its reason.
        EXPECT_FALSE(facts && length < 0x400) << length;
        if (!facts) {
            EXPECT_FALSE(problem.empty()) << length;
        }
    }
    std::vector<unsigned char> farAway = good;
    // 0x40 is where the signature starts, 24 skips it and the COFF header, and 120 is the import
    // entry in the optional header. The only section covers 116 bytes from RVA 0x1000, so the new
    // address lies in none.
    putLittleEndian(farAway, 0x40 + 24 + 120, 0x7FFF0000, 4);  // the import directory
    std::string problem;
    EXPECT_FALSE(pack::readPeFacts(farAway, problem));
    EXPECT_EQ(problem, "its import directory lies outside the file");
}

struct NameCase {
    std::u16string name;
    const char* problem;  // part of the reason; null: Windows takes it
};

TEST(WindowsNames, DeviceNamesForbiddenCharactersAndEndingsAreRefused) {
    const std::vector<NameCase> cases = {
        {u"CON", "device (CON)"},
        {u"dir\\nul.txt", "device (NUL)"},
        {u"Com1.log.gz", "device (COM1)"},
        {u"LPT\u00b9", "device (LPT\u00b9)"},
        {u"CONIN$", "device (CONIN$)"},
        {u"aux .txt", "device (AUX)"},
        {u"what?.txt", "holds '?'"},
        {u"a:b", "holds ':'"},
        {u"x<y>z", "holds '<'"},
        {u"pipe|d", "holds '|'"},
        {u"star*", "holds '*'"},
        {u"say\"hi\"", "holds '\"'"},
        {u"tab\there", "control character"},
        {u"dir.\\x", "ends in a dot"},
        {u"trailing ", "ends in a space"},
        {std::u16string(256, u'n'), "longer than the 255"},
        {u"CONSOLE.txt", nullptr},
        {u"COM10", nullptr},
        {u"LPT0", nullptr},
        {u"x.con", nullptr},
        {u"aux_file", nullptr},
        {u".hidden\\..x", nullptr},
        {u"\u00e9t\u00e9\\\U0001F600.txt", nullptr},
        {std::u16string(255, u'n'), nullptr},
    };
    for (const NameCase& example : cases) {
        SCOPED_TRACE(pack::utf16ToUtf8(example.name).value_or("?"));
        const auto problem = pack::windowsNameProblem(example.name);
        if (example.problem == nullptr) {
            // gtest evaluates the streamed text only on failure, which here means that problem has
            // a value, so an empty optional is not dereferenced.
            EXPECT_FALSE(problem) << *problem;
        } else {
            ASSERT_TRUE(problem);
            EXPECT_NE(problem->find(example.problem), std::string::npos) << *problem;
        }
    }
}

TEST(WindowsNames, NamesAndDirectoriesThatDifferOnlyInCaseClash) {
    using Clash = std::optional<std::pair<std::u16string, std::u16string>>;
    // The pair comes back in list order and as spelled in the list. For directories it is Lib and
    // lib alone, though the files in them differ. The third case needs case folding beyond ASCII.
    // In the last, one directory spelled alike twice is no clash, and LIBX is compared whole, not
    // by its first three letters.
    EXPECT_EQ(pack::firstCaseClash({u"README", u"a\\b", u"readme"}),
              (Clash{{u"README", u"readme"}}));
    EXPECT_EQ(pack::firstCaseClash({u"Lib\\x.dll", u"lib\\y.dll"}), (Clash{{u"Lib", u"lib"}}));
    EXPECT_EQ(pack::firstCaseClash({u"\u00c9t\u00e9.txt", u"\u00e9T\u00c9.txt"}),
              (Clash{{u"\u00c9t\u00e9.txt", u"\u00e9T\u00c9.txt"}}));
    EXPECT_EQ(pack::firstCaseClash({u"lib\\x.dll", u"lib\\y.dll", u"LIBX"}), Clash{});
}

TEST(WindowsNames, TypicalRunDirectoryLengthFollowsTheSpec) {
    const pack::TypicalRunDirectoryValues values{u"ACME", u"Tool", u"2.1", u"app.exe"};
    // A placeholder counts with its typical length, other text as it stands. {TEMP} is 48, which
    // makes the default 86. {CACHE_DIR} is 29 + 14 = 43, so the second spec gives 53, with
    // {product} counted as the 4 letters of Tool despite its lower case. The third gives 47, and
    // the last 72, with 16 for {DIGEST}.
    EXPECT_EQ(pack::typicalRunDirectoryLength(u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}", values),
              kTypicalDefaultRunDirectory);
    EXPECT_EQ(pack::typicalRunDirectoryLength(u"{CACHE_DIR}\\{COMPANY}\\{product}", values),
              29u + 14 + 1 + 4 + 1 + 4);
    // C:\Users\<20>\Downloads\app, without ".exe".
    EXPECT_EQ(pack::typicalRunDirectoryLength(u"{PROGRAM_BASE}_{VERSION}", values),
              39u + 1 + 3 + 1 + 3);
    EXPECT_EQ(pack::typicalRunDirectoryLength(u"{CACHE_DIR}\\onefile\\app-{DIGEST}", values),
              29u + 14 + 1 + 7 + 1 + 4 + 16);
}

/// levels components of length each, separated by backslashes.
std::u16string deepName(size_t levels, size_t length) {
    // deepName(20, 200) has 20 * 200 + 19 = 4019 characters. With a run directory of 86 and a
    // backslash that makes the 4106 which the review's message must name.
    std::u16string name;
    for (size_t i = 0; i < levels; ++i) {
        name += (i == 0 ? u"" : u"\\") + std::u16string(length, u'd');
    }
    return name;
}

// The first file is the entry. kind and subsystem are what the plan must say, for a refused
// package too, while subsystemOption and systemDlls go into the request. Cases are filled by
// position, and a plain run_code DLL can stop after problem.
struct ReviewCase {
    const char* what;
    std::vector<WindowsPackageFile> files;
    const char* problem;  // part of the first problem; null: none
    WindowsEntryKind kind = WindowsEntryKind::RunCodeDll;
    uint16_t subsystem = 2;
    std::optional<uint16_t> subsystemOption = std::nullopt;
    std::vector<std::string> systemDlls = {};
};

// Imports are matched without regard to case, so zlib1.dll finds ZLIB1.dll, and the imports of a
// packaged DLL are followed in turn. A run_code DLL in bin finds DLLs in bin and at the top; a
// program in bin finds those in bin but not those at the top. The last case has an entry of 150 +
// 1 + 30 + 4 = 185 characters: with 86 for the run directory and a backslash that is 272, short
// enough to unpack but over the 259 for loading.
std::vector<ReviewCase> reviewCases() {
    return {
        {"DLL with run_code, its DLLs beside it and Windows' own",
         {peFile(u"app.dll", runCodeDll({"KERNEL32.dll", "helper.dll", "msvcrt.dll"})),
          peFile(u"helper.dll", dll({"zlib1.dll", "kernel32.dll"})),
          peFile(u"ZLIB1.dll", dll({"api-ms-win-crt-runtime-l1-1-0.dll"})),
          dataFile(u"data\\greeting.txt")},
         nullptr},
        {"a console run_code DLL",
         {peFile(u"app.dll", runCodeDll())},
         nullptr,
         WindowsEntryKind::RunCodeDll,
         3,
         3},
        {"a run_code DLL below the top finds DLLs beside it and at the top",
         {peFile(u"bin\\app.dll", runCodeDll({"a.dll", "b.dll"})), peFile(u"bin\\a.dll", dll()),
          peFile(u"b.dll", dll())},
         nullptr},
        {"console program",
         {peFile(u"bin\\tool.exe", program(3, {"zlib1.dll"})), peFile(u"bin\\zlib1.dll", dll())},
         nullptr,
         WindowsEntryKind::Executable,
         3},
        {"GUI program", {peFile(u"app.exe", program(2))}, nullptr, WindowsEntryKind::Executable, 2},
        {"a DLL named with --system-dll",
         {peFile(u"app.exe", program(3, {"VCRUNTIME140.dll"}))},
         nullptr,
         WindowsEntryKind::Executable,
         3,
         std::nullopt,
         {"vcruntime140.dll"}},
        // Refused:
        {"entry not a PE file",
         {dataFile(u"app.dll")},
         "entry 'app.dll' is not a Windows program or DLL: it is not a PE file"},
        {"entry for another machine",
         {peFile(u"app.dll", {0x014C, true, 2, {}, {"run_code"}, {}})},
         "entry 'app.dll' is built for x86, and the launcher runs x86-64 programs"},
        {"DLL without run_code",
         {peFile(u"companion.dll", dll())},
         "entry 'companion.dll' is a DLL without the export run_code"},
        {"program neither console nor GUI",
         {peFile(u"driver.exe", program(1))},
         "entry 'driver.exe' is a program of subsystem 1",
         WindowsEntryKind::Executable},
        {"--subsystem for a program",
         {peFile(u"tool.exe", program(3))},
         "--subsystem applies to a run_code DLL entry; the launcher of 'tool.exe' takes its "
         "subsystem (console)",
         WindowsEntryKind::Executable,
         3,
         2},
        {"an import in no place",
         {peFile(u"app.dll", runCodeDll({"KERNEL32.dll", "libfoo.dll"}))},
         "'libfoo.dll', which 'app.dll' imports, is neither in the package beside the entry nor a "
         "DLL of Windows: add it, or name it with --system-dll"},
        {"an import where the loader does not look",
         {peFile(u"app.dll", runCodeDll({"libfoo.dll"})), peFile(u"lib\\libfoo.dll", dll())},
         "(the package has 'lib\\libfoo.dll', where Windows does not look for it)"},
        {"a program's DLL at the top instead of beside it",
         {peFile(u"bin\\tool.exe", program(3, {"zlib1.dll"})), peFile(u"zlib1.dll", dll())},
         "'zlib1.dll', which 'bin\\tool.exe' imports, is neither",
         WindowsEntryKind::Executable,
         3},
        {"an import of an imported DLL",
         {peFile(u"app.dll", runCodeDll({"helper.dll"})), peFile(u"helper.dll", dll({"gone.dll"}))},
         "'gone.dll', which 'helper.dll' imports"},
        {"an imported DLL for another machine",
         {peFile(u"app.dll", runCodeDll({"helper.dll"})),
          peFile(u"helper.dll", {0xAA64, true, 2, {}, {}, {}})},
         "'helper.dll', which 'app.dll' imports, is built for ARM64, not x86-64"},
        {"an imported DLL that is no PE file",
         {peFile(u"app.dll", runCodeDll({"helper.dll"})), dataFile(u"helper.dll")},
         "'helper.dll', which 'app.dll' imports, is not a DLL: it is not a PE file"},
        {"a device name",
         {peFile(u"app.dll", runCodeDll()), dataFile(u"data\\CON.txt")},
         "name 'data\\CON.txt' cannot be made on Windows: 'CON.txt' is the name of a Windows "
         "device (CON)"},
        {"a forbidden character",
         {peFile(u"app.dll", runCodeDll()), dataFile(u"what?.txt")},
         "name 'what?.txt' cannot be made on Windows: 'what?.txt' holds '?'"},
        {"names differing only in case",
         {peFile(u"app.dll", runCodeDll()), dataFile(u"README"), dataFile(u"readme")},
         "names 'README' and 'readme' differ only in case"},
        {"a path too long to unpack",
         {peFile(u"app.dll", runCodeDll()), dataFile(deepName(20, 200))},
         "is too long: below a typical run directory its path has 4106 characters, and the "
         "launcher unpacks paths of at most 4095"},
        {"an entry too long to load",
         {peFile(std::u16string(150, u'd') + u"\\" + std::u16string(30, u'n') + u".exe",
                 program(3))},
         "is too long a name: below a typical run directory its path has 272 characters, and "
         "Windows loads programs and DLLs from paths of at most 259",
         WindowsEntryKind::Executable,
         3},
    };
}

TEST(WindowsPackageReview, TheEntryItsDllsAndTheNamesDecideWhatTheLauncherDoes) {
    for (const ReviewCase& example : reviewCases()) {
        SCOPED_TRACE(example.what);
        pack::WindowsReviewRequest request;
        // For a run_code DLL the option wins: 3 replaces the 2 in the image. A program keeps its
        // own subsystem, and giving the option is then a problem.
        request.subsystem = example.subsystemOption;
        request.systemDlls = example.systemDlls;
        request.typicalRunDirectoryLength = kTypicalDefaultRunDirectory;
        const pack::WindowsPackageReview review =
            pack::reviewWindowsPackage(example.files, request);
        if (example.problem == nullptr) {
            EXPECT_EQ(review.problems, std::vector<std::string>{});
        } else {
            // ASSERT keeps front() from being called on an empty list. Just the first problem is
            // compared, so the order in which the review reports them matters here.
            ASSERT_FALSE(review.problems.empty());
            EXPECT_NE(review.problems.front().find(example.problem), std::string::npos)
                << review.problems.front();
        }
        // The plan is checked for refused packages as well, since link warns and goes on with it.
        // Where the entry offers no usable subsystem the plan says 2, as for the text file app.dll
        // and for driver.exe with its subsystem 1.
        EXPECT_EQ(review.plan.entryKind, example.kind);
        EXPECT_EQ(review.plan.subsystem, example.subsystem);
    }
}

TEST(WindowsPackageReview, RecordsEachDllFromOutsideThePackageOnce) {
    // app.dll gives KERNEL32.dll and missing.dll, and helper.dll then adds USER32.dll. Its
    // kernel32.DLL is already recorded under the first spelling, and its import of itself is found
    // in the package, so it neither counts as external nor sends the review round in a circle. The
    // one problem is missing.dll.
    const std::vector<WindowsPackageFile> files = {
        peFile(u"app.dll", runCodeDll({"KERNEL32.dll", "helper.dll", "missing.dll"})),
        peFile(u"helper.dll", dll({"kernel32.DLL", "USER32.dll", "helper.dll"}))};
    pack::WindowsReviewRequest request;
    request.typicalRunDirectoryLength = kTypicalDefaultRunDirectory;
    const pack::WindowsPackageReview review = pack::reviewWindowsPackage(files, request);
    // The missing one too: a launcher linked all the same names it.
    EXPECT_EQ(review.plan.externalModules,
              (std::vector<std::string>{"KERNEL32.dll", "missing.dll", "USER32.dll"}));
    EXPECT_EQ(review.problems.size(), 1u);
}

TEST(WindowsPackageFiles, ReadsFactsOfTheEntryAndOfWhatLiesBesideItOrAtTheTop) {
    ScratchTree tree;
    // The files differ in place: beside the entry, at the top, and in another directory. p.dll is
    // a valid image, so its lack of facts below comes from where it lies; notes.txt lies beside
    // the entry but is no PE file.
    tree.file("bin/app.dll", testPe(runCodeDll({"b.dll"})));
    tree.file("bin/b.dll", testPe(dll()));
    tree.file("top.dll", testPe(dll()));
    tree.file("plugins/p.dll", testPe(dll()));
    tree.file("bin/notes.txt", "text");
    pack::BlobRequest request;
    request.sourceDirectory = tree.source();
    request.entry = "bin/app.dll";
    request.variant = pack::Variant::Compressed;
    request.level = 1;
    request.output = tree.out("blob");
    pack::packBlob(request);

    const std::vector<WindowsPackageFile> files = pack::readWindowsPackageFiles(request.output);
    // build reads the same from the tree, before it compresses anything.
    const std::vector<WindowsPackageFile> fromTree =
        pack::windowsPackageFilesOf(pack::scanPackage(request));
    // The loop below indexes both lists together, so it needs equal sizes. It also holds the two
    // readers to the same order and the same reasons.
    ASSERT_EQ(files.size(), 5u);
    ASSERT_EQ(fromTree.size(), files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(fromTree[i].name, files[i].name);
        EXPECT_EQ(fromTree[i].facts.has_value(), files[i].facts.has_value());
        EXPECT_EQ(fromTree[i].notPeBecause, files[i].notPeBecause);
    }
    // The map makes the comparison independent of the order of the files. It loses which one came
    // first, so the entry's place at the front is checked on the list.
    std::map<std::u16string, bool> hasFacts;
    for (const WindowsPackageFile& file : files) {
        hasFacts[file.name] = file.facts.has_value();
    }
    EXPECT_EQ(files.front().name, u"bin\\app.dll");
    EXPECT_EQ(hasFacts, (std::map<std::u16string, bool>{{u"bin\\app.dll", true},
                                                        {u"bin\\b.dll", true},
                                                        {u"bin\\notes.txt", false},
                                                        {u"plugins\\p.dll", false},
                                                        {u"top.dll", true}}));
}

/// A prebuilt Windows launcher as far as the packer reads it before any
/// refusal: headers and the package settings with the built-in spec.
std::string prebuiltLauncher() {
    // The braces zero the whole record, which also ends the spec: the copy below writes no
    // terminator. char16_t gives the 16-bit characters of Windows on a host whose wchar_t is
    // wider. The raw bytes of the record then become the .onefile section of a GUI program without
    // imports.
    WindowsPackageSettings<char16_t> record{};
    std::memcpy(record.common.magic, kPackageSettingsMagic, sizeof record.common.magic);
    const std::u16string spec = u"{TEMP}\\onefile_{PID}_{TIME_US}_{RANDOM}";
    std::copy(spec.begin(), spec.end(), record.common.runDirectorySpec);
    TestPe launcher = program(2, {});
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    launcher.packageRecord.assign(bytes, bytes + sizeof record);
    return testPe(launcher);
}

/// A launcher directory with the prebuilt Windows launcher and, since they
/// are read only after the review, an empty icon and manifest.
fs::path windowsLauncherDirectory(const ScratchTree& tree, const std::string& icon = "") {
    // Each stream is a temporary that closes, and so flushes, at the end of its statement; the
    // files are complete before a packer runs. An empty icon is enough for builds that the review
    // refuses, but one that should succeed must pass a real one. The directory lies under root()
    // and does not become part of the package.
    const fs::path directory = tree.root() / "launchers";
    fs::create_directories(directory);
    std::ofstream(directory / "launcher-windows-x86_64.exe", std::ios::binary)
        << prebuiltLauncher();
    std::ofstream(directory / "launcher-windows.ico", std::ios::binary) << icon;
    std::ofstream(directory / "launcher-windows.manifest");
    return directory;
}

struct PackerCase {
    const char* what;
    std::vector<std::pair<std::string, std::string>> files;  // the entry first
    std::vector<std::string> options;
    const char* line;  // part of the one line
};

TEST(WindowsPackageReview, BuildRefusesWithOneLineStatusTwoAndNoOutput) {
    const std::vector<PackerCase> cases = {
        {"no run_code", {{"companion.dll", testPe(dll())}}, {}, "without the export run_code"},
        {"not a PE", {{"app.dll", "text"}}, {}, "is not a Windows program or DLL"},
        {"a missing DLL",
         {{"app.exe", testPe(program(3, {"zlib1.dll"}))}},
         {},
         "'zlib1.dll', which 'app.exe' imports"},
        {"a device name", {{"app.exe", testPe(program(3))}, {"nul.txt", "x"}}, {}, "device (NUL)"},
        {"--subsystem for a program",
         {{"app.exe", testPe(program(3))}},
         {"--subsystem", "windows"},
         "--subsystem applies to a run_code DLL entry"},
    };
    for (const PackerCase& example : cases) {
        SCOPED_TRACE(example.what);
        ScratchTree tree;
        for (const auto& [name, content] : example.files) {
            tree.file(name, content);
        }
        // Each case gets its own tree and launcher directory, so no file or output of an earlier
        // one can affect it. The case's options are added before the two paths, which come last.
        std::vector<std::string> arguments = {"build",
                                              "--target",
                                              "windows",
                                              "--launcher-dir",
                                              windowsLauncherDirectory(tree),
                                              "--level",
                                              "1",
                                              "--entry",
                                              example.files.front().first};
        arguments.insert(arguments.end(), example.options.begin(), example.options.end());
        arguments.insert(arguments.end(), {tree.source(), tree.out()});
        const PackerRun run = runPacker(arguments, tree.root());
        EXPECT_EQ(run.status, 2);
        // Exactly one newline: a second message fails this, and so does a line left without its
        // end.
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
        EXPECT_TRUE(run.err.starts_with("onefile-pack: ")) << run.err;
        EXPECT_NE(run.err.find(example.line), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(tree.out()));
    }
}

TEST(WindowsPackageReview, SubsystemAndSystemDllOptionsAreCheckedBeforeAnythingIsRead) {
    ScratchTree tree;
    struct Case {
        std::vector<std::string> arguments;
        const char* line;
    };
    // S, B, O and x name nothing in the empty tree, so a packer that opened its input first would
    // report a missing file instead of the option. The cases cover a value outside the two
    // allowed, a target other than windows, a path where a file name is wanted, and a command that
    // does not take the option.
    const std::vector<Case> cases = {
        {{"link", "--target", "windows", "--subsystem", "gui", "B", "O"},
         "--subsystem takes \"console\" or \"windows\", not \"gui\""},
        {{"link", "--subsystem", "console", "B", "O"}, "--subsystem applies to the windows"},
        {{"link", "--target", "windows", "--system-dll", "dir/x.dll", "B", "O"},
         "--system-dll takes the file name of a DLL"},
        {{"blob", "--subsystem", "console", "--entry", "x", "S", "O"}, "blob does not take"},
    };
    for (const Case& example : cases) {
        const PackerRun run = runPacker(example.arguments, tree.root());
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find(example.line), std::string::npos) << run.err;
    }
}

TEST(WindowsLauncherListing, ListsWhatTheLauncherCarries) {
    using namespace std::string_literals;
    ScratchTree tree;
    const std::string entry = testPe(runCodeDll());
    tree.file("app.dll", entry);
    tree.file("data/notes.txt", "notes");
    // The smallest icon that the packer takes: one 16x16 image of 4 bytes.
    const std::string icon =
        "\0\0\1\0\1\0"s + "\x10\x10\0\0\1\0\x20\0"s + "\4\0\0\0\x16\0\0\0"s + "\x89PNG"s;
    // This build passes the review and goes on to the icon, hence a real one: 6 bytes of header
    // and 16 of directory entry put the image at 22, the 0x16 in its offset field. The manifest is
    // still empty.
    const PackerRun built =
        runPacker({"build", "--target", "windows", "--quiet", "--launcher-dir",
                   windowsLauncherDirectory(tree, icon), "--version", "1.0", "--level", "1",
                   "--entry", "app.dll", tree.source(), tree.out("app.exe")},
                  tree.root());
    ASSERT_EQ(built.status, 0) << built.err;

    const PackerRun listed = runPacker({"list", tree.out("app.exe")}, tree.root());
    EXPECT_EQ(listed.status, 0) << listed.err;
    // The size is that of the entry as it went in, 1140 bytes, not its compressed size. Names come
    // back with backslashes although the tree was filled with slashes.
    EXPECT_EQ(listed.out, "--\t" + std::to_string(entry.size()) +
                              "\tapp.dll\n"
                              "--\t5\tdata\\notes.txt\n");
}

}  // namespace
