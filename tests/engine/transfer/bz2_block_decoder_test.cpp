#include "engine/transfer/bz2_block_decoder.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bz2_streams.h"
#include "engine/transfer/bz2_block_pool.h"
#include "support/streams.h"
#include "support/temp_folder.h"

// Our block decoder against libbz2, block by block. The pool runs it for every block, so the parallel
// decoder's tests (splits around every boundary, 1-byte chunks, streams back to back) hold it to libbz2's
// serial decoding as well; here each block's bytes and verdict are compared directly.

namespace brightmoor::engine {
namespace {

// Every segment the scanner cuts from `stream` (end magics taken for data, so the search goes on past
// them) up to the last boundary, and the stream's block size.
std::vector<BlockSegment> Segments(const std::string& stream, int& level) {
    Bz2BlockScanner scanner;
    scanner.Take(stream.data(), stream.size());
    std::vector<BlockSegment> segments;
    Bz2BlockScanner::Boundary boundary;
    while (scanner.Scan(boundary) == Bz2BlockScanner::Found::Boundary) {
        segments.push_back(scanner.CloseAt(boundary));
        if (scanner.OpenAwaitsEndVerdict())
            scanner.TreatOpenStartAsData();
    }
    level = scanner.Level();
    return segments;
}

struct BlockRun {
    DecodeOutcome outcome = DecodeOutcome::Ok;
    int code = BZ_OK;
    std::string bytes;
};

// libbz2 on the segment wrapped as a stream of its own, all of it at once: the block's bytes and verdict
// wherever the block ends where its segment does.
BlockRun WrappedWithLibbz2(const BlockSegment& segment, int level) {
    static Bz2Decoder decoder;
    const std::string wrapped = WrapBlock(segment, level);
    BlockRun run;
    decoder.Start();
    std::string piece(64 * 1024, '\0');
    for (std::size_t offset = 0;;) {
        const DecodeStep step =
            decoder.Decode(wrapped.data() + offset, wrapped.size() - offset, piece.data(), piece.size());
        offset += step.consumed;
        run.bytes.append(piece, 0, step.produced);
        run.outcome = step.outcome;
        run.code = step.code;
        if (step.outcome != DecodeOutcome::Ok || (step.consumed == 0 && step.produced == 0))
            break;
    }
    decoder.End();
    return run;
}

struct Tally {
    int decoded = 0;   // by ours
    int declined = 0;  // left to libbz2
};

// Ours alone must hand on nothing where it declines, and elsewhere libbz2's bytes with libbz2's
// verdict. Through DecodeBlock a declined block is libbz2's alone.
void ExpectLibbz2sVerdict(const BlockSegment& segment, int level, Tally& tally) {
    static Bz2BlockDecoder ours;
    static Bz2Decoder libbz2;
    std::string bytes;
    const Bz2BlockDecoder::End end = ours.Decode(segment, level, [&](std::string&& piece) {
        EXPECT_LE(piece.size(), 64u * 1024);
        bytes += piece;
        return true;
    });
    std::string combined;
    const BlockDecodeResult result = DecodeBlock(segment, level, ours, libbz2, [&](std::string&& piece) {
        combined += piece;
        return true;
    });
    if (end == Bz2BlockDecoder::End::Declined) {
        ++tally.declined;
        EXPECT_TRUE(bytes.empty());
        std::string alone;
        const BlockDecodeResult reference =
            DecodeBlockWithLibbz2(segment, level, libbz2, [&](std::string&& piece) {
                alone += piece;
                return true;
            });
        EXPECT_EQ(result.end, reference.end);
        EXPECT_EQ(result.code, reference.code);
        EXPECT_TRUE(combined == alone) << "bytes differ through DecodeBlock";
        return;
    }
    const BlockRun reference = WrappedWithLibbz2(segment, level);
    switch (end) {
        case Bz2BlockDecoder::End::Decoded:
            ++tally.decoded;
            EXPECT_EQ(reference.outcome, DecodeOutcome::StreamEnd);
            EXPECT_EQ(result.end, BlockDecodeResult::End::Decoded);
            break;
        case Bz2BlockDecoder::End::Failed:
            EXPECT_EQ(reference.outcome, DecodeOutcome::Error);
            EXPECT_EQ(reference.code, BZ_DATA_ERROR);
            EXPECT_EQ(result.end, BlockDecodeResult::End::Failed);
            EXPECT_EQ(result.code, BZ_DATA_ERROR);
            break;
        default:
            ADD_FAILURE() << "stopped without being asked to";
            break;
    }
    EXPECT_EQ(bytes.size(), reference.bytes.size());
    EXPECT_TRUE(bytes == reference.bytes) << "bytes differ";
    EXPECT_TRUE(combined == reference.bytes) << "bytes differ through DecodeBlock";
}

Tally ExpectLibbz2sVerdicts(const std::string& stream) {
    int level = 0;
    Tally tally;
    for (const BlockSegment& segment : Segments(stream, level))
        ExpectLibbz2sVerdict(segment, level, tally);
    return tally;
}

std::string RunsAndNoise(std::size_t size, unsigned seed) {
    // Runs of every length around bzip2's run-length limits (4 and 4 + 255) between noise bytes.
    std::mt19937 random(seed);
    std::string out;
    while (out.size() < size) {
        out.append(1 + random() % 300, static_cast<char>(random() % 4));
        out.push_back(static_cast<char>(random()));
    }
    out.resize(size);
    return out;
}

TEST(Bz2BlockDecoder, DecodesEveryBlockBzip2WritesAsLibbz2DoesAtEveryBlockSize) {
    struct Case {
        const char* name;
        std::string content;
        int firstLevel;
        int lastLevel;
    };
    const Case cases[] = {
        // Two full blocks and a short one at each size.
        {"game-like", testing::GameLikeBytes(2 * 900'000 + 12'345, 3), 1, 9},
        {"noise", testing::NoiseBytes(250'000, 5), 1, 2},
        {"runs", RunsAndNoise(700'000, 6), 1, 9},
        {"one byte", std::string(1, 'x'), 1, 9},
        {"four equal bytes", std::string(4, 'x'), 1, 1},
        {"five equal bytes", std::string(5, 'x'), 1, 1},
        // A block that grows 50 times and more on decoding.
        {"zeros, 50x", std::string(20'000'000, '\0'), 1, 1},
        {"few symbols", std::string(300'000, 'a') + std::string(300'000, 'b'), 9, 9},
    };
    for (const Case& c : cases) {
        for (int level = c.firstLevel; level <= c.lastLevel; ++level) {
            SCOPED_TRACE(std::string(c.name) + ", level " + std::to_string(level));
            const Tally tally = ExpectLibbz2sVerdicts(testing::CompressAtLevel(c.content, level));
            EXPECT_GT(tally.decoded, 0);
            EXPECT_EQ(tally.declined, 0);
        }
    }
}

TEST(Bz2BlockDecoder, SegmentsCutByFalseMagicsAreLeftToLibbz2) {
    const std::string stream =
        testing::ReadFile(std::filesystem::path(BRIGHTMOOR_TEST_DATA) / "false_magics.bz2");
    const Tally tally = ExpectLibbz2sVerdicts(stream);
    EXPECT_GT(tally.declined, 0);
}

TEST(Bz2BlockDecoder, ASegmentCutShortOrRunningLongIsLeftToLibbz2) {
    const std::string stream = testing::CompressAtLevel(testing::GameLikeBytes(300'000, 8), 1);
    int level = 0;
    const std::vector<BlockSegment> segments = Segments(stream, level);
    ASSERT_GE(segments.size(), 2u);
    for (std::uint64_t change : {1, 7, 8, 9, 1000}) {
        SCOPED_TRACE(change);
        Tally tally;
        BlockSegment shorter = segments[0];
        shorter.bitLength -= change;
        ExpectLibbz2sVerdict(shorter, level, tally);
        BlockSegment longer = segments[0];
        longer.bitLength += change;
        longer.bytes = stream.substr(longer.startByte, (longer.EndBit() + 7) / 8);
        ExpectLibbz2sVerdict(longer, level, tally);
        EXPECT_EQ(tally.declined, 2);
    }
}

TEST(Bz2BlockDecoder, DamagedBlocksGetLibbz2sVerdict) {
    const std::string clean =
        testing::CompressAtLevel(testing::GameLikeBytes(150'000, 11) + RunsAndNoise(50'000, 12), 1);
    // Bits counted from the first block's magic, which follows the 32 header bits.
    const std::uint64_t block = 32;
    struct Flip {
        const char* field;
        std::uint64_t bit;
    };
    std::vector<Flip> flips = {
        {"stored CRC", block + 48 + 5},
        {"randomised flag", block + 80},
        {"original pointer, high", block + 81},
        {"original pointer, low", block + 104},
        {"map of groups in use", block + 105},
        {"map of values in use", block + 121 + 3},
        {"coded data, middle", clean.size() * 4},
        {"coded data, before the end marker", clean.size() * 8 - 90},
    };
    std::mt19937 random(17);
    for (int i = 0; i < 60; ++i)
        flips.push_back({"random", block + 48 + random() % (clean.size() * 8 - block - 48)});
    for (const Flip& flip : flips) {
        SCOPED_TRACE(std::string(flip.field) + " at bit " + std::to_string(flip.bit));
        ExpectLibbz2sVerdicts(testing::FlipBit(clean, flip.bit));
    }
}

}  // namespace
}  // namespace brightmoor::engine
