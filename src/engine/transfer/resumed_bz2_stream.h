#pragma once
// libbz2 taken up in the middle of a stream, at a block whose predecessors were decoded elsewhere. The
// block pool decodes blocks apart and so cannot tell, on its own, what libbz2 would make of a block that
// fails: a block cut by a magic that lies inside its bits, a damaged block that libbz2 reads past its end,
// a damaged end marker. From the first such block on, the rest of the stream is handed to libbz2 in one
// piece, so that its bytes, its end and its verdict are libbz2's by construction.
//
// libbz2 cannot be told where to start, nor what the combined CRC of the blocks before is. It is given a
// stream of its own instead: the header, a tiny block made for the purpose, then the real bits from the
// block on. The tiny block holds a few bytes chosen so that its CRC equals the combined CRC so far, which
// is then libbz2's combined CRC after it; and its compressed length is chosen so that it ends at the same
// bit position within a byte as the real bits before the block, so the real bytes follow it unshifted and
// the byte where libbz2 stops is the real stream's. Its own output is dropped.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "engine/transfer/bz2_decoder.h"

namespace brightmoor::engine {

class DecodedSink;

// The block CRC bzip2 computes over a block's bytes (CRC-32, most significant bit first).
std::uint32_t Bz2BlockCrc(std::string_view bytes);
// Four bytes that, appended to `prefix`, make the block CRC `target`.
std::string BytesCompletingCrc(std::string_view prefix, std::uint32_t target);

class ResumedBz2Stream {
  public:
    struct Result {
        DecodeOutcome outcome;
        int code;
        std::size_t consumed;  // bytes of this call up to the stream's end (all of them otherwise)
        bool sinkRefused = false;
    };

    // Takes up a stream of `level` at a block that starts `firstBit` bits into the first byte that
    // Feed will receive, after blocks whose combined CRC is `combinedCrc`.
    void Start(int level, std::uint32_t combinedCrc, unsigned firstBit);
    void End();
    bool Active() const { return decoder_.Active(); }

    // The real stream's bytes from the block's first byte on, in order. After anything but Ok the
    // stream has been ended.
    Result Feed(const char* data, std::size_t size, DecodedSink& sink);

  private:
    Result Decode(const char* data, std::size_t size, DecodedSink& sink);

    Bz2Decoder decoder_;
    std::string head_;  // the stream's header and the tiny block, up to the real block's first byte
    unsigned firstBit_ = 0;
    bool headFed_ = false;
    std::size_t outputToDrop_ = 0;  // the tiny block's own bytes
};

}  // namespace brightmoor::engine
