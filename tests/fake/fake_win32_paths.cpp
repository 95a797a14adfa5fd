/*
 * Answers the path calls of the Windows layer from values a test has scripted, and logs each call
 * as it arrives. Setters in the first half fill the naming state, and the win32 functions in the
 * second half read it. Resolving a final path takes several calls in order: openForQuery gives a
 * handle, callFinalPathFunction maps that handle back to its path and answer, and closeQueryHandle
 * forgets it. Nothing here takes a lock, so tests must not call it from several threads at once.
 */
#include <algorithm>

#include "fake_win32.h"
#include "fake_win32_naming.h"
#include "fake_win32_state.h"
#include "platform/win32_paths.h"

namespace fake_win32 {

namespace {

void logCall(const char* name, std::u16string_view argument) {
    state().naming.calls.push_back(std::string(name) + " " + toUtf8(argument));
}

/// As Win32 answers into a caller's buffer: the length when the text fits
/// with its terminator, otherwise the capacity it needs, writing nothing.
unsigned long answer(const std::u16string& text, WideChar* buffer, unsigned long capacity) {
    // The terminator counts towards the capacity but not towards the returned length. For the four
    // characters of C:\A, capacity 4 returns 5 and writes nothing, while capacity 5 copies five
    // units and returns 4.
    if (buffer == nullptr || text.size() + 1 > capacity) {
        return static_cast<unsigned long>(text.size() + 1);
    }
    std::copy_n(text.c_str(), text.size() + 1, buffer);
    return static_cast<unsigned long>(text.size());
}

// Serves only as a recognisable address: lookUpFinalPathFunction hands it out and
// callFinalPathFunction compares against it. The body is never run.
void finalPathMarker() {}

}  // namespace

void setModuleFileName(std::u16string path) {
    state().naming.moduleFileName = std::move(path);
}

void setFinalPath(std::u16string path, std::u16string finalPath) {
    state().naming.finalPaths[std::move(path)] = std::move(finalPath);
}

void removeFinalPathFunction() {
    state().naming.finalPathFunctionMissing = true;
}

void failFinalPath() {
    state().naming.finalPathFails = true;
}

void setShortPath(std::u16string path, std::u16string shortPath) {
    state().naming.shortPaths[std::move(path)] = std::move(shortPath);
}

void growShortPathsBetweenCalls() {
    state().naming.shortPathsGrow = true;
}

void setFullPath(std::u16string path, std::u16string fullPath) {
    state().naming.fullPaths[std::move(path)] = std::move(fullPath);
}

const std::vector<std::string>& namingCalls() {
    return state().naming.calls;
}

int openQueryHandles() {
    return static_cast<int>(state().naming.openHandles.size());
}

}  // namespace fake_win32

namespace win32 {

using fake_win32::state;

unsigned long ownModuleFileName(WideChar* path, unsigned long capacity) {
    fake_win32::logCall("GetModuleFileNameW", u"");
    const std::u16string& name = state().naming.moduleFileName;
    if (name.empty() || capacity == 0) {
        return 0;
    }
    // A name too long is cut and terminated, and the capacity comes back.
    size_t length = std::min<size_t>(name.size(), capacity - 1);
    std::copy_n(name.c_str(), length, path);
    path[length] = 0;
    // A result equal to the capacity tells the caller that the name was cut. The default name has
    // 20 characters: capacity 10 writes 9 of them and returns 10, capacity 21 returns 20.
    return length == name.size() ? static_cast<unsigned long>(length) : capacity;
}

bool openForQuery(const WideChar* path, FileHandle* file) {
    fake_win32::logCall("CreateFileW", path);
    if (!state().naming.finalPaths.contains(path)) {
        return false;
    }
    // Numbers only count upwards, so a handle already closed does not come to mean a path opened
    // later.
    uintptr_t handle = state().naming.nextHandle++;
    state().naming.openHandles[handle] = path;
    *file = reinterpret_cast<FileHandle>(handle);
    return true;
}

void closeQueryHandle(FileHandle file) {
    fake_win32::logCall("CloseHandle", u"");
    state().naming.openHandles.erase(reinterpret_cast<uintptr_t>(file));
}

FinalPathFunction lookUpFinalPathFunction() {
    fake_win32::logCall("GetProcAddress", u"GetFinalPathNameByHandleW");
    return state().naming.finalPathFunctionMissing ? nullptr : fake_win32::finalPathMarker;
}

unsigned long callFinalPathFunction(FinalPathFunction function, FileHandle file, WideChar* path,
                                    unsigned long capacity) {
    state().naming.calls.push_back("GetFinalPathNameByHandleW " + std::to_string(capacity));
    if (function != fake_win32::finalPathMarker) {
        return 0;
    }
    auto opened = state().naming.openHandles.find(reinterpret_cast<uintptr_t>(file));
    if (opened == state().naming.openHandles.end() || state().naming.finalPathFails) {
        return 0;
    }
    // The lookup cannot miss, because openForQuery only records paths that have a final path and
    // no function here removes one.
    return fake_win32::answer(state().naming.finalPaths.at(opened->second), path, capacity);
}

unsigned long shortPathName(const WideChar* path, WideChar* buffer, unsigned long capacity) {
    fake_win32::logCall("GetShortPathNameW", path);
    auto known = state().naming.shortPaths.find(path);
    if (known == state().naming.shortPaths.end()) {
        return 0;
    }
    unsigned long result = fake_win32::answer(known->second, buffer, capacity);
    // Growing after the answer makes the size just reported too small. A short path of 8
    // characters reports 9, grows to 9, and a second call with capacity 9 gets 10 and no text, so
    // the caller has to try again.
    if (buffer == nullptr && state().naming.shortPathsGrow) {
        known->second += u'X';
    }
    return result;
}

unsigned long fullPathName(const WideChar* path, unsigned long capacity, WideChar* buffer) {
    fake_win32::logCall("GetFullPathNameW", path);
    auto known = state().naming.fullPaths.find(path);
    if (known == state().naming.fullPaths.end()) {
        return 0;
    }
    return fake_win32::answer(known->second, buffer, capacity);
}

}  // namespace win32
