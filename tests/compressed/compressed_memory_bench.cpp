// Unpacks a generated compressed blob of about 200 MB of entry data over the
// fake Win32 layer (real files in a temporary directory) and reports the
// process's peak resident memory during the walk, beyond what it held before:
// the stream's output buffer and the decoder's window, whatever the size of
// the data. Usage: compressed_memory_bench [megabytes [windowLog [level]]]

#include <zstd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "attached/compressed_stream.h"
#include "attached/compressed_variant.h"
#include "compressed_blobs.h"
#include "fake_win32.h"
#include "scratch_drive.h"

namespace {

long statusKilobytes(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0) {
            return std::stol(line.substr(std::string(field).size()));
        }
    }
    return -1;
}

void resetPeakResidentMemory() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

/// Files of 1 to 8 MB whose bytes compress to about a third: runs of noise
/// repeated with small changes, as binaries and data files tend to.
Bytes generateEntryStream(size_t totalBytes) {
    Bytes stream;
    stream.reserve(totalBytes + totalBytes / 1000);
    Bytes noise = noiseBytes(1 << 16, 7);
    uint32_t seed = 11;
    for (int index = 0; stream.size() < totalBytes; ++index) {
        size_t size = (1 + static_cast<size_t>(index % 8)) << 20;
        std::u16string name =
            u"lib\\part" + std::u16string(1, static_cast<char16_t>(u'a' + index % 26)) + u"\\file" +
            std::u16string(1, static_cast<char16_t>(u'0' + index % 10)) + u"_" +
            std::u16string(1, static_cast<char16_t>(u'A' + index / 10 % 26));
        appendName(stream, name);
        appendLittleEndian64(stream, size);
        for (size_t i = 0; i < size; ++i) {
            seed = seed * 1103515245 + 12345;
            unsigned char byte = noise[i & 0xFFFF];
            stream.push_back((seed >> 28) == 0 ? static_cast<unsigned char>(seed >> 16) : byte);
        }
    }
    appendName(stream, u"");
    return stream;
}

Bytes compress(const Bytes& content, int windowLog, int level) {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter(context, ZSTD_c_windowLog, windowLog);
    ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
    Bytes frame(ZSTD_compressBound(content.size()));
    size_t size =
        ZSTD_compress2(context, frame.data(), frame.size(), content.data(), content.size());
    ZSTD_freeCCtx(context);
    if (ZSTD_isError(size)) {
        fprintf(stderr, "compression failed: %s\n", ZSTD_getErrorName(size));
        exit(1);
    }
    frame.resize(size);
    return frame;
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::stoul(argv[1]) : 200;
    int windowLog = argc > 2 ? std::stoi(argv[2]) : 23;
    int level = argc > 3 ? std::stoi(argv[3]) : 3;

    Bytes blob;
    {
        Bytes stream = generateEntryStream(megabytes << 20);
        blob = attachedData(compress(stream, windowLog, level));
        printf("entry stream %zu bytes, blob %zu bytes (level %d, window 2^%d)\n", stream.size(),
               blob.size(), level, windowLog);
    }
    ScratchDrive drive;
    fake_win32::reset(drive.root());
    static CompressedAttachedData attached;
    static WideChar applicationDllPath[kTargetPathCapacity];

    resetPeakResidentMemory();
    long before = statusKilobytes("VmHWM:");
    auto start = std::chrono::steady_clock::now();
    if (!checkAttachedDataHeader(blob.data(), blob.size())) {
        return 1;
    }
    openCompressedStream(blob.data(), blob.size());
    unpackAttachedData(attached, u"C:\\run", false, applicationDllPath);
    closeCompressedStream();
    double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    long peak = statusKilobytes("VmHWM:");

    printf(
        "unpacked in %.2f s; peak resident memory %ld kB before, %ld kB during the walk: "
        "+%ld kB\n",
        seconds, before, peak, peak - before);
    return 0;
}
