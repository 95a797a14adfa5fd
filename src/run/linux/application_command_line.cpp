#include "run/linux/application_command_line.h"

#include <stdlib.h>
#include <string.h>

#include "run/fatal_stop.h"

namespace {

// Room for the package's texts with their placeholders expanded, and for
// pointers to every argument: fixed capacity, touched only as far as used.
// The kernel takes no more than a few hundred thousand arguments anyway.
constexpr size_t kExpandedTextCapacity = 64 * 1024;
constexpr size_t kArgumentCapacity = 256 * 1024;

char expandedText[kExpandedTextCapacity];
size_t expandedUsed;
char* arguments[kArgumentCapacity + 1];

[[noreturn]] void failDamaged() {
    fatalStopWithMessage("Error, the launcher's package settings are damaged.");
}

/// The text at index of the count NUL-terminated texts in field; the
/// settings are damaged where the texts do not end inside the field.
const char* textAt(const char (&field)[kLaunchTextCapacity], uint32_t count, uint32_t index,
                   size_t& offset) {
    if (index >= count || offset >= kLaunchTextCapacity ||
        memchr(field + offset, 0, kLaunchTextCapacity - offset) == nullptr) {
        failDamaged();
    }
    const char* text = field + offset;
    offset += strlen(text) + 1;
    return text;
}

/// text with every "{RUN_DIRECTORY}" replaced, kept in expandedText.
char* expand(const char* text, const char* runDirectory) {
    const size_t placeholderLength = strlen(kRunDirectoryPlaceholder);
    const size_t directoryLength = strlen(runDirectory);
    char* const start = expandedText + expandedUsed;
    size_t length = 0;
    auto append = [&](const char* part, size_t count) {
        if (expandedUsed + length + count + 1 > kExpandedTextCapacity) {
            fatalStopWithMessage(
                "Error, the package's arguments and variables do not fit once "
                "{RUN_DIRECTORY} is expanded.");
        }
        memcpy(start + length, part, count);
        length += count;
    };
    for (const char* rest = text;;) {
        const char* placeholder = strstr(rest, kRunDirectoryPlaceholder);
        if (placeholder == nullptr) {
            append(rest, strlen(rest));
            break;
        }
        append(rest, static_cast<size_t>(placeholder - rest));
        append(runDirectory, directoryLength);
        rest = placeholder + placeholderLength;
    }
    start[length] = 0;
    expandedUsed += length + 1;
    return start;
}

}  // namespace

char** applicationArguments(const LinuxPackageSettings& settings, char** userArgv,
                            const char* launcherPath, const char* entryPath,
                            const char* runDirectory) {
    if (settings.argv0 != kArgv0Launcher && settings.argv0 != kArgv0Entry) {
        failDamaged();
    }
    const char* first = settings.argv0 == kArgv0Entry ? entryPath : launcherPath;
    if (settings.argumentCount == 0) {
        // The user's vector as it came, only argv[0] replaced: no limit on
        // how many arguments pass.
        userArgv[0] = const_cast<char*>(first);
        return userArgv;
    }
    size_t userCount = 0;
    while (userArgv[1 + userCount] != nullptr) {
        ++userCount;
    }
    if (settings.argumentCount > kArgumentCapacity ||
        userCount > kArgumentCapacity - settings.argumentCount) {
        fatalStopWithMessage("Error, too many arguments for the application.");
    }
    size_t count = 0;
    arguments[count++] = const_cast<char*>(first);
    size_t offset = 0;
    for (uint32_t index = 0; index < settings.argumentCount; ++index) {
        arguments[count++] =
            expand(textAt(settings.arguments, settings.argumentCount, index, offset), runDirectory);
    }
    for (size_t index = 0; index < userCount; ++index) {
        arguments[count++] = userArgv[1 + index];
    }
    arguments[count] = nullptr;
    return arguments;
}

void exportPackageEnvironment(const LinuxPackageSettings& settings, const char* runDirectory) {
    setenv("TALVEX_ONEFILE_RUN_DIRECTORY", runDirectory, 1);
    size_t offset = 0;
    for (uint32_t index = 0; index < settings.environmentCount; ++index) {
        char* assignment = expand(
            textAt(settings.environment, settings.environmentCount, index, offset), runDirectory);
        char* equals = strchr(assignment, '=');
        if (equals == nullptr || equals == assignment) {
            failDamaged();
        }
        *equals = 0;
        setenv(assignment, equals + 1, 1);
    }
}
