#pragma once

// Packs attached data into a prebuilt Windows launcher (PE32+) without a
// linker. Two sections are appended behind the prebuilt image: ".attach",
// the attached data, and ".rsrc", the package's resources (manifest, icon,
// version). The record in the section ".onefile" is told how far behind it
// the attached data lies; code and data of the prebuilt program keep their
// addresses. The image size, the resource directory and the checksum are
// brought up to date.
//
// Invariants of every launcher written (checked while laying it out): the
// section table fits the headers; sections follow each other in address and
// file order, each address a multiple of the section alignment and each file
// offset of the file alignment; every field fits its 32 bits.

#include <cstdint>
#include <functional>
#include <vector>

#include "image_bytes.h"
#include "launcher_output.h"
#include "package_record.h"

namespace pack {

/// The package record of a prebuilt PE launcher, after checking that the
/// file is one this packer can extend: x86-64, no symbol table or data
/// behind its last section, no resources and no signature.
RecordLocation findPePackageRecord(const ImageBytes& launcher);

/// The file offset at which layOutPeLauncher puts the attached data.
uint64_t peAttachedDataOffset(const ImageBytes& launcher);

/// Makes the bytes of the resource section for the address it will have.
using ResourceSectionMaker = std::function<std::vector<unsigned char>(uint32_t address)>;

/// The launcher with its attached data and resource sections appended; the
/// record is told where the attached data lies and what its checksum is.
LauncherOutput layOutPeLauncher(ImageBytes launcher, uint64_t attachedDataLength,
                                uint64_t attachedDataChecksum,
                                const ResourceSectionMaker& makeResources);

/// Sets the Subsystem field of the optional header (2 GUI, 3 console). The
/// checksum, which covers it, is computed when the file is written.
void setPeSubsystem(ImageBytes& launcher, uint16_t subsystem);

}  // namespace pack
