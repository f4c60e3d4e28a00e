// Large files are compressed in chunks on several threads and joined into ONE bzip2 stream. libbz2
// must read the result as exactly one stream with the original bytes, whatever the data does to the
// chunk boundaries.

#include <gtest/gtest.h>

#include <random>
#include <string>

#include "block_chunker.h"
#include "bzip2_support.h"
#include "engine/transfer/bz2_compress.h"
#include "engine/transfer/md5_context.h"
#include "parallel_compressor.h"
#include "single_stream_joiner.h"

namespace brightmoor::publisher {
namespace {

using testing::DecodeFirstStream;

std::string RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 generator(seed);
    std::string bytes(size, '\0');
    for (auto& byte : bytes)
        byte = static_cast<char>(generator());
    return bytes;
}

// Runs of a given length repeated: each run of 4 to 255 takes 5 bytes in a block, the worst case for how
// much input fits, and the runs keep crossing chunk boundaries.
std::string Runs(std::size_t size, std::size_t runLength) {
    std::string bytes;
    bytes.reserve(size);
    for (char value = 'a'; bytes.size() < size; value = value == 'z' ? 'a' : value + 1)
        bytes.append(std::min(runLength, size - bytes.size()), value);
    return bytes;
}

std::string Text(std::size_t size) {
    std::string text;
    for (int line = 0; text.size() < size; ++line)
        text += "line " + std::to_string(line) + ": the quick brown fox jumps over the lazy dog\n";
    text.resize(size);
    return text;
}

// The data is made inside the test, not when the cases are listed: every test process would otherwise
// build all of it at start.
struct StreamCase {
    const char* name;
    std::string (*make)();
};
void PrintTo(const StreamCase& testCase, std::ostream* out) {
    *out << testCase.name;
}

class SingleStreamTest : public ::testing::TestWithParam<StreamCase> {};

TEST_P(SingleStreamTest, JoinedChunksDecodeAsOneStreamOfTheInput) {
    const std::string data = GetParam().make();
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
    ASSERT_LT(SingleBlockChunkEnd(bytes, 0, data.size(), kBlockSize100k), data.size())
        << "the case must need more than one chunk";

    ThreadPool pool(3);
    engine::Md5Context digest;
    digest.Init();
    std::string compressed;
    std::size_t progressed = 0;
    CompressToSingleStream(
        {bytes, data.size()}, pool, digest,
        {[&](std::string_view part) { compressed += part; }, [&](std::size_t done) { progressed += done; }});

    const auto decoded = DecodeFirstStream(compressed);
    EXPECT_TRUE(decoded.complete);
    EXPECT_EQ(decoded.trailing, 0u);
    EXPECT_TRUE(decoded.output == data);
    EXPECT_EQ(progressed, data.size());
    engine::Md5Context expected;
    expected.Init();
    expected.Update(data.data(), data.size());
    EXPECT_EQ(digest.Final(), expected.Final());
}

INSTANTIATE_TEST_SUITE_P(Data, SingleStreamTest,
                         ::testing::Values(StreamCase{"random", [] { return RandomBytes(3'000'000, 1); }},
                                           StreamCase{"text", [] { return Text(5'000'000); }},
                                           StreamCase{"runs_of_4", [] { return Runs(3'000'000, 4); }},
                                           StreamCase{"runs_of_255", [] { return Runs(60'000'000, 255); }},
                                           StreamCase{"runs_of_256", [] { return Runs(60'000'000, 256); }},
                                           StreamCase{"one_byte_repeated",
                                                      [] { return std::string(100'000'000, 'x'); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// The chunker's promise, checked against libbz2 itself: each chunk it cuts is one block, and it does not
// cut chunks much smaller than a block can take.
TEST(BlockChunkerTest, EveryChunkIsOneFullBlock) {
    for (const std::string& data :
         {RandomBytes(2'000'000, 2), Runs(4'000'000, 4), Runs(90'000'000, 255), Text(3'000'000)}) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(data.data());
        const std::size_t end = SingleBlockChunkEnd(bytes, 0, data.size(), 9);
        const std::string stream = engine::Bz2Compress(data.data(), end, 9, 0, 0);
        EXPECT_NO_THROW(LocateSingleBlock(stream));
        // One more byte than the chunk must spill into a second block.
        const std::string longer = engine::Bz2Compress(data.data(), end + 1, 9, 0, 0);
        EXPECT_THROW(LocateSingleBlock(longer), std::runtime_error);
    }
}

TEST(SingleStreamJoinerTest, RefusesStreamsItCannotJoin) {
    const std::string twoBlocks = engine::Bz2Compress(RandomBytes(1'000'000, 3).data(), 1'000'000, 9, 0, 0);
    const std::string smallBlock = engine::Bz2Compress("abc", 3, 1, 0, 0);
    SingleStreamJoiner joiner('1');
    EXPECT_THROW(LocateSingleBlock(twoBlocks), std::runtime_error);
    EXPECT_THROW(LocateSingleBlock("BZh9 not a block at all......"), std::runtime_error);
    SingleStreamJoiner level9('9');
    EXPECT_NO_THROW(level9.AppendBlockOf(smallBlock));
    EXPECT_THROW(joiner.AppendBlockOf(engine::Bz2Compress("abc", 3, 9, 0, 0)), std::runtime_error);
}

}  // namespace
}  // namespace brightmoor::publisher
