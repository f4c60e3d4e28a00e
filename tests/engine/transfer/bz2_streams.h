#pragma once
// Streams for the parallel decoder's tests, and the references they are checked against: libbz2's own
// serial decoding and a bit-by-bit search for the magics.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/parallel_bz2_decoder.h"

namespace brightmoor::testing {

// Content like a game's files: noise, counters and text in turns, so blocks neither shrink to nothing
// nor all look alike.
std::string GameLikeBytes(std::size_t size, unsigned seed);
std::string CompressAtLevel(std::string_view content, int level);
// Bytes drawn only from the values whose presence map spells `magic`. bzip2 writes, for each block, a bit
// per group of 16 byte values in use and then a bit per value of each group in use; with exactly the
// groups 0 to 2 in use and chosen values in each, the three group maps are the magic, 121 bits after the
// block's own magic. Every value occurs in each run of a few hundred bytes, and no value four times in a
// row (bzip2 would shorten such runs), so a level 1 block is exactly the first 99,981 bytes.
std::string BytesSpellingMagicInBlockMap(std::uint64_t magic, std::size_t size, unsigned seed);

// A level 1 stream of two blocks whose second block holds a false end marker: its map of used byte values
// spells the end-of-stream magic (as above), and the 32 bits after it equal the stream's combined CRC
// over both blocks, so that by its bits alone that point looks like the stream's end. How: those 32 bits
// are the block's fields after the map (number of tables, number of selectors, the first selectors),
// which the block's last bytes barely touch. The last bytes then make the block's CRC what the combined
// CRC needs: every other one of them takes one of two values, and as a CRC is linear in its input bits,
// the choices are solved for like 32 equations over GF(2). Compressing again may move the 32 bits; the
// solving is repeated until they stay. Empty if that fails.
struct CraftedStream {
    std::string content;
    std::string compressed;
    std::uint64_t falseEndBit = 0;  // where the false end-of-stream magic starts
};
CraftedStream StreamWithFalseEndMarkerAndRunningCrc(unsigned seed);

// Every bit position where `magic` (48 bits) starts, searched one bit at a time.
std::vector<std::uint64_t> MagicPositions(std::string_view bytes, std::uint64_t magic);
// `bytes` with the bit at `bit` (counted from the first byte's most significant bit) flipped.
std::string FlipBit(std::string bytes, std::uint64_t bit);
// `count` (at most 32) bits of `bytes` from `bit` on, most significant first.
std::uint32_t BitsAt(std::string_view bytes, std::uint64_t bit, unsigned count);

class StringSink final : public engine::DecodedSink {
  public:
    bool Write(const char* data, std::size_t size) override {
        bytes.append(data, size);
        return true;
    }
    std::string bytes;
};

// How one stream's decoding ended, fed in chunks of `chunk` bytes (the last one shorter).
struct StreamRun {
    engine::DecodeOutcome outcome = engine::DecodeOutcome::Ok;
    int code = 0;
    std::size_t consumed = 0;  // bytes taken up to the outcome
    std::string output;
};
// Today's inline decoder, as the write callback drives it: libbz2's verdict once all input is in.
StreamRun DecodeSerially(std::string_view input, std::size_t chunk);
// The pool's verdict once all input is in: the last Feed, then InputEnded as the end of a reply does.
StreamRun DecodeInParallel(engine::ParallelBz2Decoder& decoder, std::string_view input, std::size_t chunk);

}  // namespace brightmoor::testing
