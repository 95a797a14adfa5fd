#include "run/linux/package_settings_linux.h"

#include "naming/naming_linux.h"

// In a section of its own, which the launcher's link places in the last
// loadable segment (onefile_section.ld): the packer appends the attached data
// to that segment and fills in where it lies. Defined alone in this file, so
// that the code reading it never sees the prebuilt values to fold them in.
__attribute__((section(".onefile"), used)) const LinuxPackageSettings linuxPackageSettings = {
    prebuiltPackageSettings<char>(kPerRunDirectorySpec), kArgv0Launcher, 0, 0, 0, {}, {}};
