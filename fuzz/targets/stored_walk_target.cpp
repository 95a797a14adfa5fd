// Input: attached data of the Linux launcher exactly as it carries it: the
// stored variant ("ZEX", entries with a flags byte) or the faithful one
// ("ZEZ", entries with a kind, modes and times), end marker, trailer. It is
// unpacked by the Linux launcher's walk into the in-memory file system
// (system_seam.h), with the checksum that the packer would have recorded, so
// that every completed walk also checks the walk's checksum, taken piece by
// piece, against the one taken in one go.

#include <cstdlib>
#include <string>
#include <vector>

#include "attached/checksum.h"
#include "attached/stored_variant.h"
#include "platform/posix_files.h"
#include "seams/system_seam.h"
#include "targets/entry_reference.h"
#include "targets/fuzz_targets.h"
#include "targets/run_directory.h"
#include "targets/walk_oracle.h"

namespace {

// A small disk, yet larger than one copy piece (32768 bytes).
constexpr size_t kDiskCapacity = 40960;

StoredAttachedData attachedData;
char execTarget[kTargetPathCapacity];

/// Every input starts from a zeroed walk state (about 400 KiB, so only once).
void forgetWalk() {
    attachedData = {};
    execTarget[0] = 0;
}

/// The run directory and every directory above it, parents first, as the
/// run sequence would have made them.
std::vector<std::string> directoriesDownTo(const std::string& path) {
    std::vector<std::string> directories;
    for (size_t separator = path.find('/', 1); separator != std::string::npos;
         separator = path.find('/', separator + 1)) {
        directories.push_back(path.substr(0, separator));
    }
    directories.push_back(path);
    return directories;
}

/// A completed walk wrote every file byte and kept the first target path.
void checkCompletedWalk(const EntryReference& reference, const std::string& runDirectory) {
    fuzzCheck(system_seam::bytesWritten() == reference.dataBytes,
              "the walk wrote other than the data's file bytes");
    std::u16string expected;
    if (!reference.names.empty()) {
        expected = unitsOf(runDirectory) + u'/' + reference.firstName();
    }
    fuzzCheck(unitsOf(execTarget) == expected, "execTarget is not the first entry's target path");
}

}  // namespace

GuardedOutcome fuzzStoredWalk(const uint8_t* data, size_t size) {
    forgetWalk();
    if (!checkAttachedDataHeader(attachedData, data, size)) {
        return {true, "Error, couldn't find attached data header."};
    }
    EntryReference reference = data[2] == 'Z'
                                   ? referenceFaithfulWalk(data + kHeaderSize, size - kHeaderSize)
                                   : referenceStoredWalk(data + kHeaderSize, size - kHeaderSize);
    std::string runDirectory = runDirectoryFor(reference.longestName(), "/fuzz", '/');
    system_seam::activate(directoriesDownTo(runDirectory), kDiskCapacity);
    const int descriptor = posix::openDirectoryPath(runDirectory.c_str());
    fuzzCheck(descriptor != -1, "the run directory cannot be opened");
    const uint64_t checksum = checksumOf(data, size);
    auto walk = [&] {
        unpackAttachedData(attachedData, descriptor, runDirectory.c_str(), checksum, execTarget);
    };
    GuardedOutcome outcome = runGuarded(walk);
    checkWalkEnding(outcome, reference, unitsOf(runDirectory), u'/',
                    {"Error, attached data is truncated or corrupt.",
                     "Error, attached data holds a name or link target of 1024 bytes or more."},
                    unitsOf(pathOfOpenFailure(outcome.message)));
    if (!outcome.endedWithError) {
        checkCompletedWalk(reference, runDirectory);
    }
    system_seam::deactivate();
    return outcome;
}
