// The Win32 file calls of the compressed walk on the in-memory model.

#include <cerrno>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/win32_errors_from_errno.h"
#include "platform/win32_files.h"
#include "seams/system_model.h"
#include "seams/win32_seam.h"
#include "seams/win32_seam_state.h"

namespace win32_seam {

namespace {

constexpr win32::ErrorCode kErrorDiskFull = 112;  // ERROR_DISK_FULL

/// Counts the call; true (with the error set) when a failure was asked for it.
bool countAndCheckFailure(Call call) {
    // The count goes up before the comparison, so calls are numbered from 1 and a call that is
    // made to fail uses up a number too. A failure with nth 0 matches each call of its kind; with
    // nth 2 it matches the second alone. The first match in the list gives the error code.
    const int nth = ++state().callCounts[static_cast<int>(call)];
    for (const Failure& failure : state().failures) {
        if (failure.call == call && (failure.nth == 0 || failure.nth == nth)) {
            state().lastError = failure.code;
            return true;
        }
    }
    return false;
}

bool fail(win32::ErrorCode code) {
    state().lastError = code;
    return false;
}

/// UTF-8 of the units; a lone surrogate is encoded as if it were a character,
/// so that distinct names stay distinct.
void appendUtf8(std::string& out, std::u16string_view text) {
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair and steps over its second half: D83D DE00 gives 0x10000 +
            // (0x3D << 10) + 0x200 = 0x1F600, written below as F0 9F 98 80. A lone D800 skips this
            // and comes out in the three-byte form as ED A0 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

/// The model path of a path on drive C:, plain or in the extended-length
/// form; false for any other path.
bool modelPath(std::u16string_view path, std::string& out) {
    // Only the four units of the prefix are dropped, so both spellings of a path reach the same
    // node of the model.
    if (path.starts_with(u"\\\\?\\")) {
        path.remove_prefix(4);
    }
    if (path.size() < 2 || (path[0] != u'C' && path[0] != u'c') || path[1] != u':') {
        return false;
    }
    out = state().driveRoot;
    appendUtf8(out, path.substr(2));
    // Starts behind the drive's root, which is a model path already. With a root of "/c", "C:\a\b"
    // becomes "/c/a/b". Components such as ".." stay in the text and are left to the model's own
    // lookup.
    for (size_t i = state().driveRoot.size(); i < out.size(); ++i) {
        if (out[i] == '\\') {
            out[i] = '/';
        }
    }
    return true;
}

// Goes through intptr_t so that the integer has a pointer's width before the cast; descriptorOf
// takes the same way back and must stay its exact inverse.
win32::FileHandle handleOf(int descriptor) {
    return reinterpret_cast<win32::FileHandle>(static_cast<intptr_t>(descriptor));
}

int descriptorOf(win32::FileHandle file) {
    return static_cast<int>(reinterpret_cast<intptr_t>(file));
}

}  // namespace

// Built on first use and shared with the naming seam, which keeps its environment and its home
// failure in the same object.
SeamState& state() {
    static SeamState seam;
    return seam;
}

// Drops counts, planned failures, the short write, the last error and the environment together, so
// failCall, shortenWrite and failHomeExpansion have to come after it. The files are not touched:
// they live in system_seam's tree.
void reset(const std::string& driveRoot) {
    state() = SeamState{};
    state().driveRoot = driveRoot;
}

void failCall(Call call, int nth, win32::ErrorCode code) {
    state().failures.push_back({call, nth, code});
}

// The number counts write calls from 1, those made to fail included, so 0 matches none.
void shortenWrite(int nth) {
    state().shortWrite = nth;
}

// Sums the calls of each counted kind, failed ones too. closeHandle is not counted and does not
// show up here.
int fileCallCount() {
    int count = 0;
    for (int calls : state().callCounts) {
        count += calls;
    }
    return count;
}

}  // namespace win32_seam

namespace win32 {

using win32_seam::Call;

bool createFileForWriting(const WideChar* path, FileHandle* file) {
    if (win32_seam::countAndCheckFailure(Call::createFile)) {
        return false;
    }
    std::string onModel;
    if (!win32_seam::modelPath(path, onModel)) {
        return win32_seam::fail(kErrorPathNotFound);
    }
    // The model empties a file that exists already. On failure errno is read at once, before
    // another call can change it, and the caller's handle stays unset.
    const int descriptor = system_seam::model::openForWriting(onModel.c_str());
    if (descriptor == -1) {
        return win32_seam::fail(errorFromErrno(errno));
    }
    *file = win32_seam::handleOf(descriptor);
    return true;
}

bool writeFile(FileHandle file, const void* bytes, unsigned long count, unsigned long* written) {
    *written = 0;
    if (win32_seam::countAndCheckFailure(Call::writeFile)) {
        return false;
    }
    // The planned short write offers one byte less and still returns true: for a count of 10 the
    // caller sees success with 9 written, and has to compare the two. The counter was raised just
    // above, so it already names this call.
    if (win32_seam::state().callCounts[static_cast<int>(Call::writeFile)] ==
            win32_seam::state().shortWrite &&
        count > 0) {
        --count;
    }
    const auto* from = static_cast<const unsigned char*>(bytes);
    // The model takes what fits and reports a full disk only when nothing does. With room for 6 of
    // 10 bytes, the first round takes 6 and the second fails with ENOSPC, so the call returns
    // false with *written at 6. A count of zero never reaches the model.
    while (*written < count) {
        const ssize_t accepted = system_seam::model::write(win32_seam::descriptorOf(file),
                                                           from + *written, count - *written);
        if (accepted < 0) {
            return win32_seam::fail(errno == ENOSPC ? win32_seam::kErrorDiskFull
                                                    : errorFromErrno(errno));
        }
        *written += static_cast<unsigned long>(accepted);
    }
    return true;
}

// The model's result is dropped: a failed close changes neither the last error nor a count.
void closeHandle(FileHandle file) {
    system_seam::model::close(win32_seam::descriptorOf(file));
}

bool createDirectory(const WideChar* path) {
    if (win32_seam::countAndCheckFailure(Call::createDirectory)) {
        return false;
    }
    std::string onModel;
    if (!win32_seam::modelPath(path, onModel)) {
        return win32_seam::fail(kErrorPathNotFound);
    }
    // The model takes its umask of 022 off, which leaves 0755. A name that exists already fails
    // with EEXIST, translated like the other errors.
    if (system_seam::model::makeDirectory(onModel.c_str(), 0777) != 0) {
        return win32_seam::fail(errorFromErrno(errno));
    }
    return true;
}

// A successful call does not clear the code, so it means something only right after a call that
// failed.
ErrorCode lastError() {
    return win32_seam::state().lastError;
}

}  // namespace win32
