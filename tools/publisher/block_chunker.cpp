#include "block_chunker.h"

namespace brightmoor::publisher {

std::size_t SingleBlockChunkEnd(const std::uint8_t* data, std::size_t begin, std::size_t end,
                                int blockSize100k) {
    // Mirrors how libbz2 fills a block: it stores a run when the run ends (a different byte arrives or the
    // run reaches 255 bytes), and stops taking input once the stored bytes reach the block's capacity,
    // which leaves room for the run still open.
    const std::size_t capacity = static_cast<std::size_t>(blockSize100k) * 100000 - 19;
    std::size_t stored = 0;
    unsigned runByte = 256;  // none yet
    unsigned runLength = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (stored >= capacity)
            return i;
        const unsigned byte = data[i];
        if (byte != runByte && runLength == 1) {
            ++stored;
            runByte = byte;
        } else if (byte != runByte || runLength == 255) {
            if (runByte < 256)
                stored += runLength < 4 ? runLength : 5;
            runByte = byte;
            runLength = 1;
        } else {
            ++runLength;
        }
    }
    return end;
}

}  // namespace brightmoor::publisher
