#include "engine/transfer/bz2_block_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "bz2_streams.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

// Every boundary the scanner reports, as bit positions in the stream, with the bytes fed `chunk` at a
// time. Every end magic is taken for data, so the search goes on past it.
std::vector<std::uint64_t> Boundaries(const std::string& stream, std::size_t chunk) {
    Bz2BlockScanner scanner;
    std::vector<std::uint64_t> found;
    std::uint64_t openStart = 32;  // the first block follows the four header bytes
    for (std::size_t at = 0; at < stream.size(); at += chunk) {
        const std::string piece = stream.substr(at, chunk);
        scanner.Take(piece.data(), piece.size());
        Bz2BlockScanner::Boundary boundary;
        for (;;) {
            const Bz2BlockScanner::Found result = scanner.Scan(boundary);
            if (result != Bz2BlockScanner::Found::Boundary) {
                EXPECT_EQ(result, Bz2BlockScanner::Found::Nothing);
                break;
            }
            const BlockSegment segment = scanner.CloseAt(boundary);
            openStart += segment.bitLength;
            found.push_back(openStart);
            if (scanner.OpenAwaitsEndVerdict())
                scanner.TreatOpenStartAsData();
        }
    }
    return found;
}

TEST(Bz2BlockScanner, ReportsEveryMagicABitByBitSearchFinds) {
    const std::string streams[] = {
        testing::ReadFile(std::filesystem::path(BRIGHTMOOR_TEST_DATA) / "false_magics.bz2"),
        testing::CompressAtLevel(testing::NoiseBytes(350'000, 3), 1),
        testing::CompressAtLevel(testing::GameLikeBytes(2'000'000, 4), 9),
    };
    for (const std::string& stream : streams) {
        std::vector<std::uint64_t> expected = testing::MagicPositions(stream, kBlockMagic);
        const std::vector<std::uint64_t> ends = testing::MagicPositions(stream, kEndOfStreamMagic);
        expected.insert(expected.end(), ends.begin(), ends.end());
        std::sort(expected.begin(), expected.end());
        expected.erase(expected.begin());  // the first block's own magic starts the first segment
        for (std::size_t chunk : {stream.size(), std::size_t{1}, std::size_t{3}, std::size_t{1000}})
            EXPECT_EQ(Boundaries(stream, chunk), expected) << "chunks of " << chunk;
    }
}

TEST(Bz2BlockScanner, ASegmentWrapsIntoAStreamOfItsOwn) {
    // A segment at each bit alignment, realigned behind a header and closed with an end marker that
    // carries the block's CRC.
    const std::string stream = testing::CompressAtLevel(testing::NoiseBytes(450'000, 9), 1);
    Bz2BlockScanner scanner;
    scanner.Take(stream.data(), stream.size());
    Bz2BlockScanner::Boundary boundary;
    int blocks = 0;
    // The stream's own end stops the search.
    while (scanner.Scan(boundary) == Bz2BlockScanner::Found::Boundary) {
        const BlockSegment segment = scanner.CloseAt(boundary);
        const std::string wrapped = WrapBlock(segment, scanner.Level());
        EXPECT_EQ(testing::MagicPositions(wrapped, kBlockMagic), std::vector<std::uint64_t>{32});
        EXPECT_EQ(testing::MagicPositions(wrapped, kEndOfStreamMagic),
                  std::vector<std::uint64_t>{32 + segment.bitLength});
        EXPECT_EQ(ReadBits(wrapped, 32 + segment.bitLength + 48, 32), segment.StoredCrc());
        EXPECT_EQ(wrapped.size(), (32 + segment.bitLength + 80 + 7) / 8);
        ++blocks;
    }
    EXPECT_EQ(blocks, 5);
}

}  // namespace
}  // namespace brightmoor::engine
