#pragma once

// The .rsrc section of a Windows launcher, written byte by byte: the
// manifest, the icon and the version information, so that packing for
// Windows needs no resource compiler.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "icon_file.h"

namespace pack {

/// What the version resource tells about the program.
struct VersionIdentity {
    std::u16string companyName;      ///< CompanyName
    std::u16string productName;      ///< ProductName
    std::u16string fileDescription;  ///< FileDescription
    std::u16string versionText;      ///< FileVersion and ProductVersion, as given (e.g. u"2.1")
    std::array<uint16_t, 4> versionNumbers{};  ///< the binary file and product version
};

/// "1.2" -> {1, 2, 0, 0}: one to four dot-separated decimal numbers, each at
/// most 65535, and nothing else; otherwise throws PackError.
std::array<uint16_t, 4> parseVersionNumbers(std::string_view text);

/// The complete contents of a .rsrc section placed at virtual address
/// sectionRva of the image (its data entries hold RVAs). All resources have
/// language 0x0409:
///  - RT_MANIFEST 1: the manifest, left out when empty;
///  - RT_ICON 1..n: the images, and RT_GROUP_ICON 1: their directory, both
///    left out when there is no image;
///  - RT_VERSION 1: fixed information from versionNumbers and the strings
///    CompanyName, FileDescription, FileVersion, ProductName, ProductVersion
///    in table 040904B0, translation 0x0409 with code page 1200.
/// The size is not padded to the file alignment. Throws PackError when a
/// text is too long for the version resource's 16-bit lengths or holds a
/// NUL, or when the section would reach past 4 GiB.
std::vector<unsigned char> buildResourceSection(uint32_t sectionRva, std::string_view manifest,
                                                const std::vector<IconImage>& icons,
                                                const VersionIdentity& version);

}  // namespace pack
