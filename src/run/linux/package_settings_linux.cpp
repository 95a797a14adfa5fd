#include "run/linux/package_settings_linux.h"

// In a section of its own, which the launcher's link places in the last
// loadable segment (onefile_section.ld): the packer appends the attached data
// to that segment and fills in where it lies.
__attribute__((section(".onefile"), used)) const PackageSettings<char> linuxPackageSettings =
    prebuiltPackageSettings<char>("{TEMP}/onefile_{PID}_{TIME_US}_{RANDOM}");
