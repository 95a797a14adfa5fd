#include "attached/compressed_stream.h"

#include <zstd.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "attached/format.h"
#include "run/fatal_stop.h"

namespace {

// Between decoder steps output.size holds what the last step produced and
// output.pos what of it has been handed out: 0 <= pos <= size always holds.
struct CompressedStream {
    ZSTD_DCtx* decoder;
    ZSTD_inBuffer input;
    ZSTD_outBuffer output;
    bool filled;  // the last step filled the whole buffer, so the decoder may hold more
};

CompressedStream stream;

// Through exitAfterFailure, which first removes what the run has unpacked.
[[noreturn]] void failAllocation() {
    puts("Error, couldn't allocate memory.");
    exitAfterFailure(2);
}

[[noreturn]] void failDecode() {
    puts("Error, couldn't decode attached data.");
    exitAfterFailure(2);
}

void decodeStep() {
    stream.output.pos = 0;
    stream.output.size = kStreamOutputSize;
    if (ZSTD_isError(ZSTD_decompressStream(stream.decoder, &stream.output, &stream.input))) {
        failDecode();
    }
    stream.filled = stream.output.pos == kStreamOutputSize;
    stream.output.size = stream.output.pos;
    stream.output.pos = 0;
}

}  // namespace

void openCompressedStream(const unsigned char* attachedData, size_t totalLength) {
    void* buffer = malloc(kStreamOutputSize);
    if (buffer == nullptr) {
        failAllocation();
    }
    ZSTD_DCtx* decoder = ZSTD_createDCtx();
    if (decoder == nullptr) {
        failAllocation();
    }
    size_t bodySize = totalLength > kHeaderSize ? totalLength - kHeaderSize : 0;
    stream = {decoder, {attachedData + kHeaderSize, bodySize, 0}, {buffer, 0, 0}, false};
}

void readExact(void* destination, size_t count) {
    auto* out = static_cast<unsigned char*>(destination);
    while (count > 0) {
        size_t available = stream.output.size - stream.output.pos;
        if (available > 0) {
            size_t piece = available < count ? available : count;
            memcpy(out, static_cast<unsigned char*>(stream.output.dst) + stream.output.pos, piece);
            stream.output.pos += piece;
            out += piece;
            count -= piece;
            continue;
        }
        // Without input a step can only flush what the decoder still holds,
        // and only a full buffer can leave anything behind. A step that brings
        // nothing clears the flag, so a cut frame fails here and never spins;
        // with input left, libzstd itself reports a decoder that stops moving.
        if (stream.input.pos >= stream.input.size && !stream.filled) {
            failDecode();
        }
        decodeStep();
    }
}

void closeCompressedStream() {
    ZSTD_freeDCtx(stream.decoder);
    free(stream.output.dst);
    stream = {};
}
