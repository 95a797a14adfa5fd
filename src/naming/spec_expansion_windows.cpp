/*
 * Turns a run directory spec into wide-character text on Windows. expandSpec starts the shared
 * scanner with the dialect, whose table maps a placeholder to a source that appends to the common
 * cursor. Sources take their text from system calls, the command line or the package settings,
 * among others. A source that returns false fails the whole expansion, whereas a value too long
 * for the room left ends the run.
 */
#include "naming/identity_windows.h"
#include "naming/naming_windows.h"
#include "naming/spec_expansion.h"
#include "platform/win32_spec_values.h"
#include "run/fatal_stop.h"
#include "run/windows/package_settings_windows.h"

namespace {

bool appendTemporaryDirectory(SpecCursor<WideChar>& out) {
    // The path lands straight in the output. A failed call fails the
    // expansion; a path that does not fit is an overflow like any other value.
    size_t room = capacityLeft(out);
    // Clamped before the narrowing, which would keep just the low 32 bits: a room of 0x100000010
    // would be passed as 16.
    auto length = static_cast<unsigned long>(room < 0xFFFFFFFFu ? room : 0xFFFFFFFFu);
    unsigned long reported = win32::temporaryPath(length, outputEnd(out));
    if (reported == 0) {
        // The failed call may have written here, so the text is ended again where it stood.
        out.buffer[out.length] = 0;
        return false;
    }
    adoptWrittenValue(out, reported);
    return true;
}

bool appendProgram(SpecCursor<WideChar>& out) {
    const WideChar* program = win32::programArgument();
    if (program == nullptr) {
        fatalStopWithMessage("Error, the command line has no program name.");
    }
    appendValue(out, program);
    return true;
}

bool appendFolder(SpecCursor<WideChar>& out, win32::FolderId folder) {
    WideChar path[win32::kFolderPathCapacity];
    if (win32::folderPath(folder, path) != win32::kResultOk) {
        return false;
    }
    appendValue(out, path);
    return true;
}

bool appendHome(SpecCursor<WideChar>& out) {
    return appendFolder(out, win32::kFolderProfile);
}

bool appendCacheDirectory(SpecCursor<WideChar>& out) {
    return appendFolder(out, win32::kFolderLocalAppData);
}

/// The packer's texts for COMPANY, PRODUCT and VERSION; one that has no
/// terminator in its field (a damaged launcher) fails the expansion.
bool appendPackageText(SpecCursor<WideChar>& out, const WideChar (&text)[kPackageTextCapacity]) {
    // The terminator is sought within the field first, because appendValue measures the text by
    // its terminator and would read past a field without one. An empty text succeeds and adds
    // nothing.
    for (WideChar c : text) {
        if (c == 0) {
            appendValue(out, text);
            return true;
        }
    }
    return false;
}

bool appendCompanyName(SpecCursor<WideChar>& out) {
    return appendPackageText(out, windowsPackageSettings.companyName);
}

bool appendProductName(SpecCursor<WideChar>& out) {
    return appendPackageText(out, windowsPackageSettings.productName);
}

bool appendVersionText(SpecCursor<WideChar>& out) {
    return appendPackageText(out, windowsPackageSettings.versionText);
}

// Names must match in length too, so PROGRAM does not shadow PROGRAM_BASE and the entries may
// stand in any order.
constexpr Placeholder<WideChar> kWindowsPlaceholders[] = {
    {"TEMP", true, appendTemporaryDirectory},
    {"PROGRAM", false, appendProgram},
    {"PROGRAM_BASE", false, appendProgramBase<WideChar>},
    {"PROGRAM_DIR", false, appendProgramDirectory<WideChar>},
    {"PID", false, appendProcessId},
    {"HOME", true, appendHome},
    {"CACHE_DIR", true, appendCacheDirectory},
    {"DIGEST", false, appendDigest<WideChar>},
    {"COMPANY", false, appendCompanyName},
    {"PRODUCT", false, appendProductName},
    {"VERSION", false, appendVersionText},
    {"FILE_VERSION", false, appendVersionText},
    {"PRODUCT_VERSION", false, appendVersionText},
    {"RANDOM", false, appendRandomText},
    {"TIME_US", false, appendTimeMicroseconds},
    {"TIME", false, appendStartTime},
};

// With this suffix, C:\Apps\Tool.EXE gives C:\Apps\Tool for {PROGRAM_BASE}.
constexpr SpecDialect<WideChar> kWindowsDialect{'\\', ".exe", kWindowsPlaceholders};

}  // namespace

bool expandSpec(WideChar* output, const WideChar* spec, size_t capacity) {
    return expandSpecWith(kWindowsDialect, output, spec, capacity);
}
