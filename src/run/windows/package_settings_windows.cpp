#include "run/windows/package_settings_windows.h"

#include "naming/naming_windows.h"

namespace {

template <size_t N>
constexpr void copyAscii(WideChar (&field)[kPackageTextCapacity], const char (&text)[N]) {
    static_assert(N <= kPackageTextCapacity, "the text fits its field");
    for (size_t i = 0; i < N; ++i) {
        field[i] = static_cast<WideChar>(text[i]);
    }
}

constexpr WindowsPackageSettings<WideChar> prebuiltWindowsSettings() {
    // A run_code DLL in a GUI-subsystem launcher, as the prebuilt program is
    // linked; the packer says otherwise for an executable entry.
    WindowsPackageSettings<WideChar> settings{
        prebuiltPackageSettings<WideChar>(kPerRunDirectorySpec),
        {},
        {},
        {},
        kEntryRunCodeDll,
        kSubsystemGui,
        {}};
    copyAscii(settings.companyName, "Talvex");
    copyAscii(settings.productName, "Onefile Application");
    copyAscii(settings.versionText, "1.0.0");
    return settings;
}

}  // namespace

// In a section of its own, which the packer finds by name: it fills in where
// the attached data lies, which it appends to the image as a section of its own.
__attribute__((section(".onefile"), used)) const WindowsPackageSettings<WideChar>
    windowsPackageSettings = prebuiltWindowsSettings();
