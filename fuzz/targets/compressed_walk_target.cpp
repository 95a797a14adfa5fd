// Input: a 3-byte plan, read sizes, then compressed-variant attached data
// ("ZEY", a zstd frame, filler, trailer):
//
//   byte 0   bit 0: read the stream with readExact in the sizes below instead
//            of walking it; bit 1: walk the first name only (the child role)
//   byte 1   a failure of the Win32 layer for the walk: bits 0-2 the kind
//            (see applyFailurePlan), bits 3-7 which call fails (0: every one)
//   byte 2   bits 0-3: how many read sizes follow, each 2 bytes little-endian:
//            bits 0-14 a size, bit 15 multiplies it by 8 (sizes of 0 included)
//
// The walk runs over the fuzz build's Win32 layer, whose drive lies in the
// in-memory file system; the reads check each byte and the point of failure
// against an independent decoding of the same frame.

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "attached/compressed_stream.h"
#include "attached/compressed_variant.h"
#include "seams/system_seam.h"
#include "seams/win32_seam.h"
#include "seams/windows_messages_seam.h"
#include "targets/entry_reference.h"
#include "targets/fuzz_targets.h"
#include "targets/run_directory.h"
#include "targets/stream_reference.h"
#include "targets/walk_oracle.h"

namespace {

constexpr size_t kDiskCapacity = 40960;  // as for the stored walk
constexpr const char* kDriveRoot = "/fuzz-drive";
// The reads stop before these, and the oracle decodes a good deal further.
constexpr size_t kReadCountLimit = 4096;
constexpr size_t kReadBytesLimit = 512 * 1024;
constexpr size_t kReferenceLimit = 1024 * 1024;
constexpr const char* kDecodeError = "Error, couldn't decode attached data.";

struct Plan {
    bool readsOnly;
    bool firstNameOnly;
    uint8_t failure;
    std::vector<size_t> readSizes;
    const uint8_t* attached;
    size_t attachedSize;
};

bool readPlan(const uint8_t* data, size_t size, Plan& plan) {
    if (size < 3 || size < 3 + 2 * static_cast<size_t>(data[2] & 15)) {
        return false;
    }
    plan.readsOnly = data[0] & 1;
    plan.firstNameOnly = data[0] & 2;
    plan.failure = data[1];
    size_t count = data[2] & 15;
    for (size_t i = 0; i < count; ++i) {
        size_t value = data[3 + 2 * i] | static_cast<size_t>(data[4 + 2 * i]) << 8;
        plan.readSizes.push_back((value & 0x7FFF) << (value & 0x8000 ? 3 : 0));
    }
    if (plan.readSizes.empty()) {
        plan.readSizes.push_back(1);
    }
    plan.attached = data + 3 + 2 * count;
    plan.attachedSize = size - 3 - 2 * count;
    return true;
}

void applyFailurePlan(uint8_t failure) {
    using win32_seam::Call;
    constexpr win32::ErrorCode kErrorAccessDenied = 5;
    constexpr win32::ErrorCode kErrorDiskFull = 112;
    int nth = failure >> 3;
    switch (failure & 7) {
        case 1:
            win32_seam::failCall(Call::createFile, nth, kErrorAccessDenied);
            break;
        case 2:
            win32_seam::failCall(Call::writeFile, nth, kErrorDiskFull);
            break;
        case 3:
            win32_seam::failCall(Call::createDirectory, nth, kErrorAccessDenied);
            break;
        case 4:
            win32_seam::failCall(Call::createDirectory, nth, win32::kErrorAlreadyExists);
            break;
        case 5:
            win32_seam::shortenWrite(nth);
            break;
        case 6:
            win32_seam::failHomeExpansion();
            break;
        default:
            break;
    }
}

CompressedAttachedData attachedData;
WideChar applicationDllPath[kTargetPathCapacity];

void forgetWalk() {
    auto& memo = attachedData.createdDirectories;
    for (size_t i = 0; i < memo.count; ++i) {
        free(const_cast<WideChar*>(memo.paths[i]));
    }
    attachedData = {};
    applicationDllPath[0] = 0;
}

/// A completed walk wrote every file byte, or in the child role nothing, and
/// kept the first target path.
void checkCompletedWalk(const Plan& plan, const EntryReference& reference,
                        const std::u16string& runDirectory) {
    if (plan.firstNameOnly) {
        fuzzCheck(win32_seam::fileCallCount() == 0, "the child role touched the drive");
    }
    if (reference.fault != EntryFault::none) {
        return;  // the oracle's limit cut its reading short
    }
    std::u16string expected;
    if (!reference.names.empty()) {
        expected = runDirectory + u'\\' + reference.firstName();
    }
    fuzzCheck(applicationDllPath == expected,
              "applicationDllPath is not the first entry's target path");
    fuzzCheck(system_seam::bytesWritten() == (plan.firstNameOnly ? 0 : reference.dataBytes),
              "the walk wrote other than the stream's file bytes");
}

GuardedOutcome walkStream(const Plan& plan, const StreamReference& stream) {
    win32_seam::reset(kDriveRoot);
    applyFailurePlan(plan.failure);
    system_seam::activate({kDriveRoot}, kDiskCapacity);
    forgetWalk();
    forgetLastFailedOpenPath();
    EntryReference reference =
        referenceCompressedWalk(stream.bytes, stream.complete, plan.firstNameOnly);
    std::string narrow = runDirectoryFor(reference.longestName(), "C:\\T", '\\');
    std::u16string runDirectory(narrow.begin(), narrow.end());
    auto walk = [&] {
        openCompressedStream(plan.attached, plan.attachedSize);
        unpackAttachedData(attachedData, runDirectory.c_str(), plan.firstNameOnly,
                           applicationDllPath);
    };
    GuardedOutcome outcome = runGuarded(walk);
    closeCompressedStream();
    checkWalkEnding(outcome, reference, runDirectory, u'\\',
                    {kDecodeError, "Error, attached data holds a name of 1024 characters or more."},
                    lastFailedOpenPath());
    if (!outcome.endedWithError) {
        checkCompletedWalk(plan, reference, runDirectory);
    }
    // Everything the input allocated goes with it, or the fuzzer takes each
    // input for a leak and checks it again.
    win32_seam::reset(kDriveRoot);
    system_seam::deactivate();
    forgetWalk();
    return outcome;
}

/// readExact in the planned sizes: each read gives exactly the next bytes of
/// the stream, and fails exactly when it asks for more than there are.
GuardedOutcome readStream(const Plan& plan, const StreamReference& stream) {
    auto open = [&] { openCompressedStream(plan.attached, plan.attachedSize); };
    GuardedOutcome outcome = runGuarded(open);
    size_t delivered = 0;
    for (size_t i = 0; i < kReadCountLimit && !outcome.endedWithError; ++i) {
        size_t count = plan.readSizes[i % plan.readSizes.size()];
        bool available = delivered + count <= stream.bytes.size();
        if (delivered + count > kReadBytesLimit || (!available && !stream.complete)) {
            break;
        }
        // Exactly count bytes, so that a write past them is a sanitizer report.
        std::unique_ptr<uint8_t[]> destination(new uint8_t[count]);
        uint8_t* to = destination.get();
        auto read = [&] { readExact(to, count); };
        outcome = runGuarded(read);
        if (!available) {
            fuzzCheck(outcome.endedWithError && outcome.message == kDecodeError,
                      "a read past the stream's end did not fail");
            break;
        }
        fuzzCheck(!outcome.endedWithError, "a read of bytes the stream holds failed");
        fuzzCheck(count == 0 || memcmp(to, stream.bytes.data() + delivered, count) == 0,
                  "a read gave other bytes than the stream holds");
        delivered += count;
    }
    closeCompressedStream();
    return outcome;
}

}  // namespace

GuardedOutcome fuzzCompressedWalk(const uint8_t* data, size_t size) {
    Plan plan{};
    if (!readPlan(data, size, plan)) {
        return {false, {}};
    }
    if (!checkAttachedDataHeader(plan.attached, plan.attachedSize)) {
        return {true, "Error, couldn't find attached data header."};
    }
    const StreamReference& stream = decodeLikeTheStream(
        plan.attached + kHeaderSize, plan.attachedSize - kHeaderSize, kReferenceLimit);
    return plan.readsOnly ? readStream(plan, stream) : walkStream(plan, stream);
}
