#include "payloads.h"

#define ZSTD_STATIC_LINKING_ONLY  // ZSTD_getFrameContentSize's companions
#include <zstd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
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
    return {"tiny", {}, 0.0, 64, false};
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

void concatenate(const PayloadSpec& spec, const fs::path& tree, const fs::path& output) {
    std::ofstream out(output, std::ios::binary);
    std::vector<std::string> names = {kApplicationName};
    for (const FileSpec& file : spec.files) {
        if (file.linkTarget.empty()) {
            names.push_back(file.name);
        }
    }
    for (const std::string& name : names) {
        std::ifstream in(tree / name, std::ios::binary);
        out << in.rdbuf();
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
    makeOnce(payload.emptyTree(), [&](const fs::path& to) { writeTree(spec, bin, to, true); });
    makeOnce(payload.bytes(), [&](const fs::path& to) { concatenate(spec, payload.tree(), to); });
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
    payload.entryCount = 1 + spec.files.size();
    payload.dataBytes = fs::file_size(payload.bytes());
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

std::vector<Payload> preparePayloads(const fs::path& cache, const fs::path& bin) {
    std::vector<Payload> payloads;
    for (const PayloadSpec& spec : {bigSpec(), manySpec(), tinySpec()}) {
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
