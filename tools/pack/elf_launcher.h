#pragma once

// Packs attached data into a prebuilt Linux launcher (ELF64, little-endian)
// without a linker. The prebuilt launcher's last loadable segment holds the
// section ".onefile", the package record, alone; the packer appends the
// attached data to that segment, so it grows into address space that nothing
// else uses, and no address of the program changes. Sections that are not
// loaded (symbols, debug information) and the section header table move
// behind the data.
//
// Invariants of every launcher written (checked on the result):
// - each loadable segment's file offset equals its address modulo its
//   alignment, its file size is at most its memory size, and the segments
//   are ordered by address without overlap;
// - the program header table, every segment and every section lie inside
//   the file;
// - the ".onefile" section covers its segment: the record, then the data.

#include <cstdint>

#include "architecture.h"
#include "image_bytes.h"
#include "launcher_output.h"
#include "package_record.h"

namespace pack {

/// Checks that a prebuilt ELF launcher is a program of the architecture
/// (e_machine); throws PackError saying what it is instead.
void requireElfMachine(const ImageBytes& launcher, Architecture architecture);

/// The package record of a prebuilt ELF launcher, after checking that the
/// file has the shape described above.
RecordLocation findElfPackageRecord(const ImageBytes& launcher);

/// The file offset at which layOutElfLauncher puts the attached data.
uint64_t elfAttachedDataOffset(const ImageBytes& launcher, bool hugePageAlignment);

/// The launcher with attachedDataLength bytes of attached data appended to
/// its last segment; the record is told where they lie and what their
/// checksum is. With hugePageAlignment the data starts at an address and a
/// file offset that are both multiples of 2 MiB.
LauncherOutput layOutElfLauncher(ImageBytes launcher, uint64_t attachedDataLength,
                                 uint64_t attachedDataChecksum, bool hugePageAlignment);

/// Checks the invariants above on a launcher file's headers; throws PackError
/// naming the first one broken.
void checkElfLauncher(const ImageBytes& launcher, uint64_t fileSize);

}  // namespace pack
