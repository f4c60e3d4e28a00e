#pragma once
// Finds the block boundaries of one bzip2 stream as its bytes arrive, so that its blocks can be decoded
// apart. A stream is "BZh" and a level digit, then blocks that each start with a 48-bit magic at any bit
// position (nothing aligns them to bytes), then a 48-bit end-of-stream magic, the stream's combined CRC
// and padding to the next byte. Either magic can also occur by chance inside a block's compressed bits;
// the scanner cannot tell, so it reports every occurrence and leaves the verdict to the decoding.

#include <cstddef>
#include <cstdint>
#include <string>

namespace brightmoor::engine {

inline constexpr std::uint64_t kBlockMagic = 0x314159265359;
inline constexpr std::uint64_t kEndOfStreamMagic = 0x177245385090;
inline constexpr unsigned kMagicBits = 48;
// A magic and the 32-bit CRC that follows it (the block's CRC, or the stream's combined CRC).
inline constexpr unsigned kMagicAndCrcBits = kMagicBits + 32;

// The bits of a stream from one reported magic up to the next. `bytes` holds them; the first bit is the
// most significant bit of bytes[0] shifted left by `firstBit`.
struct BlockSegment {
    std::string bytes;
    unsigned firstBit = 0;
    std::uint64_t bitLength = 0;
    // Starts with the end-of-stream magic: never a block of its own.
    bool startsAtEndMagic = false;
    // Offset of bytes[0] from the stream's first byte.
    std::uint64_t startByte = 0;

    std::uint64_t EndBit() const { return firstBit + bitLength; }
    // The 32 bits after the segment's magic: the block's CRC when the segment starts a real block.
    std::uint32_t StoredCrc() const;
};

// The most bits one block of a stream of `level` can take; libbz2 refuses code lengths above 20 bits,
// so a longer run of bits without a genuine boundary means damaged data.
std::uint64_t MaxBlockBits(int level);

// The stream's combined CRC after one more block: rotate left by one and mix the block's CRC in.
std::uint32_t CombineBlockCrc(std::uint32_t combined, std::uint32_t blockCrc);

// A stand-alone single-block stream for libbz2: header of `level`, the segment's bits, an end-of-stream
// marker whose combined CRC is the block's own CRC, padding. A multi-block or cut-off segment fails to
// decode (CRC, code or length check), which is what reveals a false magic.
std::string WrapBlock(const BlockSegment& segment, int level);

// `count` (at most 32) bits starting `bit` bits into `bytes`, most significant first.
std::uint32_t ReadBits(const std::string& bytes, std::uint64_t bit, unsigned count);

class Bz2BlockScanner {
  public:
    enum class Found {
        Nothing,   // no further boundary in the bytes taken so far
        Boundary,  // a magic after the open segment's start
        NotBzip2,  // the first bytes are not a bzip2 header
        Damaged,   // a header, but no magic right after it
    };
    struct Boundary {
        bool endOfStream = false;
        std::uint64_t bit = 0;  // counted from the first bit of the open segment's bytes
    };

    void Reset();
    void Take(const char* data, std::size_t size);
    // The next magic after the start of the open segment. An end-of-stream magic is reported only once
    // the combined CRC after it has arrived, and nothing after one until it is judged to be data.
    Found Scan(Boundary& boundary);
    // Ends the open segment at `boundary` and returns it; the open segment then starts there.
    BlockSegment CloseAt(const Boundary& boundary);

    int Level() const { return level_; }
    bool HeaderRead() const { return state_ == State::Blocks; }
    std::uint64_t BytesTaken() const { return bytesTaken_; }
    // Bits of the open segment taken so far.
    std::uint64_t OpenBits() const;
    // The open segment starts at an end-of-stream magic that has not been judged yet.
    bool OpenAwaitsEndVerdict() const { return openAtEndMagic_ && !openEndIsData_; }
    // The end-of-stream magic at the open segment's start lies inside a block's bits.
    void TreatOpenStartAsData() { openEndIsData_ = true; }
    // The open segment's bytes; its first bit is OpenFirstBit() bits into the first, which is byte
    // OpenStartByte() of the stream.
    const std::string& OpenBytes() const { return open_; }
    unsigned OpenFirstBit() const { return openFirstBit_; }
    std::uint64_t OpenStartByte() const { return openStartByte_; }
    // The combined CRC after the end-of-stream magic that starts the open segment (needs OpenBits() >= 80).
    std::uint32_t OpenStoredCrc() const;
    // Offset from the stream's first byte of the byte just after the end-of-stream marker that starts the
    // open segment (libbz2 stops reading there: the padding bits share the CRC's last byte).
    std::uint64_t OpenEndOfStreamByte() const;

  private:
    enum class State { Header, FirstMagic, Blocks };

    State state_ = State::Header;
    int level_ = 0;
    std::string pending_;  // header and first magic bytes until they are complete
    std::string open_;     // bytes of the open segment
    unsigned openFirstBit_ = 0;
    bool openAtEndMagic_ = false;
    bool openEndIsData_ = false;
    std::uint64_t openStartByte_ = 0;  // offset of open_[0] from the stream's first byte
    std::size_t scanAt_ = 1;           // next byte of open_ to look at as a magic's second byte
    std::uint64_t bytesTaken_ = 0;
};

}  // namespace brightmoor::engine
