#include "payloads.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameContentSize's companions
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <numbers>
#include <stdexcept>

#include "processes.h"
#include "seeded_random.h"

namespace fs = std::filesystem;

namespace bench {

namespace {

constexpr uint64_t kSeed = 20240611;
constexpr uint64_t kKiB = 1024;
constexpr uint64_t kMiB = 1024 * 1024;
constexpr size_t kBlock = 4096;
constexpr const char* kApplicationName = "app";

struct FileSpec {
    std::string name;
    uint64_t size = 0;
    std::string linkTarget;  // empty for a regular file
};

struct PayloadSpec {
    std::string name;
    std::vector<FileSpec> files;  // the application comes first, separately
    /// Share of 4 KiB blocks that are noise; the rest is seeded text.
    double noiseShare = 0;
    /// Words the text draws on; fewer words compress better.
    size_t vocabulary = 0;
    bool compressed = false;
    bool bytesAndMetadataFloors = true;
    Limit limit = Limit::BytesAndMetadata;
};

/// Lower-case words of 2 to 9 letters, the same for every payload.
std::vector<std::string> words(size_t count) {
    SeededRandom random(kSeed);
    std::vector<std::string> list;
    for (size_t i = 0; i < count; ++i) {
        std::string word;
        for (uint64_t letters = random.between(2, 9); letters > 0; --letters) {
            word += static_cast<char>('a' + random.between(0, 25));
        }
        list.push_back(word);
    }
    return list;
}

/// Seeded text in lines of words, drawn with a skew towards the first words
/// as natural text is, with whole blocks of noise mixed in.
void writeContent(const fs::path& path, uint64_t size, uint64_t seed, const PayloadSpec& payload) {
    static std::vector<std::string> vocabulary;
    if (vocabulary.size() != payload.vocabulary) {
        vocabulary = words(payload.vocabulary);
    }
    SeededRandom random(seed);
    std::string content;
    content.reserve(size + kBlock);
    const auto noiseThreshold = static_cast<uint64_t>(payload.noiseShare * 1'000'000);
    while (content.size() < size) {
        if (random.between(0, 999'999) < noiseThreshold) {
            for (size_t i = 0; i < kBlock; i += 8) {
                uint64_t bits = random.next();
                content.append(reinterpret_cast<const char*>(&bits), 8);
            }
            continue;
        }
        size_t blockEnd = content.size() + kBlock;
        while (content.size() < blockEnd) {
            for (uint64_t count = random.between(4, 12); count > 0; --count) {
                uint64_t a = random.between(0, payload.vocabulary - 1);
                uint64_t b = random.between(0, payload.vocabulary - 1);
                content += vocabulary[std::min(a, b)];
                content += ' ';
            }
            content += '\n';
        }
    }
    content.resize(size);
    std::ofstream out(path, std::ios::binary);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

PayloadSpec bigSpec() {
    PayloadSpec spec{"big", {}, 0.08, 256, true};
    SeededRandom random(kSeed + 1);
    const std::array<const char*, 9> folders = {
        "lib",     "lib/runtime",       "lib/runtime/encodings",
        "plugins", "plugins/platforms", "plugins/platforms/imageformats",
        "share",   "share/data",        "share/data/fonts"};
    for (int i = 0; i < 3; ++i) {
        spec.files.push_back({"lib/libbulk" + std::to_string(i) + ".so.1",
                              random.between(20 * 1'000'000, 30 * 1'000'000), ""});
    }
    for (int i = 0; i < 10; ++i) {
        std::string folder = folders[random.between(0, 5)];
        spec.files.push_back({folder + "/libpart" + std::to_string(i) + ".so.1",
                              random.between(1'000'000, 8'000'000), ""});
    }
    for (int i = 0; i < 72; ++i) {
        std::string folder = folders[random.between(0, folders.size() - 1)];
        spec.files.push_back(
            {folder + "/module" + std::to_string(i) + ".dat", random.between(1'000, 200'000), ""});
    }
    // Links to small files only: the compressed variant packs a link as a
    // copy of its file, and the tar for zstd follows links to match.
    for (size_t i = 0; i < 3; ++i) {
        const std::string& module = spec.files[13 + i].name;
        std::string folder = module.substr(0, module.rfind('/'));
        spec.files.push_back({folder + "/current" + std::to_string(i) + ".dat", 0,
                              module.substr(folder.size() + 1)});
    }
    spec.files.push_back({"bin/app", 0, "../app"});
    return spec;
}

PayloadSpec manySpec() {
    PayloadSpec spec{"many", {}, 0.0, 16, true};
    SeededRandom random(kSeed + 2);
    char name[64];
    for (int top = 0; top < 50; ++top) {
        for (int sub = 0; sub < 10; ++sub) {
            for (int file = 0; file < 10; ++file) {
                snprintf(name, sizeof name, "pkg%02d/sub%d/file%d.txt", top, sub, file);
                spec.files.push_back({name, random.between(1 * kKiB, 20 * kKiB), ""});
            }
        }
    }
    return spec;
}

PayloadSpec tinySpec() {
    return {"tiny", {}, 0.0, 64, false, true, Limit::CloneAndExec};
}

/// Uniform in (0, 1], from the top 53 bits.
double unitInterval(SeededRandom& random) {
    return static_cast<double>((random.next() >> 11) + 1) * 0x1.0p-53;
}

/// Standard normal by Box and Muller.
double standardNormal(SeededRandom& random) {
    double radius = std::sqrt(-2.0 * std::log(unitInterval(random)));
    return radius * std::cos(2.0 * std::numbers::pi * unitInterval(random));
}

/// An installed interpreter's library tree: a few hundred folders up to six
/// deep, most files small (lognormal, median 4 KiB), a handful of extension
/// libraries of megabytes, links from versioned names.
PayloadSpec pySpec() {
    PayloadSpec spec{"py", {}, 0.08, 256, false, false, Limit::SyscallFloor};
    SeededRandom random(kSeed + 3);
    constexpr size_t kFolders = 400;
    constexpr uint64_t kMaxDepth = 6;
    constexpr size_t kSmallFiles = 3990;
    constexpr int kLargeFiles = 6;
    constexpr double kMedianBytes = 4096;
    constexpr double kSpread = 1.35;  // sigma of the size's logarithm
    constexpr double kLargestSmall = 900.0 * 1024;
    struct Folder {
        std::string path;
        uint64_t depth;
    };
    std::vector<Folder> folders;
    char name[96];
    constexpr size_t kTopFolders = 4;
    for (size_t i = 0; i < kFolders; ++i) {
        snprintf(name, sizeof name, "pkg%zu", i);
        if (i < kTopFolders) {
            folders.push_back({name, 1});
            continue;
        }
        // The parent is drawn among the folders that may hold one more level.
        std::vector<size_t> open;
        for (size_t f = 0; f < folders.size(); ++f) {
            if (folders[f].depth < kMaxDepth) {
                open.push_back(f);
            }
        }
        const Folder& parent = folders[open[random.between(0, open.size() - 1)]];
        folders.push_back({parent.path + "/" + name, parent.depth + 1});
    }
    static const std::array<const char*, 4> extensions = {".py", ".py", ".pyc", ".txt"};
    for (size_t i = 0; i < kSmallFiles; ++i) {
        const Folder& folder = folders[random.between(0, folders.size() - 1)];
        double size = kMedianBytes * std::exp(kSpread * standardNormal(random));
        snprintf(name, sizeof name, "/mod%zu%s", i, extensions[random.between(0, 3)]);
        spec.files.push_back(
            {folder.path + name, static_cast<uint64_t>(std::min(size, kLargestSmall)), ""});
    }
    for (int i = 0; i < kLargeFiles; ++i) {
        const Folder& folder = folders[random.between(0, folders.size() - 1)];
        snprintf(name, sizeof name, "/_ext%d.so", i);
        spec.files.push_back({folder.path + name, random.between(1 * kMiB, 5 * kMiB), ""});
        if (i < 4) {
            snprintf(name, sizeof name, "/_ext%d.so.1", i);
            std::string target = spec.files.back().name;
            spec.files.push_back({folder.path + name, 0, target.substr(target.rfind('/') + 1)});
        }
    }
    return spec;
}

/// Many small files in many folders: 20 at the top, 9 below each, 10 below
/// each of those, 10 files of 0 to 2 KiB in every one of the 2000.
PayloadSpec deepSpec() {
    PayloadSpec spec{"deep", {}, 0.0, 64, false, false, Limit::SyscallFloor};
    SeededRandom random(kSeed + 4);
    char name[96];
    auto addFiles = [&](const std::string& folder) {
        for (int file = 0; file < 10; ++file) {
            snprintf(name, sizeof name, "/item%d.txt", file);
            spec.files.push_back({folder + name, random.between(0, 2 * kKiB), ""});
        }
    };
    for (int top = 0; top < 20; ++top) {
        snprintf(name, sizeof name, "top%02d", top);
        std::string topFolder = name;
        addFiles(topFolder);
        for (int middle = 0; middle < 9; ++middle) {
            std::string middleFolder = topFolder + "/mid" + std::to_string(middle);
            addFiles(middleFolder);
            for (int leaf = 0; leaf < 10; ++leaf) {
                addFiles(middleFolder + "/leaf" + std::to_string(leaf));
            }
        }
    }
    return spec;
}

std::vector<PayloadSpec> allSpecs() {
    return {bigSpec(), manySpec(), tinySpec(), pySpec(), deepSpec()};
}

void copyApplication(const fs::path& bin, const fs::path& tree) {
    fs::create_directories(tree);
    fs::copy_file(bin / "bench-app", tree / kApplicationName, fs::copy_options::overwrite_existing);
}

void writeTree(const PayloadSpec& spec, const fs::path& bin, const fs::path& tree, bool empty) {
    copyApplication(bin, tree);
    uint64_t index = 0;
    for (const FileSpec& file : spec.files) {
        ++index;
        fs::path path = tree / file.name;
        fs::create_directories(path.parent_path());
        if (!file.linkTarget.empty()) {
            fs::create_symlink(file.linkTarget, path);
        } else if (empty) {
            std::ofstream{path};
        } else {
            writeContent(path, file.size, kSeed * 1000 + index, spec);
        }
    }
}

/// The manifest of bench-syscall-floor: the tree's directories, files and
/// links, depth first with a folder's files before its folders, so that the
/// floor opens every directory once; each file with its place in bytes.bin,
/// which holds the application and then the files in the spec's order.
void writeManifest(const PayloadSpec& spec, const fs::path& tree, const fs::path& output) {
    struct Folder {
        std::map<std::string, Folder> folders;
        std::vector<std::string> lines;  // files and links, in name order
    };
    Folder root;
    uint64_t offset = fs::file_size(tree / kApplicationName);
    root.lines.push_back("f\t0\t" + std::to_string(offset) + "\t755\t" + kApplicationName);
    std::map<std::string, std::string> sorted;  // by path: the line
    for (const FileSpec& file : spec.files) {
        if (file.linkTarget.empty()) {
            sorted[file.name] = "f\t" + std::to_string(offset) + "\t" + std::to_string(file.size) +
                                "\t644\t" + file.name;
            offset += file.size;
        } else {
            sorted[file.name] = "l\t" + file.name + "\t" + file.linkTarget;
        }
    }
    for (const auto& [path, line] : sorted) {
        Folder* folder = &root;
        for (size_t begin = 0, slash; (slash = path.find('/', begin)) != std::string::npos;
             begin = slash + 1) {
            folder = &folder->folders[path.substr(begin, slash - begin)];
        }
        folder->lines.push_back(line);
    }
    std::ofstream out(output, std::ios::binary);
    auto emit = [&](auto& self, const Folder& folder, const std::string& prefix) -> void {
        for (const std::string& line : folder.lines) {
            out << line << '\n';
        }
        for (const auto& [name, inner] : folder.folders) {
            out << "d\t" << prefix << name << '\n';
            self(self, inner, prefix + name + "/");
        }
    };
    emit(emit, root, "");
    if (!out) {
        throw std::runtime_error("cannot write " + output.string());
    }
}

void concatenate(const PayloadSpec& spec, const fs::path& tree, const fs::path& output) {
    std::ofstream out(output, std::ios::binary);
    std::vector<std::string> names = {kApplicationName};
    for (const FileSpec& file : spec.files) {
        if (file.linkTarget.empty()) {
            names.push_back(file.name);
        }
    }
    for (const std::string& name : names) {
        // Inserting an empty stream buffer sets failbit: empty files are skipped.
        if (fs::file_size(tree / name) > 0) {
            std::ifstream in(tree / name, std::ios::binary);
            out << in.rdbuf();
        }
    }
    if (!out) {
        throw std::runtime_error("cannot write " + output.string());
    }
}

void appendLittleEndian64(std::string& out, uint64_t value) {
    for (int i = 0; i < 8; ++i) {
        out += static_cast<char>(value >> (8 * i) & 0xFF);
    }
}

/// The compressed variant's entry stream of the tree, as the packer makes it:
/// the application first, then every file in byte-wise order of its name,
/// links as the files they point to; UTF-16LE names with backslashes.
void writeEntryStream(const fs::path& tree, const fs::path& output) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        std::string name = fs::relative(entry.path(), tree).string();
        if (!entry.is_directory() && name != kApplicationName) {
            names.push_back(name);
        }
    }
    std::sort(names.begin(), names.end());
    names.insert(names.begin(), kApplicationName);
    std::ofstream out(output, std::ios::binary);
    for (const std::string& name : names) {
        std::string header;
        for (char c : name + '\0') {
            header += c == '/' ? '\\' : c;  // the generated names are ASCII
            header += '\0';
        }
        std::ifstream in(tree / name, std::ios::binary);
        appendLittleEndian64(header, fs::file_size(tree / name));
        out << header << in.rdbuf();
    }
    out.write("\0\0", 2);  // the end marker
    if (!out) {
        throw std::runtime_error("cannot write " + output.string());
    }
}

/// "ZEY", the frame, the filler and the trailer: compressed attached data.
void wrapFrame(const fs::path& frame, const fs::path& blob) {
    std::ifstream in(frame, std::ios::binary);
    std::string bytes = "ZEY";
    bytes.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    bytes.append(4, '\0');
    appendLittleEndian64(bytes, bytes.size());
    std::ofstream out(blob, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        throw std::runtime_error("cannot write " + blob.string());
    }
}

/// Makes path with make(temporary path) unless it is there; a run cut short
/// leaves no half-written artifact behind.
template <typename Make>
void makeOnce(const fs::path& path, Make make) {
    if (fs::exists(path)) {
        return;
    }
    fs::path partial = path.string() + ".partial";
    fs::remove_all(partial);
    make(partial);
    fs::rename(partial, path);
}

void generate(const PayloadSpec& spec, const Payload& payload, const fs::path& bin) {
    fprintf(stderr, "onefile-bench: generating the %s payload (once; cached in %s)\n",
            spec.name.c_str(), payload.directory.c_str());
    fs::create_directories(payload.directory);
    makeOnce(payload.tree(), [&](const fs::path& to) { writeTree(spec, bin, to, false); });
    if (spec.bytesAndMetadataFloors) {
        makeOnce(payload.emptyTree(), [&](const fs::path& to) { writeTree(spec, bin, to, true); });
    }
    makeOnce(payload.bytes(), [&](const fs::path& to) { concatenate(spec, payload.tree(), to); });
    makeOnce(payload.manifest(),
             [&](const fs::path& to) { writeManifest(spec, payload.tree(), to); });
    makeOnce(payload.tar(), [&](const fs::path& to) {
        runChecked({{"tar", "-cf", to.string(), "-C", payload.tree().string(), "."}}, "tar");
    });
    if (!spec.compressed) {
        return;
    }
    // zstd compresses on every core; the packer's own frame would take
    // minutes at level 19 on a small machine. Both make one frame with a
    // content size, a checksum and the window that the level picks.
    fs::path stream = payload.directory / "entry-stream";
    for (int level : kCompressionLevels) {
        makeOnce(payload.frame(level), [&](const fs::path& to) {
            makeOnce(stream, [&](const fs::path& at) { writeEntryStream(payload.tree(), at); });
            fprintf(stderr, "onefile-bench: compressing %s at level %d\n", spec.name.c_str(),
                    level);
            runChecked({{"zstd", "-q", "-T0", "-" + std::to_string(level), "-f", stream.string(),
                         "-o", to.string()}},
                       "zstd");
        });
        makeOnce(payload.compressedBlob(level),
                 [&](const fs::path& to) { wrapFrame(payload.frame(level), to); });
    }
    fs::remove(stream);
    makeOnce(payload.compressedTar(kTarComparisonLevel), [&](const fs::path& to) {
        Command archive{{"tar", "-chf", "-", "-C", payload.tree().string(), "."}};
        Command compress{{"zstd", "-q", "-T0", "-" + std::to_string(kTarComparisonLevel)}};
        compress.output = to;
        if (runPipeline(archive, compress).exitStatus != 0) {
            throw std::runtime_error("tar | zstd failed for " + to.string());
        }
    });
}

Payload describe(const PayloadSpec& spec, const fs::path& directory) {
    Payload payload{spec.name, directory};
    payload.compressed = spec.compressed;
    payload.bytesAndMetadataFloors = spec.bytesAndMetadataFloors;
    payload.limit = spec.limit;
    payload.entryCount = 1 + spec.files.size();
    payload.dataBytes = fs::file_size(payload.bytes());
    std::ifstream manifest(payload.manifest());
    for (std::string line; std::getline(manifest, line);) {
        payload.directoryCount += line.rfind("d\t", 0) == 0 ? 1 : 0;
    }
    return payload;
}

}  // namespace

uint64_t Payload::decodedBytes(int level) const {
    std::ifstream in(frame(level), std::ios::binary);
    char header[ZSTD_FRAMEHEADERSIZE_MAX] = {};
    in.read(header, sizeof header);
    unsigned long long size = ZSTD_getFrameContentSize(header, static_cast<size_t>(in.gcount()));
    if (size == ZSTD_CONTENTSIZE_UNKNOWN || size == ZSTD_CONTENTSIZE_ERROR) {
        throw std::runtime_error(frame(level).string() + " has no content size");
    }
    return size;
}

std::vector<std::string> payloadNames() {
    std::vector<std::string> names;
    for (const PayloadSpec& spec : allSpecs()) {
        names.push_back(spec.name);
    }
    return names;
}

std::vector<Payload> preparePayloads(const fs::path& cache, const fs::path& bin,
                                     const std::vector<std::string>& names) {
    std::vector<Payload> payloads;
    for (const PayloadSpec& spec : allSpecs()) {
        if (std::find(names.begin(), names.end(), spec.name) == names.end()) {
            continue;
        }
        fs::path directory = cache / kGeneratorVersion / spec.name;
        fs::path done = directory / "complete";
        if (!fs::exists(done)) {
            generate(spec, Payload{spec.name, directory}, bin);
            std::ofstream{done};
        }
        payloads.push_back(describe(spec, directory));
    }
    return payloads;
}

}  // namespace bench
