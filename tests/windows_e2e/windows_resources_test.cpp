// The resources and headers that the packer writes into a Windows launcher:
// the manifest, the icon and the version resource, read back through the
// system's resource calls; the launcher's defaults in probe.exe, the
// package's own values in identity.exe. And the placeholders of the
// run-directory spec that say the same as the version resource.

#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

#include "windows_e2e_fixture.h"

// After windows.h, which the fixture brings.
#include <imagehlp.h>

namespace {

// What one launcher must show when its resources are read back. The strings are UTF-8 and are
// widened where a test compares them with the system's answer.
struct Identity {
    const wchar_t* launcher;
    std::string company;
    std::string product;
    std::string version;      ///< as given
    std::string versionFour;  ///< the four numbers of the fixed information
    std::string description;
    size_t iconImages;
    // As the icon group stores it, in a single byte; that format writes a width of 256 as 0.
    BYTE firstIconWidth;
};

const Identity kIdentities[] = {
    {L"probe.exe", "Talvex", "Onefile Application", "1.0.0", "1.0.0.0", "Onefile Application", 5,
     16},
    {L"identity.exe", ONEFILE_E2E_IDENTITY_COMPANY, ONEFILE_E2E_IDENTITY_PRODUCT,
     ONEFILE_E2E_IDENTITY_VERSION, ONEFILE_E2E_IDENTITY_VERSION ".0",
     ONEFILE_E2E_IDENTITY_DESCRIPTION, 1, 40},
};

// Each test gets its launcher mapped as module_, from which resource() reads. The version test
// goes by the file's path instead, because the version calls take a file name.
class PackedResources : public ::testing::TestWithParam<Identity> {
  protected:
    void SetUp() override {
        // Mapped as data: no code of the launcher runs and its imports are not resolved, yet the
        // resource calls accept the handle.
        module_ = LoadLibraryExW(builtLauncher(GetParam().launcher).c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override { FreeLibrary(module_); }

    // Copies the resource out by its recorded size, since the data need not end in a terminator. A
    // resource that is not found gives an empty string, which the callers' checks then report.
    std::string resource(const wchar_t* type, const wchar_t* name) const {
        const HRSRC found = FindResourceW(module_, name, type);
        if (found == nullptr) {
            return {};
        }
        const auto* bytes = static_cast<const char*>(LockResource(LoadResource(module_, found)));
        return std::string(bytes, SizeofResource(module_, found));
    }

    HMODULE module_ = nullptr;
};

/// A string of the version resource's US English, UTF-16 table.
std::wstring versionString(const std::vector<char>& info, const wchar_t* name) {
    wchar_t* value = nullptr;
    UINT length = 0;
    const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    // A string of length 0 counts as missing too. The marker text makes the caller's comparison
    // fail with a readable value.
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        length == 0) {
        return L"<missing>";
    }
    return std::wstring(value);
}

// Searches for exact pieces of text and parses no XML, so a change of attribute order or spacing
// fails here even where the meaning stays the same.
TEST_P(PackedResources, ManifestAsTheLoaderReadsIt) {
    // CREATEPROCESS_MANIFEST_RESOURCE_ID of RT_MANIFEST.
    const std::string manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    for (
        const char* part : {
            R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
            R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
            R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10 and 11
        }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    }
    // The launcher needs Windows 8: it claims no older system.
    for (const char* older : {"{e2011457-1546-43c5-a5fe-008deee3d3f0}",     // Vista
                              "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}"}) {  // 7
        EXPECT_EQ(manifest.find(older), std::string::npos) << older;
    }
}

TEST_P(PackedResources, IconGroupWithItsImages) {
    constexpr WORD kGroupIcon = 14;  // RT_GROUP_ICON
    constexpr WORD kIcon = 3;        // RT_ICON
    const std::string group = resource(MAKEINTRESOURCEW(kGroupIcon), MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const auto count = static_cast<unsigned char>(group[4]);
    EXPECT_EQ(count, GetParam().iconImages);
    // The count decides the size: 5 images need 6 + 14 * 5 = 76 bytes. The check is fatal because
    // the loop below reads entries by offset.
    ASSERT_EQ(group.size(), 6u + 14u * count);  // GRPICONDIR and its entries
    EXPECT_EQ(static_cast<BYTE>(group[6]), GetParam().firstIconWidth);
    for (WORD entry = 0; entry < count; ++entry) {
        WORD id = 0;
        // The id is the last 16-bit field of a 14-byte entry, at offset 12; for entry 1 that is
        // byte 6 + 14 + 12 = 32.
        std::memcpy(&id, group.data() + 6 + 14 * entry + 12, sizeof id);
        EXPECT_FALSE(resource(MAKEINTRESOURCEW(kIcon), MAKEINTRESOURCEW(id)).empty()) << id;
    }
}

TEST_P(PackedResources, VersionResourceFromThePackage) {
    const Identity& identity = GetParam();
    const std::wstring path = builtLauncher(identity.launcher).wstring();
    DWORD ignored = 0;
    // A file without a version resource reports size 0, and the empty vector then ends the test at
    // the next check.
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

    EXPECT_EQ(versionString(info, L"CompanyName"), wideFromUtf8(identity.company));
    EXPECT_EQ(versionString(info, L"ProductName"), wideFromUtf8(identity.product));
    EXPECT_EQ(versionString(info, L"FileDescription"), wideFromUtf8(identity.description));
    EXPECT_EQ(versionString(info, L"FileVersion"), wideFromUtf8(identity.version));
    EXPECT_EQ(versionString(info, L"ProductVersion"), wideFromUtf8(identity.version));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::wstringstream numbers;
    // Each DWORD packs two numbers, the high word first: 0x00010000 and 0 read as 1.0.0.0.
    numbers << HIWORD(fixed->dwFileVersionMS) << L'.' << LOWORD(fixed->dwFileVersionMS) << L'.'
            << HIWORD(fixed->dwFileVersionLS) << L'.' << LOWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(numbers.str(), wideFromUtf8(identity.versionFour));
}

INSTANTIATE_TEST_SUITE_P(Launchers, PackedResources, ::testing::ValuesIn(kIdentities),
                         [](const auto& instance) {
                             // One side is a std::wstring, so this compares text, not pointers.
                             return instance.param.launcher == std::wstring(L"probe.exe")
                                        ? std::string("Defaults")
                                        : std::string("PackagesOwn");
                         });

// Follows e_lfanew in the DOS header to the NT headers. A failed read leaves the stream failed, so
// one check at the end covers all the steps. It is an EXPECT because gtest's ASSERT macros need a
// function that returns void.
IMAGE_NT_HEADERS64 headersOf(const fs::path& launcher) {
    std::ifstream file(launcher, std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&nt), sizeof nt);
    EXPECT_TRUE(file);
    return nt;
}

// Windows 8 is version 6.2, which the header keeps as separate major and minor numbers.
TEST(PackedLauncher, IsAGuiSubsystemProgramForWindows8) {
    const IMAGE_NT_HEADERS64 nt = headersOf(builtLauncher(L"probe.exe"));
    EXPECT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
    EXPECT_EQ(nt.OptionalHeader.MajorSubsystemVersion, 6);
    EXPECT_EQ(nt.OptionalHeader.MinorSubsystemVersion, 2);
    EXPECT_EQ(nt.OptionalHeader.MajorOperatingSystemVersion, 6);
    EXPECT_EQ(nt.OptionalHeader.MinorOperatingSystemVersion, 2);
}

// The checksum that the packer writes, as the system's own image helper
// computes it over the whole file.
TEST(PackedLauncher, ChecksumIsTheOneTheSystemComputes) {
    for (const wchar_t* name : {L"probe.exe", L"identity.exe"}) {
        std::ifstream file(builtLauncher(name), std::ios::binary);
        // The helper expects the file's own layout in memory, so the bytes are read as they are on
        // disk.
        std::string bytes{std::istreambuf_iterator<char>(file), {}};
        DWORD inHeader = 0;
        DWORD computed = 0;
        ASSERT_NE(CheckSumMappedFile(bytes.data(), static_cast<DWORD>(bytes.size()), &inHeader,
                                     &computed),
                  nullptr);
        EXPECT_EQ(inHeader, computed) << utf8FromWide(name);
        // Equality alone would also hold with 0 on both sides.
        EXPECT_NE(computed, 0u);
    }
}

class PackageSpecTest : public WindowsLauncherTest {};

// The run directory of identity.exe is named by its own spec, whose version
// placeholders say what its version resource says.
TEST_F(PackageSpecTest, RunDirectoryNamedByThePackagesSpec) {
    WindowsLauncherRun run(launchOf(builtLauncher(L"identity.exe")));
    const WindowsOutcome outcome = run.finish();
    ASSERT_EQ(outcome.exitCode, 0u) << outcome.output << outcome.errors;
    const ProbeReport report = ProbeReport::parse(outcome.output);
    const std::wstring version = wideFromUtf8(ONEFILE_E2E_IDENTITY_VERSION);
    // Only a prefix can be compared: the process id is known once the launcher has started, but
    // what follows the last underscore is not predicted here. A shorter path simply compares
    // unequal.
    const std::wstring expected =
        temporaryDirectory().wstring() + L"\\" + wideFromUtf8(ONEFILE_E2E_IDENTITY_COMPANY) + L"_" +
        wideFromUtf8(ONEFILE_E2E_IDENTITY_PRODUCT) + L"_" + version + L"_" + version + L"_" +
        version + L"_" + std::to_wstring(run.processId()) + L"_";
    EXPECT_EQ(report.dllPath.substr(0, expected.size()), expected) << utf8FromWide(report.dllPath);
    EXPECT_EQ(report.companion, "companion.dll answers");
    EXPECT_EQ(leftInTemporaryDirectory(), std::vector<fs::path>{});
}

}  // namespace
