/*
 * Carries out the Win32 file calls on a scratch directory of the host and holds the state that the
 * other fakes share. A file or directory call is first recorded and checked against the failures a
 * test planned; only then is its path checked, mapped to the host and passed to the C library,
 * whose errno becomes the last error. Files open for writing are also tracked in a list guarded by
 * the run mutex, so that the newest can be closed from outside the code that opened it.
 */
#include <sys/stat.h>
#include <cerrno>
#include <cstdio>

#include "fake_win32.h"
#include "fake_win32_run_state.h"
#include "fake_win32_state.h"
#include "platform/win32_files.h"

namespace fake_win32 {

FakeState& state() {
    static FakeState fake;
    return fake;
}

void reset(const std::filesystem::path& driveRoot) {
    // Replacing the whole state also drops the hook, the environment and the run settings, so
    // tests must configure the fake after this call. The root is set last because the assignment
    // would wipe it.
    state() = FakeState{};
    state().driveRoot = driveRoot;
}

void failCall(Call call, int nth, win32::ErrorCode code) {
    state().failures.push_back({call, nth, code});
}

void shortenWrite(int nth) {
    state().shortWrite = nth;
}

void afterCreateDirectory(std::function<void(const std::filesystem::path&)> hook) {
    state().afterCreateDirectory = std::move(hook);
}

const std::vector<Record>& records() {
    return state().records;
}

std::vector<std::string> pathsOf(Call call) {
    std::vector<std::string> paths;
    for (const Record& record : state().records) {
        if (record.call == call) {
            paths.push_back(record.path);
        }
    }
    return paths;
}

namespace {

int countOf(Call call) {
    int count = 0;
    for (const Record& record : state().records) {
        count += record.call == call ? 1 : 0;
    }
    return count;
}

// Accepts "C:\a", "c:\a" and "\\?\C:\a"; another drive or a relative path is refused.
bool onFakeDrive(std::u16string_view path) {
    if (path.starts_with(u"\\\\?\\")) {
        path.remove_prefix(4);  // the extended-length form of the same path
    }
    return path.size() >= 2 && (path[0] == u'C' || path[0] == u'c') && path[1] == u':';
}

bool fail(win32::ErrorCode code) {
    state().lastError = code;
    return false;
}

}  // namespace

bool recordAndCheckFailure(Call call, std::string path, size_t byteCount) {
    // Recorded before counting, so the first call is number 1 and failed calls use up a number:
    // with a failure planned for the 2nd write, the 3rd goes through again.
    state().records.push_back({call, std::move(path), byteCount});
    int nth = countOf(call);
    for (const Failure& failure : state().failures) {
        // The first matching entry wins, so an earlier failCall takes precedence over a later one
        // for the same call.
        if (failure.call == call && (failure.nth == 0 || failure.nth == nth)) {
            state().lastError = failure.code;
            return true;
        }
    }
    return false;
}

void rememberFileOpenForWriting(void* file, std::string hostPath) {
    std::lock_guard lock(runMutex());
    state().filesOpenForWriting.emplace_back(file, std::move(hostPath));
}

void forgetFileOpenForWriting(void* file) {
    std::lock_guard lock(runMutex());
    std::erase_if(state().filesOpenForWriting,
                  [file](const auto& open) { return open.first == file; });
}

std::optional<void*> lastFileOpenForWriting() {
    std::lock_guard lock(runMutex());
    if (state().filesOpenForWriting.empty()) {
        return std::nullopt;
    }
    return state().filesOpenForWriting.back().first;
}

// Compares the text exactly as createFileForWriting stored it, without normalizing either path.
bool isOpenForWriting(const std::string& hostPath) {
    for (const auto& open : state().filesOpenForWriting) {
        if (open.second == hostPath) {
            return true;
        }
    }
    return false;
}

std::string toUtf8(std::u16string_view text) {
    std::string utf8;
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair and skips its second half: D83D DE00 gives 0x10000 + 0xF400 +
            // 0x200 = 0x1F600. A surrogate without its partner stays as it is and takes the
            // three-byte branch below.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        }
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | c >> 6);
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            // The shift binds tighter than the or: 0x20AC becomes E2 82 AC.
            utf8 += static_cast<char>(0xE0 | c >> 12);
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | c >> 18);
            utf8 += static_cast<char>(0x80 | (c >> 12 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c >> 6 & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

// The path must have at least the two characters of the drive, or substr throws; the calls below
// check onFakeDrive first.
std::filesystem::path hostPath(std::u16string_view windowsPath) {
    if (windowsPath.starts_with(u"\\\\?\\")) {
        windowsPath.remove_prefix(4);
    }
    std::string rest = toUtf8(windowsPath.substr(2));
    for (char& c : rest) {
        if (c == '\\') {
            c = '/';
        }
    }
    // Joined as text because the rest starts with a slash, and the path operator would take it as
    // absolute and drop the root. With root /tmp/x, "C:\a\b" gives /tmp/x/a/b.
    return state().driveRoot.string() + rest;
}

}  // namespace fake_win32

namespace win32 {

using fake_win32::Call;
using fake_win32::state;

bool createFileForWriting(const WideChar* path, FileHandle* file) {
    if (fake_win32::recordAndCheckFailure(Call::CreateFileW, fake_win32::toUtf8(path), 0)) {
        return false;
    }
    if (!fake_win32::onFakeDrive(path)) {
        return fake_win32::fail(fake_win32::kErrorPathNotFound);
    }
    std::filesystem::path host = fake_win32::hostPath(path);
    // A path the host cannot even look up (too long, say) is no directory;
    // fopen below reports it.
    std::error_code unknown;
    if (std::filesystem::is_directory(host, unknown)) {
        return fake_win32::fail(fake_win32::kErrorAccessDenied);
    }
    FILE* opened = fopen(host.c_str(), "wb");
    if (opened == nullptr) {
        return fake_win32::fail(win32::errorFromErrno(errno));
    }
    fake_win32::rememberFileOpenForWriting(opened, host.string());
    *file = opened;
    return true;
}

bool writeFile(FileHandle file, const void* bytes, unsigned long count, unsigned long* written) {
    *written = 0;
    if (fake_win32::recordAndCheckFailure(Call::WriteFile, "", count)) {
        return false;
    }
    // The current call is already recorded, so the count is its own number. Lowering count also
    // lowers what the check below expects: asked for 10 bytes, it writes and reports 9 and still
    // succeeds, while the record keeps 10.
    if (fake_win32::countOf(Call::WriteFile) == state().shortWrite && count > 0) {
        --count;
    }
    *written = static_cast<unsigned long>(fwrite(bytes, 1, count, static_cast<FILE*>(file)));
    if (*written != count) {
        return fake_win32::fail(win32::errorFromErrno(errno));
    }
    return true;
}

void closeHandle(FileHandle file) {
    // Must come first, since such a handle is not a FILE and must not reach fclose.
    if (fake_win32::closeKernelObject(file)) {
        return;  // a process or thread handle of the run sequence's fake
    }
    fake_win32::recordAndCheckFailure(Call::CloseHandle, "", 0);
    // Dropped from the list before fclose, because a later fopen may return the same pointer for
    // another file.
    fake_win32::forgetFileOpenForWriting(file);
    fclose(static_cast<FILE*>(file));
}

void closeFileBeingWritten() {
    // The lookup has released the run mutex when it returns, so closeHandle can take it again.
    std::optional<void*> last = fake_win32::lastFileOpenForWriting();
    if (last) {
        closeHandle(*last);
    }
}

bool createDirectory(const WideChar* path) {
    if (fake_win32::recordAndCheckFailure(Call::CreateDirectoryW, fake_win32::toUtf8(path), 0)) {
        return false;
    }
    if (!fake_win32::onFakeDrive(path)) {
        return fake_win32::fail(fake_win32::kErrorPathNotFound);
    }
    const std::filesystem::path host = fake_win32::hostPath(path);
    // Makes one level only: a missing parent or an existing directory fails, and the hook below
    // does not run.
    if (mkdir(host.c_str(), 0777) != 0) {
        return fake_win32::fail(win32::errorFromErrno(errno));
    }
    if (state().afterCreateDirectory) {
        state().afterCreateDirectory(host);
    }
    return true;
}

ErrorCode lastError() {
    return state().lastError;
}

}  // namespace win32
