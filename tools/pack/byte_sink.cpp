/*
 * Feeds a file to the sink in pieces until an empty one, advancing written() and the progress line
 * together.
 */
#include "byte_sink.h"

#include "staged_output.h"

namespace pack {

void ByteSink::writeFile(const std::filesystem::path& path, uint64_t size, ProgressLine& progress) {
    PieceReader reader(path, size);
    for (auto piece = reader.next(); !piece.empty(); piece = reader.next()) {
        write(piece);
        progress.addBytes(piece.size());
    }
    progress.fileDone();
}

}  // namespace pack
