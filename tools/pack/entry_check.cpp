/*
 * Judges from a file's first 256 bytes whether the Linux kernel could exec it. checkLinuxEntry
 * reads that prefix and hands it to unstartableBecause, which picks the ELF check or the "#!"
 * check by the leading bytes. The answer travels back as text that finishes the sentence "entry
 * 'name': ...", and an empty string means that nothing was found against the file. A non-empty
 * answer becomes a PackError.
 */
#include "entry_check.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <memory>
#include <string_view>

#include "pack_error.h"

namespace pack {

namespace {

// The kernel reads this much of a file to tell how to start it, a "#!" line
// included (BINPRM_BUF_SIZE).
constexpr size_t kKernelLooksAt = 256;
constexpr uint16_t kExecutableType = 2;  // ET_EXEC
constexpr uint16_t kSharedType = 3;      // ET_DYN: position-independent programs too

// Reads low byte first without a bounds check; elfProblem makes sure of 64 bytes before it calls
// this.
uint16_t u16(std::span<const unsigned char> bytes, size_t offset) {
    return static_cast<uint16_t>(bytes[offset] | bytes[offset + 1] << 8);
}

std::string elfProblem(std::span<const unsigned char> start, Architecture architecture) {
    const std::string wanted = std::string("an ") + architectureName(architecture) + " program";
    constexpr size_t kHeaderSize = 64;
    // An ELF64 header takes 64 bytes, so this test also keeps the reads at 4, 5, 16 and 18 inside
    // the span.
    if (start.size() < kHeaderSize) {
        return "it is an ELF file cut short, not " + wanted;
    }
    // Byte 4 is the class (2 is 64-bit) and byte 5 the byte order (1 is little-endian). The order
    // must be settled before u16 reads the type and machine, or a big-endian value would come out
    // swapped.
    if (start[4] != 2 || start[5] != 1) {
        return std::string("it is a ") + (start[4] != 2 ? "32-bit" : "big-endian") +
               " ELF file, not " + wanted;
    }
    const uint16_t type = u16(start, 16);
    if (type != kExecutableType && type != kSharedType) {
        return "it is an ELF file of type " + std::to_string(type) +
               " (an object or core file), not " + wanted;
    }
    const uint16_t machine = u16(start, 18);
    if (machine != elfMachine(architecture)) {
        std::string problem = "it is a program for " + elfMachineName(machine) + ", not " +
                              architectureName(architecture);
        // The --arch advice appears just for machines that map to an Architecture; for others the
        // message ends at the mismatch.
        if (architectureOfElfMachine(machine)) {
            problem += std::string(" (pack it with --arch ") + elfMachineName(machine) + ")";
        }
        return problem;
    }
    return {};
}

std::string scriptProblem(std::string_view start, bool wholeFile) {
    // Without a newline find gives npos, and npos - 2 is still a huge count that substr clips to
    // the end of the text. For "#!/bin/sh\n" the newline is at 9, so 7 characters, "/bin/sh",
    // remain.
    const std::string_view line = start.substr(2, start.find('\n') - 2);
    if (line.find('\r') != std::string_view::npos) {
        return "its \"#!\" line holds a carriage return (a script with Windows line ends), "
               "which the kernel would take as part of the interpreter's name or argument; "
               "convert its line ends";
    }
    const size_t from = line.find_first_not_of(" \t");
    if (from == std::string_view::npos) {
        return "its \"#!\" line names no interpreter";
    }
    // The name is known to be complete if a blank follows it, a newline ended the line (the line
    // is then shorter than the text after "#!"), or the file ended. With 256 bytes read, no
    // newline and no blank after the name, the line is 254 long, equal to 256 - 2, and the name
    // may be cut. A cut argument passes, because the blank before it ends the name.
    const bool interpreterEnds = line.find_first_of(" \t", from) != std::string_view::npos ||
                                 line.size() < start.size() - 2 || wholeFile;
    if (!interpreterEnds) {
        return "its \"#!\" line is longer than the " + std::to_string(kKernelLooksAt) +
               " bytes that the kernel reads";
    }
    return {};
}

}  // namespace

std::string unstartableBecause(std::span<const unsigned char> start, bool wholeFile,
                               Architecture architecture) {
    const std::string_view text(reinterpret_cast<const char*>(start.data()), start.size());
    // The literal is in two parts because a hex escape takes every hex digit that follows: joined,
    // the "E" of "ELF" would become part of it.
    if (text.starts_with("\x7f"
                         "ELF")) {
        return elfProblem(start, architecture);
    }
    if (text.starts_with("#!")) {
        return scriptProblem(text, wholeFile);
    }
    return "it is neither a program nor a script that starts with a \"#!\" line naming its "
           "interpreter, so the kernel cannot start it";
}

void checkLinuxEntry(const SourceEntry& entry, Architecture architecture) {
    using FileHandle = std::unique_ptr<std::FILE, int (*)(std::FILE*)>;
    FileHandle file(std::fopen(entry.contentPath.c_str(), "rb"), std::fclose);
    if (!file) {
        throw PackError("cannot read '" + entry.contentPath.string() + "': " + errnoText(errno));
    }
    std::array<unsigned char, kKernelLooksAt> start{};
    const size_t got = std::fread(start.data(), 1, start.size(), file.get());
    if (std::ferror(file.get()) != 0) {
        throw PackError("cannot read '" + entry.contentPath.string() + "': " + errnoText(errno));
    }
    // Read errors are ruled out above, so a short read means that the file ended and the prefix is
    // all of it.
    const std::string problem =
        unstartableBecause(std::span(start).first(got), got < start.size(), architecture);
    if (!problem.empty()) {
        throw PackError("entry '" + entry.name + "': " + problem);
    }
}

}  // namespace pack
