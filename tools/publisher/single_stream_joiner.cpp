#include "single_stream_joiner.h"

#include <algorithm>
#include <stdexcept>

namespace brightmoor::publisher {
namespace {

// The format's two 48-bit markers: the start of a block and the end of the stream.
constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndMagic = 0x177245385090;
constexpr std::uint64_t kHeaderBits = 32;  // "BZh" and the block size digit

std::uint64_t ReadBits(std::string_view data, std::uint64_t firstBit, int count) {
    std::uint64_t value = 0;
    for (int i = 0; i < count; ++i) {
        const std::uint64_t bit = firstBit + i;
        const auto byte = static_cast<unsigned char>(data[bit / 8]);
        value = value << 1 | ((byte >> (7 - bit % 8)) & 1);
    }
    return value;
}

}  // namespace

SingleBlock LocateSingleBlock(std::string_view stream) {
    // Header, block marker and CRC, end marker and CRC: 32 + 80 + 80 bits at the least.
    if (stream.size() < 24 || !stream.starts_with("BZh") || stream[3] < '1' || stream[3] > '9' ||
        ReadBits(stream, kHeaderBits, 48) != kBlockMagic) {
        throw std::runtime_error("compressed chunk does not start with a bzip2 block");
    }
    SingleBlock block;
    block.blockSizeDigit = stream[3];
    block.firstBit = kHeaderBits;
    block.crc = static_cast<std::uint32_t>(ReadBits(stream, kHeaderBits + 48, 32));
    // The end marker is followed by the stream CRC (for one block, the block's CRC) and 0 to 7 zero
    // bits of padding. The marker does not overlap itself at any shift below 8, so at most one padding
    // length fits.
    const std::uint64_t totalBits = stream.size() * 8;
    for (int padding = 0; padding < 8; ++padding) {
        const std::uint64_t markerBit = totalBits - padding - 80;
        if (ReadBits(stream, totalBits - padding, padding) == 0 &&
            ReadBits(stream, markerBit, 48) == kEndMagic &&
            ReadBits(stream, markerBit + 48, 32) == block.crc) {
            block.endBit = markerBit;
            return block;
        }
    }
    throw std::runtime_error("compressed chunk is not exactly one bzip2 block");
}

SingleStreamJoiner::SingleStreamJoiner(char blockSizeDigit) : blockSizeDigit_(blockSizeDigit) {
    out_ = "BZh";
    out_.push_back(blockSizeDigit);
}

void SingleStreamJoiner::AppendBlockOf(std::string_view stream) {
    const SingleBlock block = LocateSingleBlock(stream);
    // A decoder sizes its buffers from the header; a larger block behind a smaller header overruns them.
    if (block.blockSizeDigit > blockSizeDigit_)
        throw std::runtime_error("compressed chunk uses a larger block size than the stream");
    PutBitRange(stream, block.firstBit, block.endBit);
    combinedCrc_ = (combinedCrc_ << 1 | combinedCrc_ >> 31) ^ block.crc;
}

std::string SingleStreamJoiner::TakeBytes() {
    std::string taken;
    taken.swap(out_);
    return taken;
}

std::string SingleStreamJoiner::Finish() {
    PutBits(kEndMagic >> 16, 32);
    PutBits(kEndMagic & 0xFFFF, 16);
    PutBits(combinedCrc_, 32);
    if (pendingCount_ > 0)
        PutBits(0, 8 - pendingCount_);
    return TakeBytes();
}

void SingleStreamJoiner::PutBits(std::uint64_t value, int count) {
    pending_ = pending_ << count | (value & ((std::uint64_t{1} << count) - 1));
    pendingCount_ += count;
    while (pendingCount_ >= 8) {
        pendingCount_ -= 8;
        out_.push_back(static_cast<char>(pending_ >> pendingCount_));
    }
    pending_ &= (std::uint64_t{1} << pendingCount_) - 1;
}

void SingleStreamJoiner::PutBitRange(std::string_view source, std::uint64_t firstBit, std::uint64_t endBit) {
    std::uint64_t bit = firstBit;
    // Up to the next byte boundary of the source, then 32 bits at a time, then the rest.
    while (bit < endBit && bit % 8 != 0) {
        PutBits(ReadBits(source, bit, 1), 1);
        ++bit;
    }
    const auto* bytes = reinterpret_cast<const unsigned char*>(source.data());
    out_.reserve(out_.size() + (endBit - bit) / 8 + 8);
    if (pendingCount_ == 0) {
        const std::uint64_t wholeBytes = (endBit - bit) / 8;
        out_.append(source.substr(bit / 8, wholeBytes));
        bit += wholeBytes * 8;
    }
    while (endBit - bit >= 32) {
        const std::uint64_t at = bit / 8;
        const std::uint32_t word = std::uint32_t{bytes[at]} << 24 | std::uint32_t{bytes[at + 1]} << 16 |
                                   std::uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
        PutBits(word, 32);
        bit += 32;
    }
    while (bit < endBit) {
        const int count = static_cast<int>(std::min<std::uint64_t>(endBit - bit, 8 - bit % 8));
        PutBits(ReadBits(source, bit, count), count);
        bit += count;
    }
}

}  // namespace brightmoor::publisher
