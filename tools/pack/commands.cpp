/*
 * Turns the parsed command line into work: it becomes a blob request, a launcher request or both,
 * and the packing and linking functions carry them out. Blob, link and build have the output path
 * checked against what they read before any packing or linking starts. Build joins the two halves:
 * it scans the source tree once and hands the launcher writer a callback that streams the blob, so
 * no blob file is made in between. Errors leave as exceptions, and status 0 means that the
 * subcommand ran to its end.
 */
#include "commands.h"

#include <cstdio>
#include <optional>

#include "blob_packing.h"
#include "blob_reader.h"
#include "command_line.h"
#include "launcher_directory.h"
#include "launcher_link.h"
#include "output_guard.h"
#include "pack_error.h"
#include "packed_launcher.h"
#include "progress_line.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

/// The Linux launcher reads the stored variants, the Windows launcher the
/// compressed one.
void requireTargetVariant(const CommandLine& line) {
    // The default is already filled in here, so a build without a variant option passes both
    // tests: faithful for linux, compressed for windows.
    const bool compressed = effectiveVariant(line) == Variant::Compressed;
    if (line.target == Target::Windows && !compressed) {
        throw PackError("the windows target takes the compressed variant");
    }
    if (line.target == Target::Linux && compressed) {
        throw PackError("the linux target takes the faithful or the stored variant");
    }
}

// Serves both blob and build. The entry and the two operands are read without a test, so the
// parser must have made sure that they are present.
BlobRequest blobRequest(const CommandLine& line) {
    BlobRequest request;
    request.sourceDirectory = line.operands[0];
    request.entry = *line.entry;
    request.variant = effectiveVariant(line);
    request.level = line.level.value_or(kDefaultCompressionLevel);
    request.keepSetuid = line.keepSetuid;
    request.output = line.operands[1];
    request.progressDescriptor = progressDescriptor(line.quiet);
    return request;
}

LauncherRequest launcherRequest(const CommandLine& line) {
    LauncherRequest request;
    request.target = line.target;
    request.architecture = effectiveArchitecture(line);
    std::optional<fs::path> given;
    if (line.launcherDirectory) {
        given = *line.launcherDirectory;
    }
    // The lookup depends on the target and the architecture, so both must be set before it.
    request.launcherDirectory = findLauncherDirectory(request.target, request.architecture, given);
    request.output = line.operands[1];
    request.options = line.package;
    request.progressDescriptor = progressDescriptor(line.quiet);
    return request;
}

/// What link and build read besides the source tree.
std::vector<fs::path> launcherInputs(const LauncherRequest& request) {
    std::vector<fs::path> inputs;
    for (const std::string& name : launcherFiles(request.target, request.architecture)) {
        inputs.push_back(request.launcherDirectory / name);
    }
    if (request.options.icon) {
        inputs.push_back(*request.options.icon);
    }
    return inputs;
}

// A region found inside a launcher is read first; without one, the path itself is read as a blob.
void listAttachedData(const fs::path& path) {
    const std::optional<FileRegion> inLauncher = findAttachedDataInLauncher(path);
    // Lines go out only once the whole blob has passed its checks.
    std::vector<BlobEntry> entries;
    // The callback only collects, because listLine needs the variant and readBlob returns that
    // after the last entry.
    const auto keep = [&](const BlobEntry& entry) { entries.push_back(entry); };
    const BlobVariant variant =
        inLauncher ? readBlob(path, *inLauncher, keep) : readBlob(path, keep);
    std::string lines;
    for (const BlobEntry& entry : entries) {
        lines += listLine(entry, variant == BlobVariant::Compressed) + "\n";
    }
    std::fputs(lines.c_str(), stdout);
}

void buildLauncher(const CommandLine& line) {
    requireTargetVariant(line);
    // Before the packing, which may take a while.
    const LauncherRequest launcher = launcherRequest(line);
    std::vector<fs::path> inputs = launcherInputs(launcher);
    checkOutputPath(launcher.output, fs::path(line.operands[0]), inputs);
    BlobRequest request = blobRequest(line);
    if (launcher.target == Target::Linux) {
        request.entryArchitecture = launcher.architecture;
    }
    // This one scan feeds the totals, the length or file list, and the write callback, so they all
    // describe the same entries.
    const std::vector<SourceEntry> entries = scanPackage(request);

    AttachedDataSource data;
    const ContentTotals totals = contentTotals(entries);
    data.progressFiles = totals.files;
    data.progressBytes = totals.bytes;
    // The callback refers to entries and request instead of copying them, so both must stay alive
    // and unchanged until writeLauncher returns.
    data.write = [&](ByteSink& sink, ProgressLine& progress) {
        writeBlob(entries, request, sink, progress);
    };
    if (launcher.target == Target::Windows) {
        data.windowsFiles = windowsPackageFilesOf(entries);
    } else {
        // The length of a blob that is not compressed follows from the entries, so it is known
        // before a byte is written. The windows branch passes the file list and sets no length.
        data.length = storedBlobLength(entries, request);
    }
    writeLauncher(launcher, data);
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
        case Subcommand::Blob: {
            const BlobRequest request = blobRequest(line);
            checkOutputPath(request.output, request.sourceDirectory, {});
            packBlob(request);
            return 0;
        }
        case Subcommand::List:
            listAttachedData(line.operands[0]);
            return 0;
        case Subcommand::Link: {
            const LauncherRequest request = launcherRequest(line);
            std::vector<fs::path> inputs = launcherInputs(request);
            inputs.push_back(line.operands[0]);
            // Link has no source tree to compare with; its blob counts as one more input file.
            checkOutputPath(request.output, std::nullopt, inputs);
            linkLauncher(request, line.operands[0]);
            return 0;
        }
        case Subcommand::Build:
            buildLauncher(line);
            return 0;
    }
    // Every case above returns, so only a value outside the enumeration gets here.
    return 2;
}

}  // namespace pack
