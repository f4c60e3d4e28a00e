#include "engine/transfer/resumed_bz2_stream.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "bz2_streams.h"
#include "engine/transfer/bz2_block_scanner.h"

namespace brightmoor::engine {
namespace {

// The stream's bits from `bit` on, moved to start `shift` bits into the first byte; the bits before
// them are ones, which the resumed stream must not read.
std::string BitsFrom(const std::string& stream, std::uint64_t bit, unsigned shift) {
    const std::uint64_t count = stream.size() * 8 - bit;
    std::string out((shift + count + 7) / 8, '\0');
    for (unsigned i = 0; i < shift; ++i)
        out[0] = static_cast<char>(out[0] | 0x80 >> i);
    for (std::uint64_t i = 0; i < count; ++i) {
        if (testing::BitsAt(stream, bit + i, 1) != 0)
            out[(shift + i) / 8] = static_cast<char>(out[(shift + i) / 8] | 0x80 >> ((shift + i) % 8));
    }
    return out;
}

// libbz2 taken up at either block of a two-block stream, the block starting at each bit position of a
// byte: the rest of the content comes out, the stream ends at its last byte, and the combined CRC is
// checked against what the blocks before it made.
TEST(ResumedBz2Stream, TakenUpAtABlockAtAnyBitPositionLibbz2DecodesTheRest) {
    // Repetitive content: two full level 1 blocks in a few kilobytes.
    const std::string content = testing::BytesSpellingMagicInBlockMap(0x5A5A'A5A5'3C3C, 99'981, 1) +
                                testing::BytesSpellingMagicInBlockMap(0x5A5A'A5A5'3C3C, 30'000, 2);
    const std::string stream = testing::CompressAtLevel(content, 1);
    const auto blocks = testing::MagicPositions(stream, kBlockMagic);
    ASSERT_EQ(blocks.size(), 2u);
    const std::uint32_t firstCrc = testing::BitsAt(stream, blocks[0] + kMagicBits, 32);

    struct Case {
        const char* name;
        std::uint64_t blockBit;
        std::uint32_t combinedBefore;
        std::size_t contentFrom;
    };
    const Case cases[] = {
        {"the first block", blocks[0], 0, 0},
        {"the second block", blocks[1], CombineBlockCrc(0, firstCrc), 99'981},
    };
    ResumedBz2Stream resumed;
    for (const Case& c : cases) {
        for (unsigned shift = 0; shift < 8; ++shift) {
            SCOPED_TRACE(std::string(c.name) + " at bit " + std::to_string(shift));
            const std::string input = BitsFrom(stream, c.blockBit, shift);
            for (std::size_t chunk : {input.size(), std::size_t{1}}) {
                resumed.Start(1, c.combinedBefore, shift);
                testing::StringSink sink;
                ResumedBz2Stream::Result result{DecodeOutcome::Ok, BZ_OK, 0};
                std::size_t consumed = 0;
                for (std::size_t at = 0; at < input.size() && result.outcome == DecodeOutcome::Ok;
                     at += chunk) {
                    result = resumed.Feed(input.data() + at, std::min(chunk, input.size() - at), sink);
                    consumed += result.consumed;
                }
                EXPECT_EQ(result.outcome, DecodeOutcome::StreamEnd) << "chunks of " << chunk;
                EXPECT_EQ(consumed, input.size()) << "chunks of " << chunk;
                EXPECT_TRUE(sink.bytes == content.substr(c.contentFrom)) << "chunks of " << chunk;
            }

            // A combined CRC that is not the blocks' fails where libbz2 checks it, at the end.
            resumed.Start(1, c.combinedBefore ^ 0x100, shift);
            testing::StringSink sink;
            const ResumedBz2Stream::Result wrong = resumed.Feed(input.data(), input.size(), sink);
            EXPECT_EQ(wrong.code, BZ_DATA_ERROR);
            EXPECT_TRUE(sink.bytes == content.substr(c.contentFrom));
        }
    }
}

TEST(ResumedBz2Stream, FourBytesCompleteAnyCrc) {
    for (const std::uint32_t target : {0u, 1u, 0xFFFFFFFFu, 0x80000000u, 0xDEADBEEFu}) {
        for (const std::string prefix : {"", "x", "four bytes and more"}) {
            const std::string bytes = prefix + BytesCompletingCrc(prefix, target);
            EXPECT_EQ(Bz2BlockCrc(bytes), target) << prefix;
        }
    }
    // The value bzip2 gives "123456789" in its CRC's definition.
    EXPECT_EQ(Bz2BlockCrc("123456789"), 0xFC891918u);
}

}  // namespace
}  // namespace brightmoor::engine
