#pragma once

#include <stddef.h>

#include "attached/package_settings.h"

/// This launcher's package settings, as the packer left them.
extern const LinuxPackageSettings linuxPackageSettings;

/// The attached data that the packer placed in the launcher, and its total
/// length; null and 0 in a launcher that carries none.
inline const unsigned char* onefileAttachedData() {
    return attachedDataOf(linuxPackageSettings.common);
}
inline size_t onefileAttachedDataLength() {
    return static_cast<size_t>(linuxPackageSettings.common.attachedDataLength);
}
