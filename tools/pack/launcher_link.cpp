/*
 * Joins a prebuilt launcher and attached data into one output file. linkLauncher wraps an existing
 * blob as a data source and passes it to writeLauncher, which also accepts other sources. There
 * the launcher is patched in memory and the data's file offset fixed first; the data is then
 * streamed to that offset while its checksums add up, and the headers, which need the length and
 * checksum, are laid out and written last. The output is built at a staging path and committed as
 * the final step.
 */
#include "launcher_link.h"

#include "attached_data_checksum.h"
#include "blob_reader.h"
#include "elf_launcher.h"
#include "file_bytes.h"
#include "icon_file.h"
#include "launcher_output.h"
#include "output_file.h"
#include "pack_error.h"
#include "pe_launcher.h"
#include "staged_output.h"
#include "unicode_names.h"
#include "windows_resources.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

constexpr mode_t kLauncherMode = 0755;

/// Any bytes are packed, so that launchers can be made for broken attached
/// data on purpose; a blob the launcher would refuse only gets a warning.
void warnAboutBadAttachedData(Target target, const fs::path& blob) {
    std::string problem;
    try {
        // The callback ignores the entries; the call is made for the variant it returns and for
        // the PackError it throws on a bad blob. The Windows launcher takes the compressed
        // variant, the Linux launcher the others.
        const BlobVariant found = readBlob(blob, [](const BlobEntry&) {});
        const bool readable = target == Target::Windows ? found == BlobVariant::Compressed
                                                        : found != BlobVariant::Compressed;
        if (!readable) {
            problem = "'" + blob.string() + "' holds the ";
            problem += found == BlobVariant::Compressed ? "compressed" : "stored";
            problem += " variant, which the ";
            problem += targetName(target);
            problem += " launcher refuses";
        }
    } catch (const PackError& error) {
        // The reader's complaint becomes the text of the warning, so a malformed blob does not
        // stop the packing.
        problem = error.what();
    }
    if (!problem.empty()) {
        warn(problem + "; linking it as it is");
    }
}

// Text that cannot be converted becomes an empty string instead of an error.
std::string utf8(const std::u16string& text) {
    return utf16ToUtf8(text).value_or("");
}

/// The Windows launcher's resources: the manifest and icon from the launcher
/// directory (or the package's own icon), and a version resource that says
/// what the record says.
ResourceSectionMaker windowsResources(const ImageBytes& launcher, const RecordLocation& record,
                                      const fs::path& launcherDirectory,
                                      const PackageOptions& options) {
    // The texts are read back from the launcher's record, so the package options must already have
    // been applied to it; otherwise the version resource would show the prebuilt values.
    const WindowsTexts texts = windowsTextsOf(launcher, record);
    VersionIdentity identity;
    identity.companyName = texts.company;
    identity.productName = texts.product;
    // The product name stands in when no description is given, and also when the given one cannot
    // be converted to UTF-16.
    identity.fileDescription = options.description
                                   ? utf8ToUtf16(*options.description).value_or(texts.product)
                                   : texts.product;
    identity.versionText = texts.version;
    identity.versionNumbers = parseVersionNumbers(utf8(texts.version));
    const std::vector<IconImage> icons =
        readIconFile(options.icon.value_or(launcherDirectory / "launcher-windows.ico"));
    const std::vector<unsigned char> manifestBytes =
        readWholeFile(launcherDirectory / "launcher-windows.manifest");
    const std::string manifest(manifestBytes.begin(), manifestBytes.end());
    // The maker runs later, when the section's address is known and this function has returned, so
    // it holds copies of the manifest, icons and identity.
    return
        [=](uint32_t address) { return buildResourceSection(address, manifest, icons, identity); };
}

/// What the attached data's pieces add up to as they go into the file.
struct AttachedDataSums {
    // Both sums are fed piece by piece during the one pass over the data, so the data need not be
    // read again. The second is used for Windows launchers alone.
    AttachedDataChecksum checksum;
    PeChecksum peChecksum;
};

}  // namespace

// The program must stay first, because writeLauncher takes front() as the file to patch; the icon
// and manifest are listed so that the directory search insists on them too.
std::vector<std::string> launcherFiles(Target target, Architecture architecture) {
    if (target == Target::Windows) {
        return {"launcher-windows-x86_64.exe", "launcher-windows.ico", "launcher-windows.manifest"};
    }
    return {std::string("launcher-linux-") + architectureName(architecture)};
}

void writeLauncher(const LauncherRequest& request, const AttachedDataSource& data) {
    const fs::path program =
        request.launcherDirectory / launcherFiles(request.target, request.architecture).front();
    ImageBytes launcher(readWholeFile(program), program.string());
    const bool windows = request.target == Target::Windows;

    // Everything that can be refused is, before the attached data is made.
    RecordLocation record;
    ResourceSectionMaker resources;
    uint64_t dataOffset = 0;
    if (windows) {
        record = findPePackageRecord(launcher);
        // The options go into the record before windowsResources reads its texts back.
        applyPackageOptions(launcher, record, request.target, request.options);
        prepareWindowsLauncher(launcher, record, data.windowsFiles, request.options,
                               request.output);
        resources = windowsResources(launcher, record, request.launcherDirectory, request.options);
        dataOffset = peAttachedDataOffset(launcher);
    } else {
        // The machine is checked before the record is looked for, so a launcher of another
        // architecture is reported as such.
        requireElfMachine(launcher, request.architecture);
        record = findElfPackageRecord(launcher);
        applyPackageOptions(launcher, record, request.target, request.options);
        // The offset rests on the length announced by the source, since the data does not exist
        // yet. The layout below uses the length really written, and both must fall on the same
        // side of the huge page threshold, or the headers would point to another offset than the
        // data's.
        dataOffset = elfAttachedDataOffset(launcher, data.length >= kHugePageAlignmentThreshold);
    }

    StagedOutput staged(request.output);
    OutputFile file(staged.stagingPath());
    AttachedDataSums sums;
    // The data goes in at dataOffset, ahead of the launcher's own bytes, which can be written only
    // once the length and checksum are known. The callback sees each piece with its offset.
    RegionWriter region(file, dataOffset,
                        [&](uint64_t offset, std::span<const unsigned char> piece) {
                            sums.checksum.add(piece);
                            if (windows) {
                                sums.peChecksum.add(offset, piece.data(), piece.size());
                            }
                        });
    {
        ProgressLine progress(data.progressFiles, data.progressBytes, request.progressDescriptor);
        data.write(region, progress);
        // The region is finished before its length is read and before the checksum is closed
        // below.
        region.finish();
    }
    const uint64_t length = region.written();
    if (length == 0) {
        throw PackError("there is no attached data to pack");
    }
    // Equal lengths guarantee the same alignment choice as before. On Windows data.length plays no
    // part in the offset, so a source need not know it in advance.
    if (!windows && length != data.length) {
        throw PackError("the attached data came out " + std::to_string(length) +
                        " bytes long, not the " + std::to_string(data.length) + " expected");
    }

    const uint64_t checksum = sums.checksum.finish();
    // Either branch moves the launcher away, so it must not be used after this. The checksum has
    // to be final here because the layout receives it.
    const LauncherOutput layout =
        windows ? layOutPeLauncher(std::move(launcher), length, checksum, resources)
                : layOutElfLauncher(std::move(launcher), length, checksum,
                                    length >= kHugePageAlignmentThreshold);
    // The layout's pieces go around data that is already in the file; the PE sum of that data is
    // handed on so that it can be combined with theirs.
    writeLauncherPieces(layout, dataOffset, sums.peChecksum, file);
    // Reached only when every step above succeeded, so an exception before it means that the
    // output was never committed.
    staged.commit(kLauncherMode);
}

void linkLauncher(const LauncherRequest& request, const fs::path& blob) {
    warnAboutBadAttachedData(request.target, blob);
    std::error_code error;
    // This length is both what the source announces and what the reader is told to deliver, which
    // the equality check in writeLauncher depends on.
    const uint64_t length = fs::file_size(blob, error);
    if (error) {
        throw PackError("cannot read '" + blob.string() + "': " + error.message());
    }
    if (length == 0) {
        throw PackError("'" + blob.string() + "' is empty: there is no attached data to pack");
    }
    AttachedDataSource data;
    data.length = length;
    data.progressBytes = length;
    // Capturing by reference is sound because writeLauncher calls this before linkLauncher
    // returns, while blob and length still exist.
    data.write = [&](ByteSink& sink, ProgressLine& progress) {
        PieceReader reader(blob, length, RegionWriter::kPieceSize);
        // An empty piece marks the end of the blob. Data passes through in pieces, so a large blob
        // is not gathered in memory here.
        for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) {
            sink.write(piece);
            progress.addBytes(piece.size());
        }
    };
    if (request.target == Target::Windows) {
        // If the blob's files cannot be listed, windowsFiles keeps its initial value and packing
        // goes on, in line with the warning given earlier.
        try {
            data.windowsFiles = readWindowsPackageFiles(blob);
        } catch (const PackError&) {
            // Not attached data that the launcher takes, which was warned
            // about: there is no entry to review.
        }
    }
    writeLauncher(request, data);
}

}  // namespace pack
