#include "engine/transfer/resumed_bz2_stream.h"

#include <bzlib.h>

#include <array>

#include "engine/transfer/bz2_block_scanner.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/internal_check.h"
#include "engine/transfer/parallel_bz2_decoder.h"

namespace brightmoor::engine {
namespace {

constexpr std::uint32_t kCrcPolynomial = 0x04C11DB7;

constexpr std::array<std::uint32_t, 256> MakeCrcTable() {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit)
            crc = crc & 0x80000000u ? crc << 1 ^ kCrcPolynomial : crc << 1;
        table[i] = crc;
    }
    return table;
}
constexpr std::array<std::uint32_t, 256> kCrcTable = MakeCrcTable();

std::uint32_t CrcRegister(std::string_view bytes) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (const char byte : bytes)
        crc = crc << 8 ^ kCrcTable[(crc >> 24 ^ static_cast<unsigned char>(byte)) & 0xFF];
    return crc;
}

// The tiny block a resumed stream starts with: its CRC is `crc` and, with the 32 header bits before it,
// it ends `endBit` bits into a byte. Its length in bits depends on its bytes (the map of byte values in
// use, the code lengths), so contents of a few bytes are tried until one ends where it must; a handful
// of tries suffice.
struct TinyBlock {
    std::string content;
    std::string compressed;  // a whole level 1 stream holding it
    std::uint64_t endBit;    // where its end-of-stream magic starts
};

TinyBlock MakeTinyBlock(std::uint32_t crc, unsigned endBit) {
    for (unsigned attempt = 0; attempt < 4096; ++attempt) {
        std::string filler;
        for (unsigned i = 0; i < attempt % 16; ++i)
            filler.push_back(static_cast<char>('A' + (attempt / 16 + i * 7) % 58));
        TinyBlock block;
        block.content = filler + BytesCompletingCrc(filler, crc);
        // A block does not depend on the stream's level (only the largest block allowed does), so level
        // 1 keeps the compressor's tables small.
        block.compressed = Bz2Compress(block.content.data(), block.content.size(), 1, 0, 0);
        const std::uint64_t bits = block.compressed.size() * 8;
        for (std::uint64_t at = bits - kMagicAndCrcBits - 7; at <= bits - kMagicAndCrcBits; ++at) {
            if (ReadBits(block.compressed, at, 24) == (kEndOfStreamMagic >> 24) &&
                ReadBits(block.compressed, at + 24, 24) == (kEndOfStreamMagic & 0xFFFFFF) &&
                at % 8 == endBit) {
                block.endBit = at;
                return block;
            }
        }
    }
    BRIGHTMOOR_CHECK(!"a tiny block ends at every bit position of a byte");
    return {};
}

}  // namespace

std::uint32_t Bz2BlockCrc(std::string_view bytes) {
    return ~CrcRegister(bytes);
}

std::string BytesCompletingCrc(std::string_view prefix, std::uint32_t target) {
    // Four more bytes are XORed into the register and then shifted through it 32 times; each shift is
    // undone from its lowest bit (the polynomial is odd, a plain shift leaves the bit clear).
    std::uint32_t wanted = ~target;
    for (int bit = 0; bit < 32; ++bit)
        wanted = wanted & 1 ? (wanted ^ kCrcPolynomial) >> 1 | 0x80000000u : wanted >> 1;
    const std::uint32_t bytes = wanted ^ CrcRegister(prefix);
    return {static_cast<char>(bytes >> 24), static_cast<char>(bytes >> 16), static_cast<char>(bytes >> 8),
            static_cast<char>(bytes)};
}

void ResumedBz2Stream::Start(int level, std::uint32_t combinedCrc, unsigned firstBit) {
    const TinyBlock block = MakeTinyBlock(combinedCrc, firstBit);
    head_ = "BZh";
    head_.push_back(static_cast<char>('0' + level));
    const std::size_t endByte = static_cast<std::size_t>(block.endBit / 8);
    head_.append(block.compressed, 4, endByte - 4);
    // The tiny block's last bits and the real block's first bits share this byte; the real bits go in
    // with the first byte fed.
    if (firstBit > 0)
        head_.push_back(block.compressed[endByte]);
    firstBit_ = firstBit;
    headFed_ = false;
    outputToDrop_ = block.content.size();
    decoder_.Start();
}

void ResumedBz2Stream::End() {
    decoder_.End();
}

ResumedBz2Stream::Result ResumedBz2Stream::Feed(const char* data, std::size_t size, DecodedSink& sink) {
    if (size == 0 || !decoder_.Active())
        return Decode(data, size, sink);
    std::size_t offset = 0;
    if (!headFed_) {
        headFed_ = true;
        const unsigned char realBits = static_cast<unsigned char>(0xFF >> firstBit_);
        if (firstBit_ > 0) {
            head_.back() = static_cast<char>((head_.back() & ~realBits) | (data[0] & realBits));
            offset = 1;
        }
        Result head = Decode(head_.data(), head_.size(), sink);
        // The stream cannot end inside the tiny block; the real byte merged into the head is the only
        // byte of this call it took.
        head.consumed = offset;
        if (head.outcome != DecodeOutcome::Ok || head.sinkRefused || offset == size)
            return head;
    }
    Result rest = Decode(data + offset, size - offset, sink);
    rest.consumed += offset;
    return rest;
}

ResumedBz2Stream::Result ResumedBz2Stream::Decode(const char* data, std::size_t size, DecodedSink& sink) {
    char block[65536];
    std::size_t offset = 0;
    for (;;) {
        const DecodeStep step = decoder_.Decode(data + offset, size - offset, block, sizeof(block));
        offset += step.consumed;
        std::size_t dropped = std::min(outputToDrop_, step.produced);
        outputToDrop_ -= dropped;
        if (step.produced > dropped && !sink.Write(block + dropped, step.produced - dropped)) {
            decoder_.End();
            return {DecodeOutcome::Ok, BZ_OK, offset, true};
        }
        if (step.outcome != DecodeOutcome::Ok) {
            decoder_.End();
            return {step.outcome, step.code, offset};
        }
        // libbz2 takes every byte it is given before it waits; a full output block may have more behind.
        if (step.produced < sizeof(block) && (offset == size || step.consumed == 0))
            return {step.outcome, step.code, size};
    }
}

}  // namespace brightmoor::engine
