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

constexpr mode_t kLauncherMode = 0755;

/// What differs between the targets' links.
struct Toolchain {
    const char* compiler;  ///< the C compiler driver that assembles and links
    BlobVariant variant;   ///< the attached data the launcher reads
    std::vector<std::string> flags;
    std::vector<std::string> systemLibraries;  ///< after the launcher files
};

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

Toolchain toolchainOf(Target target) {
    if (target == Target::Windows) {
        // A GUI-subsystem program with the wide entry point, and no DLLs of
        // the compiler's runtime to carry along. Only the runtime's startup
        // code, linked after the launcher library, calls wWinMain: it has to
        // be asked for up front to come out of the archive.
        return {"x86_64-w64-mingw32-gcc-posix",
                BlobVariant::Compressed,
                {"-municode", "-mwindows", "-static", "-Wl,--undefined=wWinMain"},
                {"-lshell32"}};
    }
    return {"cc", BlobVariant::Stored, launcherLinkFlags(), {}};
}

void runCompiler(const std::vector<std::string>& arguments, const char* step) {
    const int status = runProgram(arguments);
    if (status != 0) {
        throw PackError(std::string(step) + " failed: '" + arguments.front() +
                        "' exited with status " + std::to_string(status));
    }
}

/// Any bytes are linked, so that launchers can be made for broken attached
/// data on purpose; a blob the launcher would refuse only gets a warning.
void warnAboutBadAttachedData(Target target, BlobVariant expected, const fs::path& blob) {
    std::string problem;
    try {
        if (readBlob(blob, [](const BlobEntry&) {}) != expected) {
            const char* other = expected == BlobVariant::Stored ? "compressed" : "stored";
            problem = "'" + blob.string() + "' holds the ";
            problem += other;
            problem += " variant, which the ";
            problem += targetName(target);
            problem += " launcher refuses";
        }
    } catch (const PackError& error) {
        problem = error.what();
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "onefile-pack: warning: %s; linking it as it is\n", problem.c_str());
    }
}

}  // namespace

const char* targetName(Target target) {
    return target == Target::Windows ? "windows" : "linux";
}

std::vector<std::string> launcherFiles(Target target) {
    if (target == Target::Windows) {
        // The resources come as an object of their own: the linker would never
        // pull them out of an archive, since no symbol refers to them.
        return {"launcher-windows-resources.o", "liblauncher-windows.a"};
    }
    return {"liblauncher-linux.a"};
}

std::string attachedDataAssembly(const fs::path& blobPath, uint64_t length, Target target) {
    const bool elf = target == Target::Linux;
    const bool onHugePages = elf && length >= kHugePageAlignmentThreshold;
    std::string text;
    if (onHugePages) {
        // A section of its own, so that the linker gives it a segment of its
        // own aligned to 2 MiB (and the kernel a load address aligned alike);
        // then each whole 2 MiB of the data that the page cache holds as one
        // huge folio is mapped by a single page-table entry, and the walk's
        // first touch of it costs no fault or TLB miss per 4 KiB. The price is
        // a hole of at most 2 MiB in the file before the section.
        text += "\t.section .onefile_attached,\"a\",@progbits\n";
    } else {
        // PE/COFF has no .type and .size; its read-only data section is .rdata.
        text += elf ? "\t.section .rodata\n" : "\t.section .rdata,\"dr\"\n";
    }
    text += "\t.globl onefileAttachedData\n";
    if (elf) {
        text += "\t.type onefileAttachedData, @object\n";
    }
    text += onHugePages ? "\t.balign 0x200000\n" : "\t.balign 16\n";
    text += "onefileAttachedData:\n";
    text += "\t.incbin " + assemblerString(blobPath.string()) + "\n";
    if (elf) {
        text += "\t.size onefileAttachedData, . - onefileAttachedData\n";
    }
    text += "\t.globl onefileAttachedDataLength\n";
    if (elf) {
        text += "\t.type onefileAttachedDataLength, @object\n";
    }
    text += "\t.balign 8\n";
    text += "onefileAttachedDataLength:\n";
    text += "\t.quad " + std::to_string(length) + "\n";
    if (elf) {
        text += "\t.size onefileAttachedDataLength, 8\n";
        // The launcher needs no executable stack; without this note the linker
        // would ask for one.
        text += "\t.section .note.GNU-stack,\"\",@progbits\n";
    }
    return text;
}

void linkLauncher(Target target, const fs::path& blob, const fs::path& launcherDirectory,
                  const fs::path& output) {
    const Toolchain toolchain = toolchainOf(target);
    warnAboutBadAttachedData(target, toolchain.variant, blob);
    const uint64_t length = fs::file_size(blob);
    const fs::path absoluteBlob = fs::absolute(blob);

    TemporaryDirectory work;
    const fs::path assembly = work.path() / "attached_data.s";
    const fs::path object = work.path() / "attached_data.o";
    {
        ByteWriter writer(assembly);
        const std::string text = attachedDataAssembly(absoluteBlob, length, target);
        writer.write({reinterpret_cast<const unsigned char*>(text.data()), text.size()});
        writer.close();
    }
    runCompiler({toolchain.compiler, "-c", assembly.string(), "-o", object.string()},
                "assembling the attached data");

    StagedOutput staged(output);
    std::vector<std::string> link = {toolchain.compiler};
    link.insert(link.end(), toolchain.flags.begin(), toolchain.flags.end());
    link.insert(link.end(), {"-o", staged.stagingPath().string(), object.string()});
    for (const std::string& name : launcherFiles(target)) {
        link.push_back((launcherDirectory / name).string());
    }
    link.insert(link.end(), toolchain.systemLibraries.begin(), toolchain.systemLibraries.end());
    runCompiler(link, "linking the launcher");
    staged.commit(kLauncherMode);
}

}  // namespace pack
