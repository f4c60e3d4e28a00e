#include "engine/transfer/bz2_block_scanner.h"

#include <array>

namespace brightmoor::engine {
namespace {

constexpr std::uint64_t kMagicMask = (std::uint64_t{1} << kMagicBits) - 1;
constexpr std::uint64_t kMagics[2] = {kBlockMagic, kEndOfStreamMagic};

// A magic that starts r bits into byte b always covers byte b + 1 whole, and that byte can take only
// one value per magic and shift. Looking each byte up in this table (one bit per magic and shift) rules
// out nearly every position before the 48 bits are compared, which keeps the scan far faster than the
// bit-by-bit search bzip2recover does.
constexpr std::array<std::uint16_t, 256> MakeSecondByteTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned kind = 0; kind < 2; ++kind) {
        for (unsigned shift = 0; shift < 8; ++shift)
            table[(kMagics[kind] >> (32 + shift)) & 0xFF] |=
                static_cast<std::uint16_t>(1u << (kind * 8 + shift));
    }
    return table;
}
constexpr std::array<std::uint16_t, 256> kSecondByte = MakeSecondByteTable();

std::uint64_t LoadBigEndian64(const char* bytes) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

// Appends bits to a byte string, most significant first.
class BitWriter {
  public:
    explicit BitWriter(std::string& out) : out_(out) {}

    void Write(std::uint32_t value, unsigned count) {
        pending_ = pending_ << count | (value & ((std::uint64_t{1} << count) - 1));
        pendingBits_ += count;
        while (pendingBits_ >= 8) {
            pendingBits_ -= 8;
            out_.push_back(static_cast<char>(pending_ >> pendingBits_));
        }
        pending_ &= (std::uint64_t{1} << pendingBits_) - 1;
    }
    void WriteMagic(std::uint64_t magic) {
        Write(static_cast<std::uint32_t>(magic >> 24), 24);
        Write(static_cast<std::uint32_t>(magic), 24);
    }
    // Pads the last byte with zero bits, as bzip2 does.
    void Flush() {
        if (pendingBits_ > 0)
            Write(0, 8 - pendingBits_);
    }

  private:
    std::string& out_;
    std::uint64_t pending_ = 0;
    unsigned pendingBits_ = 0;
};

}  // namespace

std::uint32_t BlockSegment::StoredCrc() const {
    return bitLength >= kMagicAndCrcBits ? ReadBits(bytes, firstBit + kMagicBits, 32) : 0;
}

std::uint64_t MaxBlockBits(int level) {
    // Every coded symbol but the last adds at least one byte to the block and takes at most 20 bits; the
    // block header, selectors and code tables take well under 200,000 bits.
    return (100'000 * static_cast<std::uint64_t>(level) + 1) * 20 + 200'000;
}

std::uint32_t CombineBlockCrc(std::uint32_t combined, std::uint32_t blockCrc) {
    return (combined << 1 | combined >> 31) ^ blockCrc;
}

std::uint32_t ReadBits(const std::string& bytes, std::uint64_t bit, unsigned count) {
    const std::uint64_t first = bit / 8;
    const unsigned shift = static_cast<unsigned>(bit % 8);
    const unsigned span = (shift + count + 7) / 8;
    std::uint64_t value = 0;
    for (unsigned i = 0; i < span; ++i)
        value = value << 8 | (first + i < bytes.size() ? static_cast<unsigned char>(bytes[first + i]) : 0u);
    value >>= span * 8 - shift - count;
    return static_cast<std::uint32_t>(value & ((std::uint64_t{1} << count) - 1));
}

std::string WrapBlock(const BlockSegment& segment, int level) {
    std::string out;
    out.reserve(4 + segment.bitLength / 8 + 16);
    out += "BZh";
    out.push_back(static_cast<char>('0' + level));

    // Realign the block to the byte boundary after the header, a whole byte at a time.
    const std::uint64_t wholeBytes = segment.bitLength / 8;
    const unsigned shift = segment.firstBit;
    const auto byteAt = [&](std::uint64_t i) { return static_cast<unsigned char>(segment.bytes[i]); };
    if (shift == 0) {
        out.append(segment.bytes, 0, wholeBytes);
    } else {
        for (std::uint64_t i = 0; i < wholeBytes; ++i)
            out.push_back(static_cast<char>(byteAt(i) << shift | byteAt(i + 1) >> (8 - shift)));
    }
    BitWriter writer(out);
    const unsigned restBits = static_cast<unsigned>(segment.bitLength % 8);
    if (restBits > 0)
        writer.Write(ReadBits(segment.bytes, shift + wholeBytes * 8, restBits), restBits);
    writer.WriteMagic(kEndOfStreamMagic);
    writer.Write(segment.StoredCrc(), 32);
    writer.Flush();
    return out;
}

void Bz2BlockScanner::Reset() {
    *this = Bz2BlockScanner();
}

void Bz2BlockScanner::Take(const char* data, std::size_t size) {
    bytesTaken_ += size;
    (state_ == State::Blocks ? open_ : pending_).append(data, size);
}

std::uint64_t Bz2BlockScanner::OpenBits() const {
    return state_ == State::Blocks ? open_.size() * 8 - openFirstBit_ : 0;
}

std::uint32_t Bz2BlockScanner::OpenStoredCrc() const {
    return ReadBits(open_, openFirstBit_ + kMagicBits, 32);
}

std::uint64_t Bz2BlockScanner::OpenEndOfStreamByte() const {
    return openStartByte_ + (openFirstBit_ + kMagicAndCrcBits + 7) / 8;
}

Bz2BlockScanner::Found Bz2BlockScanner::Scan(Boundary& boundary) {
    if (state_ == State::Header) {
        // The checks libbz2 makes on a stream's first four bytes, byte by byte as they come.
        static constexpr char kSignature[] = "BZh";
        for (std::size_t i = 0; i < pending_.size() && i < 4; ++i) {
            const char c = pending_[i];
            if (i < 3 ? c != kSignature[i] : (c < '1' || c > '9'))
                return Found::NotBzip2;
        }
        if (pending_.size() < 4)
            return Found::Nothing;
        level_ = pending_[3] - '0';
        state_ = State::FirstMagic;
    }
    if (state_ == State::FirstMagic) {
        // The first block (or, for an empty stream, the end marker) follows the header byte-aligned.
        const std::size_t have = pending_.size() - 4;
        const std::uint64_t magic =
            have > 0 && static_cast<unsigned char>(pending_[4]) == (kEndOfStreamMagic >> 40)
                ? kEndOfStreamMagic
                : kBlockMagic;
        for (std::size_t i = 0; i < have && i < 6; ++i) {
            if (static_cast<unsigned char>(pending_[4 + i]) != ((magic >> (40 - 8 * i)) & 0xFF))
                return Found::Damaged;
        }
        if (have < 6)
            return Found::Nothing;
        open_ = pending_.substr(4);
        pending_.clear();
        pending_.shrink_to_fit();
        openFirstBit_ = 0;
        openAtEndMagic_ = magic == kEndOfStreamMagic;
        openStartByte_ = 4;
        scanAt_ = 1;
        state_ = State::Blocks;
    }

    // What follows an end marker may be the next stream; the marker is judged first.
    if (OpenAwaitsEndVerdict())
        return Found::Nothing;

    // A candidate at byte b needs bytes b .. b + 7 for the comparison.
    const std::size_t size = open_.size();
    for (; scanAt_ + 7 <= size; ++scanAt_) {
        const std::uint16_t keys = kSecondByte[static_cast<unsigned char>(open_[scanAt_])];
        if (keys == 0)
            continue;
        const std::size_t byte = scanAt_ - 1;
        const std::uint64_t word = LoadBigEndian64(open_.data() + byte);
        for (unsigned shift = 0; shift < 8; ++shift) {
            for (unsigned kind = 0; kind < 2; ++kind) {
                if ((keys >> (kind * 8 + shift) & 1) == 0)
                    continue;
                const std::uint64_t bit = byte * 8 + shift;
                if (bit <= openFirstBit_ || ((word >> (16 - shift)) & kMagicMask) != kMagics[kind])
                    continue;
                const bool endOfStream = kind == 1;
                // The verdict on an end marker needs the combined CRC after it; come back with more bytes.
                if (endOfStream && bit + kMagicAndCrcBits > size * 8)
                    return Found::Nothing;
                boundary = {endOfStream, bit};
                return Found::Boundary;
            }
        }
    }
    return Found::Nothing;
}

BlockSegment Bz2BlockScanner::CloseAt(const Boundary& boundary) {
    const std::size_t cutByte = static_cast<std::size_t>(boundary.bit / 8);
    std::string rest(open_, cutByte);
    BlockSegment segment;
    segment.bytes = std::move(open_);
    segment.bytes.resize(static_cast<std::size_t>((boundary.bit + 7) / 8));
    // The open segment grew by doubling; a segment waits in memory while others decode, so it keeps
    // only what it holds.
    segment.bytes.shrink_to_fit();
    segment.firstBit = openFirstBit_;
    segment.bitLength = boundary.bit - openFirstBit_;
    segment.startsAtEndMagic = openAtEndMagic_;
    segment.startByte = openStartByte_;

    open_ = std::move(rest);
    openFirstBit_ = static_cast<unsigned>(boundary.bit % 8);
    openAtEndMagic_ = boundary.endOfStream;
    openEndIsData_ = false;
    openStartByte_ += cutByte;
    scanAt_ = 1;
    return segment;
}

}  // namespace brightmoor::engine
