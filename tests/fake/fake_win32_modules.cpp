/*
 * Stands in for library loading without loading anything: calls are logged under the run mutex and
 * answered from what tests set. A successful loadLibrary gives a token handle, and
 * exportedFunction then hands out the test's own function under the single name it knows.
 */
#include <algorithm>

#include "fake_win32.h"
#include "fake_win32_run_state.h"
#include "fake_win32_state.h"
#include "platform/win32_modules.h"

namespace fake_win32 {

void failLoadLibrary(win32::ErrorCode code) {
    std::lock_guard lock(runMutex());
    state().run.loadLibraryFailure = code;
}

void setRunCode(int (*runCode)(int, WideChar**, const WideChar*)) {
    std::lock_guard lock(runMutex());
    state().run.runCode = runCode;
}

void setMissingModules(std::vector<std::u16string> names) {
    std::lock_guard lock(runMutex());
    state().run.missingModules = std::move(names);
}

}  // namespace fake_win32

namespace win32 {

using fake_win32::logRunCall;
using fake_win32::runMutex;
using fake_win32::state;

void setDllDirectory(const WideChar* path) {
    std::lock_guard lock(runMutex());
    logRunCall("SetDllDirectoryW " + fake_win32::toUtf8(path));
}

void addDllDirectory(const WideChar* path) {
    std::lock_guard lock(runMutex());
    logRunCall("AddDllDirectory " + fake_win32::toUtf8(path));
}

ModuleHandle loadLibrary(const WideChar* path) {
    std::lock_guard lock(runMutex());
    logRunCall("LoadLibraryExW " + fake_win32::toUtf8(path));
    if (state().run.loadLibraryFailure) {
        state().lastError = *state().run.loadLibraryFailure;
        return nullptr;
    }
    // Its address is merely a non-null handle, the same for every path.
    static int module;
    return &module;
}

bool canLoadModule(const WideChar* name) {
    std::lock_guard lock(runMutex());
    // Logged under the same name as loadLibrary, but failLoadLibrary has no effect here; only the
    // list of missing modules decides.
    logRunCall("LoadLibraryExW " + fake_win32::toUtf8(name));
    const auto& missing = state().run.missingModules;
    // The match is exact, case included: listing "A.dll" does not make "a.dll" missing.
    if (std::find(missing.begin(), missing.end(), std::u16string(name)) != missing.end()) {
        state().lastError = kErrorModuleNotFound;
        return false;
    }
    return true;
}

ExportedFunction exportedFunction(ModuleHandle, const char* name) {
    std::lock_guard lock(runMutex());
    logRunCall(std::string("GetProcAddress ") + name);
    if (std::string(name) != "run_code" || state().run.runCode == nullptr) {
        return nullptr;
    }
    // The caller must cast back to the signature that setRunCode takes before calling it, as a
    // call through another function type is undefined.
    return reinterpret_cast<ExportedFunction>(state().run.runCode);
}

}  // namespace win32
