#pragma once
// Our own decoder for one bzip2 block cut out of a stream by the block scanner, faster than libbz2 on the
// same block: Huffman codes read through a lookup table, the inverse Burrows-Wheeler transform walked
// along many stretches at once so that their cache misses overlap, the block CRC eight bytes a step.
//
// libbz2 stays the judge. This decoder decodes only blocks it is certain of: a block that libbz2 would
// refuse, or that libbz2 reads in some way this decoder does not copy (randomised blocks, Huffman codes
// that are not complete, a block that does not end exactly where its segment ends), is declined before
// a single byte is handed on, and the caller gives it to libbz2. Past that point the bytes are those
// libbz2 gives; the only failures left are the ones libbz2 also finds after its output (the block's CRC,
// or a run-length step that runs past the block's end), with the same bytes handed on before them.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/transfer/bz2_block_scanner.h"

namespace brightmoor::engine {

class Bz2BlockDecoder {
  public:
    enum class End {
        Decoded,   // all the block's bytes were handed on and its CRC matched
        Failed,    // bytes were handed on, then the block failed exactly as libbz2 fails it (BZ_DATA_ERROR)
        Declined,  // nothing was handed on: libbz2 is to decode this block
        Stopped,   // `emit` returned false
    };

    Bz2BlockDecoder();
    ~Bz2BlockDecoder();
    Bz2BlockDecoder(const Bz2BlockDecoder&) = delete;
    Bz2BlockDecoder& operator=(const Bz2BlockDecoder&) = delete;

    // Decodes the block that `segment` starts with (the segment's first bits are its magic) in a stream
    // of block size `level`, handing its bytes to `emit` in pieces of 64 KiB (the last one shorter), as
    // libbz2 hands them to an output buffer of that size. Reads no byte outside `segment.bytes` and
    // writes nothing beyond the block size's limit.
    End Decode(const BlockSegment& segment, int level, const std::function<bool(std::string&&)>& emit);

  private:
    // Walkers of the inverse transform that run side by side, and the chunks their bytes are kept in.
    static constexpr unsigned kWalkers = 32;
    static constexpr std::uint32_t kChunkSize = 4096;
    static constexpr std::uint32_t kPoolSlack = kWalkers * kChunkSize;

    bool DecodeSymbols(const BlockSegment& segment, int level);
    void InvertTransform();
    bool WalkInParallel();
    End Expand(std::uint32_t storedCrc, const std::function<bool(std::string&&)>& emit);

    // Sized for the largest block seen and kept from block to block: 4 bytes per byte of block for the
    // transform's links, 1 for the block's bytes (libbz2 takes the same 4 plus a copy of the input).
    std::unique_ptr<std::uint32_t[]> links_;
    std::unique_ptr<std::uint8_t[]> bytes_;  // with kPoolSlack more for the walkers' chunks
    std::uint32_t capacity_ = 0;
    std::uint32_t length_ = 0;       // bytes in the block before the run-length step
    std::uint32_t origin_ = 0;       // the transform's original pointer
    std::uint8_t byteAfterEnd_ = 0;  // what libbz2 reads one step past the block's last byte
    std::uint32_t counts_[256] = {};
    const std::uint8_t* block_ = nullptr;  // the block's bytes in order, before the run-length step
    std::vector<std::uint32_t> chunkOf_;
};

}  // namespace brightmoor::engine
