#include "launcher_link.h"

#include <cstdio>
#include <sstream>
#include <string_view>
#include <system_error>
#include <vector>

#include "blob_reader.h"
#include "child_process.h"
#include "pack_error.h"
#include "staged_output.h"
#include "temporary_directory.h"

#ifndef ONEFILE_LAUNCHER_LINK_FLAGS
#define ONEFILE_LAUNCHER_LINK_FLAGS ""
#endif

namespace fs = std::filesystem;

namespace pack {

namespace {

constexpr const char* kCompiler = "cc";
constexpr mode_t kLauncherMode = 0755;

/// The text as an assembler string literal.
std::string assemblerString(std::string_view text) {
    std::string out = "\"";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char octal[5];
            std::snprintf(octal, sizeof octal, "\\%03o", byte);
            out += octal;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

/// The flags the launcher library was built with that its users must link
/// with too (the sanitizer runtimes in the asan preset).
std::vector<std::string> launcherLinkFlags() {
    std::vector<std::string> flags;
    std::istringstream words(ONEFILE_LAUNCHER_LINK_FLAGS);
    for (std::string word; words >> word;) {
        flags.push_back(word);
    }
    return flags;
}

void runCompiler(std::vector<std::string> arguments, const char* step) {
    const int status = runProgram(arguments);
    if (status != 0) {
        throw PackError(std::string(step) + " failed: '" + kCompiler + "' exited with status " +
                        std::to_string(status));
    }
}

/// Any bytes are linked, so that launchers can be made for broken attached
/// data on purpose; a blob the launcher would refuse only gets a warning.
void warnAboutBadAttachedData(const fs::path& blob) {
    std::string problem;
    try {
        if (readBlob(blob, [](const BlobEntry&) {}) != BlobVariant::Stored) {
            problem = "'" + blob.string() +
                      "' holds the compressed variant, which the linux launcher refuses";
        }
    } catch (const PackError& error) {
        problem = error.what();
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "onefile-pack: warning: %s; linking it as it is\n", problem.c_str());
    }
}

}  // namespace

fs::path launcherLibraryPath(const std::string& libraryName) {
    std::error_code error;
    const fs::path self = fs::read_symlink("/proc/self/exe", error);
    if (error) {
        throw PackError("cannot find the packer's own path: " + error.message());
    }
    return (self.parent_path() / ".." / "lib" / "onefile" / libraryName).lexically_normal();
}

std::string attachedDataAssembly(const fs::path& blobPath, uint64_t length) {
    std::string text;
    text += "\t.section .rodata\n";
    text += "\t.globl onefileAttachedData\n";
    text += "\t.type onefileAttachedData, @object\n";
    text += "\t.balign 16\n";
    text += "onefileAttachedData:\n";
    text += "\t.incbin " + assemblerString(blobPath.string()) + "\n";
    text += "\t.size onefileAttachedData, . - onefileAttachedData\n";
    text += "\t.globl onefileAttachedDataLength\n";
    text += "\t.type onefileAttachedDataLength, @object\n";
    text += "\t.balign 8\n";
    text += "onefileAttachedDataLength:\n";
    text += "\t.quad " + std::to_string(length) + "\n";
    text += "\t.size onefileAttachedDataLength, 8\n";
    // The launcher needs no executable stack; without this note the linker
    // would ask for one.
    text += "\t.section .note.GNU-stack,\"\",@progbits\n";
    return text;
}

void linkLinuxLauncher(const fs::path& blob, const fs::path& output) {
    warnAboutBadAttachedData(blob);
    const fs::path library = launcherLibraryPath("liblauncher-linux.a");
    std::error_code error;
    if (!fs::is_regular_file(library, error)) {
        throw PackError("the launcher library '" + library.string() +
                        "' is missing; build or install the project first");
    }
    const uint64_t length = fs::file_size(blob);
    const fs::path absoluteBlob = fs::absolute(blob);

    TemporaryDirectory work;
    const fs::path assembly = work.path() / "attached_data.s";
    const fs::path object = work.path() / "attached_data.o";
    {
        ByteWriter writer(assembly);
        const std::string text = attachedDataAssembly(absoluteBlob, length);
        writer.write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
        writer.close();
    }
    runCompiler({kCompiler, "-c", assembly.string(), "-o", object.string()},
                "assembling the attached data");

    StagedOutput staged(output);
    std::vector<std::string> link = {kCompiler};
    for (const std::string& flag : launcherLinkFlags()) {
        link.push_back(flag);
    }
    link.insert(link.end(),
                {"-o", staged.stagingPath().string(), object.string(), library.string()});
    runCompiler(link, "linking the launcher");
    staged.commit(kLauncherMode);
}

}  // namespace pack
