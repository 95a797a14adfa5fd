#include "launcher_link.h"

#include <cstdio>
#include <fstream>
#include <iterator>

#include "attached/checksum.h"
#include "blob_reader.h"
#include "elf_launcher.h"
#include "icon_file.h"
#include "pack_error.h"
#include "pe_launcher.h"
#include "staged_output.h"
#include "unicode_names.h"
#include "windows_package.h"
#include "windows_resources.h"

namespace fs = std::filesystem;

namespace pack {

namespace {

constexpr mode_t kLauncherMode = 0755;
constexpr size_t kChecksumPieceSize = 8 << 20;  // a multiple of the checksum's stripe

std::vector<unsigned char> readWholeFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(file), {}};
    if (!file.eof() && !file) {
        throw PackError("cannot read '" + path.string() + "'");
    }
    if (!file.is_open()) {
        throw PackError("cannot open '" + path.string() + "'");
    }
    return bytes;
}

/// Any bytes are packed, so that launchers can be made for broken attached
/// data on purpose; a blob the launcher would refuse only gets a warning.
void warnAboutBadAttachedData(Target target, const fs::path& blob) {
    std::string problem;
    try {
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
        problem = error.what();
    }
    if (!problem.empty()) {
        std::fprintf(stderr, "onefile-pack: warning: %s; linking it as it is\n", problem.c_str());
    }
}

/// The checksum that the launcher verifies, of the file's bytes.
uint64_t checksumOfFile(const fs::path& path, uint64_t length) {
    PieceReader reader(path, length, kChecksumPieceSize);
    ChecksumState state = startChecksum();
    std::vector<unsigned char> tail;
    for (auto bytes = reader.next(); !bytes.empty(); bytes = reader.next()) {
        // Whole pieces are whole stripes; only the last one has a tail.
        const size_t striped = bytes.size() - bytes.size() % kChecksumStripe;
        addStripes(state, bytes.data(), striped);
        tail.assign(bytes.begin() + static_cast<std::ptrdiff_t>(striped), bytes.end());
    }
    return finishChecksum(state, tail.data(), tail.size());
}

std::string utf8(const std::u16string& text) {
    return utf16ToUtf8(text).value_or("");
}

/// The Windows launcher's resources: the manifest and icon from the launcher
/// directory (or the package's own icon), and a version resource that says
/// what the record says.
ResourceSectionMaker windowsResources(const ImageBytes& launcher, const RecordLocation& record,
                                      const fs::path& launcherDirectory,
                                      const PackageOptions& options) {
    const WindowsTexts texts = windowsTextsOf(launcher, record);
    VersionIdentity identity;
    identity.companyName = texts.company;
    identity.productName = texts.product;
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
    return
        [=](uint32_t address) { return buildResourceSection(address, manifest, icons, identity); };
}

}  // namespace

std::vector<std::string> launcherFiles(Target target, Architecture architecture) {
    if (target == Target::Windows) {
        return {"launcher-windows-x86_64.exe", "launcher-windows.ico", "launcher-windows.manifest"};
    }
    return {std::string("launcher-linux-") + architectureName(architecture)};
}

void linkLauncher(Target target, Architecture architecture, const fs::path& blob,
                  const fs::path& launcherDirectory, const fs::path& output,
                  const PackageOptions& options) {
    warnAboutBadAttachedData(target, blob);
    const uint64_t length = fs::file_size(blob);
    if (length == 0) {
        throw PackError("'" + blob.string() + "' is empty: there is no attached data to pack");
    }
    const uint64_t checksum = checksumOfFile(blob, length);
    const fs::path program = launcherDirectory / launcherFiles(target, architecture).front();
    ImageBytes launcher(readWholeFile(program), program.string());

    LauncherOutput layout;
    if (target == Target::Windows) {
        const RecordLocation record = findPePackageRecord(launcher);
        applyPackageOptions(launcher, record, target, options);
        prepareWindowsLauncher(launcher, record, blob, options, output);
        const ResourceSectionMaker resources =
            windowsResources(launcher, record, launcherDirectory, options);
        layout = layOutPeLauncher(std::move(launcher), length, checksum, resources);
    } else {
        requireElfMachine(launcher, architecture);
        const RecordLocation record = findElfPackageRecord(launcher);
        applyPackageOptions(launcher, record, target, options);
        layout = layOutElfLauncher(std::move(launcher), length, checksum,
                                   length >= kHugePageAlignmentThreshold);
    }

    StagedOutput staged(output);
    writeLauncherOutput(layout, blob, length, staged.stagingPath());
    staged.commit(kLauncherMode);
}

}  // namespace pack
