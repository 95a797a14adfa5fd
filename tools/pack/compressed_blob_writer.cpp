/*
 * Writes the compressed blob: a magic, one zstd frame, four zero bytes and a trailer holding the
 * length so far. The frame holds name, 8-byte size and contents for each entry, then an empty
 * name. Names are checked before anything is written, because the later conversion relies on it.
 * The length of the entry stream is computed up front, since zstd is told it before the first byte
 * and the frame window depends on it.
 */
#include "compressed_blob_writer.h"

#include <zstd.h>

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "attached/format.h"
#include "little_endian.h"
#include "pack_error.h"
#include "unicode_names.h"

namespace pack {

namespace {

/// A name as the entry stream holds it: UTF-16LE, backslash separators, NUL.
std::vector<unsigned char> wideName(const std::string& name) {
    // The result is used without a test, so the name must have passed checkCompressedNames.
    const std::optional<std::u16string> wide = utf8ToUtf16(name);
    std::vector<unsigned char> bytes;
    for (char16_t unit : *wide) {
        if (unit == u'/') {
            unit = u'\\';
        }
        // Low byte first: "a/b" becomes 61 00 5C 00 62 00 and, with the terminator, takes 8 bytes.
        bytes.push_back(static_cast<unsigned char>(unit & 0xFF));
        bytes.push_back(static_cast<unsigned char>(unit >> 8));
    }
    bytes.insert(bytes.end(), {0, 0});
    return bytes;
}

// Must match byte for byte what writeCompressedBlob feeds the frame, or zstd reports an error. One
// entry "a/b" with 5 bytes of content gives 2 + 8 + 8 + 5 = 23; no entries give 2.
uint64_t entryStreamSize(const std::vector<SourceEntry>& entries) {
    uint64_t total = 2;  // end marker
    for (const SourceEntry& entry : entries) {
        total += wideName(entry.name).size() + 8 + entry.size;
    }
    return total;
}

// zstd returns errors in the same size_t as its results, so each call's result has to pass through
// here before it is used.
void check(size_t result, const char* what) {
    if (ZSTD_isError(result)) {
        throw PackError(std::string(what) + ": " + ZSTD_getErrorName(result));
    }
}

/// The number of worker threads: one per core, at least one. Any number
/// from one up gives the same frame; zero, compressing in the calling
/// thread, would give another, so it is never used.
int workerCount(unsigned asked) {
    const unsigned cores = asked != 0 ? asked : std::thread::hardware_concurrency();
    const ZSTD_bounds bounds = ZSTD_cParam_getBounds(ZSTD_c_nbWorkers);
    if (ZSTD_isError(bounds.error)) {
        return 0;
    }
    return std::clamp(static_cast<int>(std::min(cores, 4096u)), 1, bounds.upperBound);
}

/// Compresses what is written to it into one frame, written to out.
class FrameCompressor final : public ByteSink {
  public:
    // The parameters and the content size must be set before the first compression call, as they
    // apply to the whole frame.
    FrameCompressor(int level, uint64_t contentSize, unsigned workers, ByteSink& out)
        : context_(ZSTD_createCCtx(), ZSTD_freeCCtx), out_(out) {
        if (!context_) {
            throw PackError("cannot create a zstd compression context");
        }
        ZSTD_CCtx* cctx = context_.get();
        check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, level), "compression level");
        check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_checksumFlag, 1), "content checksum");
        check(ZSTD_CCtx_setParameter(cctx, ZSTD_c_windowLog, frameWindowLog(level, contentSize)),
              "window size");
        const int threads = workerCount(workers);
        // Missing worker threads are not an error: the frame is still valid, so this warns and
        // goes on.
        if (threads == 0 || ZSTD_isError(ZSTD_CCtx_setParameter(cctx, ZSTD_c_nbWorkers, threads))) {
            warn(std::string("the zstd library (") + ZSTD_versionString() +
                 ") has no worker threads: the frame is made on one core, and differs from "
                 "the frame of a packer whose library has them");
        }
        // zstd fails at the end of the frame if the bytes it received do not add up to this size.
        check(ZSTD_CCtx_setPledgedSrcSize(cctx, contentSize), "content size");
        output_.resize(ZSTD_CStreamOutSize());
    }

    // Must be called once, after the last write. The destructor only frees the context, so without
    // this call the frame would stay incomplete.
    void finish() { pump({}, ZSTD_e_end); }

  protected:
    void take(std::span<const unsigned char> bytes) override { pump(bytes, ZSTD_e_continue); }

  private:
    // Repeats until the mode's goal is met. While continuing, that is all input taken, though zstd
    // may still hold output back; at the end, it is a return value of 0, meaning that nothing is
    // left to flush. One call may fill the output buffer before either holds, hence the loop.
    void pump(std::span<const unsigned char> bytes, ZSTD_EndDirective mode) {
        ZSTD_inBuffer input{bytes.data(), bytes.size(), 0};
        bool done = false;
        while (!done) {
            ZSTD_outBuffer output{output_.data(), output_.size(), 0};
            const size_t left = ZSTD_compressStream2(context_.get(), &output, &input, mode);
            check(left, "zstd compression failed");
            out_.write({output_.data(), output.pos});
            done = mode == ZSTD_e_end ? left == 0 : input.pos == input.size;
        }
    }

    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx*)> context_;
    ByteSink& out_;
    std::vector<unsigned char> output_;
};

}  // namespace

int frameWindowLog(int level, uint64_t contentSize) {
    // The launcher's decoder refuses windows beyond 2^27; high levels may ask
    // for more on large input.
    const ZSTD_compressionParameters chosen = ZSTD_getCParams(level, contentSize, 0);
    return std::min(static_cast<int>(chosen.windowLog), kLargestWindowLog);
}

void checkCompressedNames(const std::vector<SourceEntry>& entries) {
    // One unit is kept for the terminator. The limit counts UTF-16 units, so a character outside
    // the basic plane takes two.
    constexpr size_t kLongest = kEntryNameCapacity - 1;
    for (const SourceEntry& entry : entries) {
        const auto wide = utf8ToUtf16(entry.name);
        if (!wide) {
            throw PackError("name '" + entry.name + "' is not valid UTF-8");
        }
        // wideName turns slashes into backslashes, so "a\b" and "a/b" would end up as the same
        // name.
        if (entry.name.find('\\') != std::string::npos) {
            throw PackError("name '" + entry.name +
                            "' holds a backslash, which the compressed variant uses as "
                            "its separator");
        }
        if (wide->size() > kLongest) {
            throw PackError("name '" + entry.name + "' has " + std::to_string(wide->size()) +
                            " UTF-16 code units; at most " + std::to_string(kLongest) + " fit");
        }
    }
}

void writeCompressedBlob(const std::vector<SourceEntry>& entries, int level, ByteSink& out,
                         ProgressLine& progress, unsigned workers) {
    checkCompressedNames(entries);
    out.write(std::array{kAttachedMagic0, kAttachedMagic1, kCompressedVariant});
    FrameCompressor frame(level, entryStreamSize(entries), workers, out);
    for (const SourceEntry& entry : entries) {
        frame.write(wideName(entry.name));
        frame.write(littleEndian64(entry.size));
        frame.writeFile(entry.contentPath, entry.size, progress);
    }
    frame.write(std::array<unsigned char, 2>{0, 0});  // end marker: an empty name
    frame.finish();
    out.write(std::array<unsigned char, 4>{0, 0, 0, 0});  // filler
    // The argument is evaluated before the write, so the trailer's own 8 bytes are not counted.
    out.write(littleEndian64(out.written()));
}

}  // namespace pack
