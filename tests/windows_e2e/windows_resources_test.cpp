// A packed launcher carries the resources that the packer links from
// launcher-windows-resources.o: the manifest, the icon and the version
// resource with the build's settings; and it is a GUI-subsystem program.

#include <fstream>
#include <sstream>

#include "windows_e2e_fixture.h"

namespace {

class PackedResources : public ::testing::Test {
  protected:
    void SetUp() override {
        module_ = LoadLibraryExW(builtLauncher(L"probe.exe").c_str(), nullptr,
                                 LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module_, nullptr) << GetLastError();
    }
    void TearDown() override { FreeLibrary(module_); }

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
    if (!VerQueryValueW(info.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) ||
        length == 0) {
        return L"<missing>";
    }
    return std::wstring(value);
}

TEST_F(PackedResources, ManifestAsTheLoaderReadsIt) {
    // CREATEPROCESS_MANIFEST_RESOURCE_ID of RT_MANIFEST.
    const std::string manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
    for (
        const char* part : {
            R"(<requestedExecutionLevel level="asInvoker" uiAccess="false"/>)",
            R"(<longPathAware xmlns="http://schemas.microsoft.com/SMI/2016/WindowsSettings">true</longPathAware>)",
            R"(name="Microsoft.Windows.Common-Controls" version="6.0.0.0")",
            "{e2011457-1546-43c5-a5fe-008deee3d3f0}",  // Vista
            "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // 7
            "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // 8
            "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // 8.1
            "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // 10
        }) {
        EXPECT_NE(manifest.find(part), std::string::npos) << part << "\n" << manifest;
    }
}

TEST_F(PackedResources, IconGroupWithImages) {
    constexpr WORD kGroupIcon = 14;  // RT_GROUP_ICON
    const std::string group = resource(MAKEINTRESOURCEW(kGroupIcon), MAKEINTRESOURCEW(1));
    ASSERT_GE(group.size(), 6u);
    const auto count = static_cast<unsigned char>(group[4]);
    EXPECT_GE(count, 1u);
    EXPECT_EQ(group.size(), 6u + 14u * count);  // GRPICONDIR and its entries
}

TEST_F(PackedResources, VersionResourceFromTheBuildSettings) {
    const std::wstring path = builtLauncher(L"probe.exe").wstring();
    DWORD ignored = 0;
    std::vector<char> info(GetFileVersionInfoSizeW(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));

    EXPECT_EQ(versionString(info, L"CompanyName"), wideFromUtf8(ONEFILE_COMPANY_NAME));
    EXPECT_EQ(versionString(info, L"ProductName"), wideFromUtf8(ONEFILE_PRODUCT_NAME));
    EXPECT_EQ(versionString(info, L"FileVersion"), wideFromUtf8(ONEFILE_E2E_VERSION_TEXT));
    EXPECT_EQ(versionString(info, L"ProductVersion"), wideFromUtf8(ONEFILE_E2E_VERSION_TEXT));

    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
    std::wstringstream numbers;
    numbers << HIWORD(fixed->dwFileVersionMS) << L'.' << LOWORD(fixed->dwFileVersionMS) << L'.'
            << HIWORD(fixed->dwFileVersionLS) << L'.' << LOWORD(fixed->dwFileVersionLS);
    EXPECT_EQ(numbers.str(), wideFromUtf8(ONEFILE_E2E_VERSION_TEXT));
}

TEST(PackedLauncher, IsAGuiSubsystemProgram) {
    std::ifstream file(builtLauncher(L"probe.exe"), std::ios::binary);
    IMAGE_DOS_HEADER dos{};
    file.read(reinterpret_cast<char*>(&dos), sizeof dos);
    IMAGE_NT_HEADERS64 nt{};
    file.seekg(dos.e_lfanew);
    file.read(reinterpret_cast<char*>(&nt), sizeof nt);
    ASSERT_TRUE(file);
    EXPECT_EQ(nt.Signature, IMAGE_NT_SIGNATURE);
    EXPECT_EQ(nt.FileHeader.Machine, IMAGE_FILE_MACHINE_AMD64);
    EXPECT_EQ(nt.OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);
}

}  // namespace
