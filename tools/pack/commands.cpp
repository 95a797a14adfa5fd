#include "commands.h"

#include <cstdio>
#include <optional>

#include "blob_packing.h"
#include "blob_reader.h"
#include "command_line.h"
#include "launcher_directory.h"
#include "launcher_link.h"
#include "pack_error.h"
#include "temporary_directory.h"

namespace pack {

namespace {

/// The Linux launcher reads the stored variants, the Windows launcher the
/// compressed one.
void requireTargetVariant(const CommandLine& line) {
    const bool compressed = effectiveVariant(line) == Variant::Compressed;
    if (line.target == Target::Windows && !compressed) {
        throw PackError("the windows target takes the compressed variant");
    }
    if (line.target == Target::Linux && compressed) {
        throw PackError("the linux target takes the faithful or the stored variant");
    }
}

std::filesystem::path launcherDirectory(const CommandLine& line) {
    std::optional<std::filesystem::path> given;
    if (line.launcherDirectory) {
        given = *line.launcherDirectory;
    }
    return findLauncherDirectory(line.target, effectiveArchitecture(line), given);
}

BlobRequest blobRequest(const CommandLine& line, const std::filesystem::path& output) {
    BlobRequest request;
    request.sourceDirectory = line.operands[0];
    request.entry = *line.entry;
    request.variant = effectiveVariant(line);
    request.level = line.level.value_or(kDefaultCompressionLevel);
    request.keepSetuid = line.keepSetuid;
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
        case Subcommand::Version:
            std::puts(versionText().c_str());
            return 0;
        case Subcommand::Blob:
            packBlob(blobRequest(line, line.operands[1]));
            return 0;
        case Subcommand::List:
            listBlob(line.operands[0]);
            return 0;
        case Subcommand::Link:
            linkLauncher(line.target, effectiveArchitecture(line), line.operands[0],
                         launcherDirectory(line), line.operands[1], line.package);
            return 0;
        case Subcommand::Build: {
            requireTargetVariant(line);
            // Before the packing, which may take a while.
            const std::filesystem::path directory = launcherDirectory(line);
            TemporaryDirectory work;
            const std::filesystem::path blob = work.path() / "attached_data.bin";
            packBlob(blobRequest(line, blob));
            linkLauncher(line.target, effectiveArchitecture(line), blob, directory,
                         line.operands[1], line.package);
            return 0;
        }
    }
    return 2;
}

}  // namespace pack
