#include "commands.h"

#include <cstdio>

#include "blob_packing.h"
#include "blob_reader.h"
#include "command_line.h"
#include "launcher_link.h"
#include "pack_error.h"
#include "temporary_directory.h"

namespace pack {

namespace {

void requireLinuxTarget(const CommandLine& line) {
    if (line.target == Target::Windows) {
        throw PackError("--target windows is not supported yet");
    }
    if (effectiveVariant(line) != Variant::Stored) {
        throw PackError("the linux target takes the stored variant");
    }
}

BlobRequest blobRequest(const CommandLine& line, const std::filesystem::path& output) {
    BlobRequest request;
    request.sourceDirectory = line.operands[0];
    request.entry = *line.entry;
    request.variant = effectiveVariant(line);
    request.level = line.level.value_or(kDefaultCompressionLevel);
    request.output = output;
    return request;
}

void listBlob(const std::filesystem::path& blob) {
    // Lines go out only once the whole blob has passed its checks.
    std::string lines;
    readBlob(blob, [&](const BlobEntry& entry) { lines += listLine(entry) + "\n"; });
    std::fputs(lines.c_str(), stdout);
}

}  // namespace

int runCommand(const std::vector<std::string>& arguments) {
    const CommandLine line = parseCommandLine(arguments);
    switch (line.subcommand) {
        case Subcommand::Help:
            std::fputs(helpText(), stdout);
            return 0;
        case Subcommand::Blob:
            packBlob(blobRequest(line, line.operands[1]));
            return 0;
        case Subcommand::List:
            listBlob(line.operands[0]);
            return 0;
        case Subcommand::Link:
            requireLinuxTarget(line);
            linkLinuxLauncher(line.operands[0], line.operands[1]);
            return 0;
        case Subcommand::Build: {
            requireLinuxTarget(line);
            TemporaryDirectory work;
            const std::filesystem::path blob = work.path() / "attached_data.bin";
            packBlob(blobRequest(line, blob));
            linkLinuxLauncher(blob, line.operands[1]);
            return 0;
        }
    }
    return 2;
}

}  // namespace pack
