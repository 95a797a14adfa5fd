// The path normalisation on the real system: final paths, short names and
// full paths as Windows (here Wine) makes them. Short names are the system's
// own (Wine hashes them), so every expected short name is asked of it.

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "naming/naming_windows.h"

namespace {

namespace fs = std::filesystem;

// Works on its own copy and may strip several backslashes: L"C:\\Temp\\" becomes L"C:\\Temp", and
// an empty path stays empty. The callers append names that start with a backslash, which would
// otherwise be doubled.
std::wstring withoutTrailingBackslashes(std::wstring path) {
    while (!path.empty() && path.back() == L'\\') {
        path.pop_back();
    }
    return path;
}

// GetTempPathW ends its result with a backslash, which is taken off here. MAX_PATH + 1 is the
// longest result it can give, and the length it returns leaves out the terminator.
std::wstring temporaryDirectory() {
    wchar_t path[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, path);
    return withoutTrailingBackslashes(std::wstring(path, length));
}

std::wstring currentDirectory() {
    wchar_t path[4096];
    DWORD length = GetCurrentDirectoryW(4096, path);
    return std::wstring(path, length);
}

// GetShortPathNameW looks the path up on disk, so the path has to exist. It returns 0 on failure
// and the size it needs when the buffer is too small; both become an empty string, which a test
// can check for.
std::wstring shortPathOf(const std::wstring& path) {
    wchar_t shortPath[4096];
    DWORD length = GetShortPathNameW(path.c_str(), shortPath, 4096);
    return length == 0 || length >= 4096 ? std::wstring() : std::wstring(shortPath, length);
}

/// The final path of a directory as the system gives it, prefix removed;
/// found without the code under test.
std::wstring finalDirectoryPath(const std::wstring& directory) {
    // Access 0 is enough to ask for the name, and CreateFileW opens a directory only with
    // FILE_FLAG_BACKUP_SEMANTICS.
    HANDLE handle = CreateFileW(directory.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return {};
    }
    wchar_t path[4096];
    DWORD length = GetFinalPathNameByHandleW(handle, path, 4096, 0);
    CloseHandle(handle);
    // A length of 4096 or more is the size needed, not the size written, so the buffer is then not
    // read.
    std::wstring text(path, length < 4096 ? length : 0);
    // rfind from position 0 matches only at the start: L"\\\\?\\C:\\x" loses four characters and
    // becomes L"C:\\x".
    return text.rfind(L"\\\\?\\", 0) == 0 ? text.substr(4) : text;
}

/// A directory of the test's own below the temporary directory, holding a
/// directory with a long name; removed afterwards.
class ScratchTree {
  public:
    ScratchTree() {
        // The process id keeps test programs that run at the same time apart. A tree left behind
        // by an earlier process with the same id is removed first, so each test starts with an
        // empty long directory.
        root_ =
            temporaryDirectory() + L"\\onefile_naming_" + std::to_wstring(GetCurrentProcessId());
        fs::remove_all(root_);
        fs::create_directories(longDirectory());
    }
    ~ScratchTree() {
        // The overload with an error code does not throw, so a file still in use cannot end the
        // program from within the destructor.
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    // A copy would remove the same directory a second time, while the other object still needs it.
    ScratchTree(const ScratchTree&) = delete;
    ScratchTree& operator=(const ScratchTree&) = delete;

    const std::wstring& root() const { return root_; }
    std::wstring longDirectory() const { return root_ + L"\\Long Directory Name"; }

  private:
    std::wstring root_;
};

// wstring::copy writes no terminator. The zeroed buffer and the limit of one less than its
// capacity leave one in place, and makeFullPath then rewrites the buffer itself.
std::wstring fullPath(const std::wstring& path) {
    WideChar buffer[kFullPathCapacity] = {};
    path.copy(buffer, kFullPathCapacity - 1);
    makeFullPath(buffer);
    return buffer;
}

std::wstring resolved(const std::wstring& path) {
    WideChar buffer[kOwnPathCapacity] = {};
    path.copy(buffer, kOwnPathCapacity - 1);
    resolveFinalPath(buffer, kOwnPathCapacity);
    return buffer;
}

TEST(WindowsPaths, FullPathDropsDotComponentsAndCompletesRelativePaths) {
    const std::wstring temp = temporaryDirectory();
    // The test creates neither x nor onefile_1, so the expected results rest on the spelling of
    // the paths alone.
    EXPECT_EQ(fullPath(temp + L"\\.\\onefile_1"), temp + L"\\onefile_1");
    EXPECT_EQ(fullPath(temp + L"\\x\\..\\onefile_1"), temp + L"\\onefile_1");
    EXPECT_EQ(fullPath(L"onefile_1"), currentDirectory() + L"\\onefile_1");
    EXPECT_EQ(fullPath(L".\\rel\\onefile_1"), currentDirectory() + L"\\rel\\onefile_1");
}

TEST(WindowsPaths, FinalPathOfARealFileIsItsOwnSpellingWithoutPrefix) {
    ScratchTree tree;
    const std::wstring file = tree.longDirectory() + L"\\CaseFile.txt";
    // The handle shares nothing, so it has to be closed at once: while it is open, other attempts
    // to open the file for reading or writing fail.
    CloseHandle(CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
    // The temporary directory may itself be spelled with short names or links, so the expected
    // directory is asked of the system and only the file name is added as it was created.
    const std::wstring expected = finalDirectoryPath(tree.longDirectory()) + L"\\CaseFile.txt";
    ASSERT_EQ(expected.substr(1, 2), L":\\") << "a drive path";

    EXPECT_EQ(resolved(file), expected);
    EXPECT_EQ(resolved(tree.root() + L"\\LONG DIRECTORY NAME\\casefile.txt"), expected);
    EXPECT_EQ(resolved(L"\\\\?\\" + file), expected);
    // A path that cannot be opened has no final path; the buffer has to come back unchanged.
    const std::wstring missing = tree.root() + L"\\missing.txt";
    EXPECT_EQ(resolved(missing), missing);
}

/// The probe's output lines, run from the program path given.
std::vector<std::wstring> runOwnPathProbe(const std::wstring& program) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inheritable, 0)) {
        ADD_FAILURE() << "CreatePipe";
        return {};
    }
    // Both ends were created inheritable; the child is to get the write end only.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write to the command line, so it needs a buffer of its own. The quotes
    // keep a path with spaces, such as the long directory's, together as one argument.
    std::wstring commandLine = L"\"" + program + L"\"";
    BOOL started = CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, TRUE, 0,
                                  nullptr, nullptr, &startup, &process);
    // This has to happen before the reading starts: while this process holds a write end, ReadFile
    // would never report the end of the pipe and the loop below would hang.
    CloseHandle(writeEnd);
    std::string output;
    if (started) {
        char chunk[4096];
        DWORD count = 0;
        // The pipe is drained before the wait, because a child blocked on a full pipe would never
        // exit. The loop ends when the last write end is closed.
        while (ReadFile(readEnd, chunk, sizeof chunk, &count, nullptr) && count > 0) {
            output.append(chunk, count);
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    } else {
        ADD_FAILURE() << "CreateProcessW " << GetLastError();
    }
    CloseHandle(readEnd);

    std::vector<std::wstring> lines;
    size_t start = 0;
    for (size_t end; (end = output.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = output.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();  // the probe's stdout is in text mode
        }
        // UTF-8 text never needs more UTF-16 units than it has bytes, so the line's size is room
        // enough; the resize then cuts it to the units written.
        std::wstring wide(line.size(), L'\0');
        int length = MultiByteToWideChar(CP_UTF8, 0, line.data(), static_cast<int>(line.size()),
                                         wide.data(), static_cast<int>(wide.size()));
        wide.resize(static_cast<size_t>(length));
        lines.push_back(wide);
    }
    return lines;
}

std::wstring ownDirectory() {
    wchar_t path[4096];
    DWORD length = GetModuleFileNameW(nullptr, path, 4096);
    std::wstring text(path, length);
    return text.substr(0, text.rfind(L'\\'));
}

/// The same path reached through a directory symbolic link of the host: Wine
/// serves drive C: through the link dosdevices\c:, which the root drive Z:
/// shows as an ordinary directory.
std::wstring spellingThroughLink(const std::wstring& path) {
    using UnixFileName = char*(CDECL*)(const wchar_t*);
    auto unixFileName = reinterpret_cast<UnixFileName>(reinterpret_cast<void (*)()>(
        GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    if (unixFileName == nullptr) {
        return {};
    }
    char* unixPath = unixFileName(path.c_str());
    if (unixPath == nullptr) {
        return {};
    }
    std::wstring spelling = L"Z:";
    for (const char* c = unixPath; *c != 0; ++c) {
        // The Unix path /home/a becomes Z:\home\a. The step through unsigned char keeps bytes
        // above 0x7F from turning into negative values.
        spelling += *c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(*c));
    }
    HeapFree(GetProcessHeap(), 0, unixPath);
    return spelling;
}

TEST(WindowsPaths, OwnPathIsTheSameThroughADirectoryLinkAndThroughShortNames) {
    ScratchTree tree;
    const std::wstring program = tree.longDirectory() + L"\\own_path_probe.exe";
    ASSERT_TRUE(CopyFileW((ownDirectory() + L"\\windows_own_path_probe.exe").c_str(),
                          program.c_str(), TRUE));
    // Only the directory is shortened. The file name is longer than 8.3 as well, but the expected
    // path keeps it in full.
    const std::wstring shortDirectory = shortPathOf(finalDirectoryPath(tree.longDirectory()));
    ASSERT_FALSE(shortDirectory.empty());
    // If both forms were equal, the test could pass without any shortening having taken place.
    ASSERT_NE(shortDirectory, finalDirectoryPath(tree.longDirectory()))
        << "the directory needs a short name of its own";
    const std::wstring expected = shortDirectory + L"\\own_path_probe.exe";

    std::vector<std::wstring> spellings = {
        program,
        shortPathOf(tree.longDirectory()) + L"\\own_path_probe.exe",
        spellingThroughLink(program),
    };
    if (spellings.back().empty()) {
        spellings.pop_back();  // not under Wine: no link of the host to go through
    }
    for (const std::wstring& spelling : spellings) {
        SCOPED_TRACE(std::string(spelling.begin(), spelling.end()));
        std::vector<std::wstring> lines = runOwnPathProbe(spelling);
        ASSERT_EQ(lines.size(), 3u);
        // The resolved line has to be the same for every spelling, whereas the plain line is
        // compared only with what the same run reports as its module path.
        EXPECT_EQ(lines[0], expected);
        EXPECT_EQ(lines[1], lines[2]) << "the plain form is the module path as reported";
    }
}

}  // namespace
