#include "engine/transfer/parallel_bz2_decoder.h"

#include <bzlib.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bz2_streams.h"
#include "engine/transfer/md5_context.h"
#include "support/streams.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

using testing::DecodeInParallel;
using testing::DecodeSerially;
using testing::StreamRun;

// Two level 1 blocks whose content spells a magic in each block's map of used byte values (see
// BytesSpellingMagicInBlockMap): 99,981 bytes spelling the block magic, then 60,000 spelling the
// end-of-stream magic. The first block thus holds a false block magic, the second a false end magic.
std::string FalseMagicFixture() {
    return testing::ReadFile(std::filesystem::path(BRIGHTMOOR_TEST_DATA) / "false_magics.bz2");
}
constexpr const char* kFalseMagicFixtureMd5 = "c1012a36a74f5f11192dfb008b0fca9f";

std::string Md5Hex(const std::string& bytes) {
    return DigestToHex(testing::Md5Of(bytes));
}

// Decoding must match libbz2's serial decoding byte for byte; strings this size are compared without
// printing them.
void ExpectSameDecoding(const StreamRun& ours, const StreamRun& reference) {
    EXPECT_EQ(ours.outcome, reference.outcome);
    EXPECT_EQ(ours.code, reference.code);
    if (reference.outcome == DecodeOutcome::StreamEnd) {
        EXPECT_EQ(ours.consumed, reference.consumed);
    }
    EXPECT_EQ(ours.output.size(), reference.output.size());
    EXPECT_TRUE(ours.output == reference.output) << "output differs";
}

// Each case runs with one decoder thread and with more threads than this machine has cores, so that
// blocks finish out of order.
class ParallelBz2DecoderTest : public ::testing::TestWithParam<unsigned> {
  protected:
    ParallelBz2Decoder decoder{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Threads, ParallelBz2DecoderTest, ::testing::Values(1u, 3u),
                         [](const ::testing::TestParamInfo<unsigned>& info) {
                             return std::to_string(info.param) + "Threads";
                         });

TEST_P(ParallelBz2DecoderTest, EveryBlockSizeDecodesAsLibbz2DecodesIt) {
    for (int level = 1; level <= 9; ++level) {
        SCOPED_TRACE("level " + std::to_string(level));
        // Two full blocks and a short one.
        const std::string content = testing::GameLikeBytes(level * 200'000 + 54'321, level);
        const std::string compressed = testing::CompressAtLevel(content, level);
        const StreamRun reference = DecodeSerially(compressed, compressed.size());
        ASSERT_EQ(reference.outcome, DecodeOutcome::StreamEnd);
        ASSERT_TRUE(reference.output == content);
        for (std::size_t chunk : {compressed.size(), std::size_t{16384}, std::size_t{1000}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            ExpectSameDecoding(DecodeInParallel(decoder, compressed, chunk), reference);
            EXPECT_EQ(decoder.CompressedConsumed(), compressed.size());
        }
    }
}

TEST_P(ParallelBz2DecoderTest, MagicsThatOccurInsideBlocksAreReadAsData) {
    const std::string fixture = FalseMagicFixture();
    // The fixture holds what it claims: a block magic 121 bits after the first block's own, and an end
    // magic 121 bits after the second block's.
    EXPECT_EQ(testing::MagicPositions(fixture, kBlockMagic), (std::vector<std::uint64_t>{32, 153, 37499}));
    EXPECT_EQ(testing::MagicPositions(fixture, kEndOfStreamMagic),
              (std::vector<std::uint64_t>{37620, 60166}));

    // More blocks, with the false magics at other bit positions.
    std::string content;
    for (unsigned block = 0; block < 6; ++block) {
        content +=
            testing::BytesSpellingMagicInBlockMap(block % 2 ? kEndOfStreamMagic : kBlockMagic, 99'981, block);
    }
    const std::string generated = testing::CompressAtLevel(content, 1);
    ASSERT_EQ(testing::MagicPositions(generated, kBlockMagic).size() +
                  testing::MagicPositions(generated, kEndOfStreamMagic).size(),
              13u);  // six blocks, six false magics, one end

    for (const std::string* stream : {&fixture, &generated}) {
        const StreamRun reference = DecodeSerially(*stream, stream->size());
        ASSERT_EQ(reference.outcome, DecodeOutcome::StreamEnd);
        for (std::size_t chunk : {stream->size(), std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            ExpectSameDecoding(DecodeInParallel(decoder, *stream, chunk), reference);
        }
    }
    EXPECT_EQ(Md5Hex(DecodeSerially(fixture, fixture.size()).output), kFalseMagicFixtureMd5);
}

TEST_P(ParallelBz2DecoderTest, ASplitAtAnyByteAroundABoundaryChangesNothing) {
    // Two-block streams whose second block starts at each of the eight bit positions within a byte.
    struct Stream {
        std::string content, compressed;
        std::uint64_t boundaryBit = 0, endBit = 0;
    };
    std::vector<Stream> byShift(8);
    std::size_t found = 0;
    for (unsigned seed = 1; found < 8 && seed < 400; ++seed) {
        Stream stream;
        stream.content = testing::NoiseBytes(100'000 + seed * 37, seed);
        stream.compressed = testing::CompressAtLevel(stream.content, 1);
        const auto blocks = testing::MagicPositions(stream.compressed, kBlockMagic);
        const auto ends = testing::MagicPositions(stream.compressed, kEndOfStreamMagic);
        if (blocks.size() != 2 || ends.size() != 1 || !byShift[blocks[1] % 8].compressed.empty())
            continue;
        stream.boundaryBit = blocks[1];
        stream.endBit = ends[0];
        byShift[blocks[1] % 8] = std::move(stream);
        ++found;
    }
    ASSERT_EQ(found, 8u);

    for (const Stream& stream : byShift) {
        SCOPED_TRACE("second block at bit " + std::to_string(stream.boundaryBit));
        const std::string& input = stream.compressed;
        for (const std::uint64_t bit : {stream.boundaryBit, stream.endBit}) {
            for (std::size_t split = bit / 8 - 8; split <= bit / 8 + 8 && split < input.size(); ++split) {
                decoder.Start();
                testing::StringSink sink;
                const FeedResult first = decoder.Feed(input.data(), split, sink);
                ASSERT_EQ(first.outcome, DecodeOutcome::Ok) << "split at " << split;
                const FeedResult second = decoder.Feed(input.data() + split, input.size() - split, sink);
                ASSERT_EQ(second.outcome, DecodeOutcome::StreamEnd) << "split at " << split;
                EXPECT_EQ(first.consumed + second.consumed, input.size());
                EXPECT_TRUE(sink.bytes == stream.content) << "split at " << split;
            }
        }
    }
}

TEST_P(ParallelBz2DecoderTest, DamageIsReportedWithLibbz2sCode) {
    const std::string content = testing::NoiseBytes(250'000, 5);
    const std::string stream = testing::CompressAtLevel(content, 1);
    const auto blocks = testing::MagicPositions(stream, kBlockMagic);
    const auto ends = testing::MagicPositions(stream, kEndOfStreamMagic);
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(ends.size(), 1u);
    const std::uint64_t middle = blocks[1], last = blocks[2], end = ends[0];
    struct Case {
        const char* name;
        std::uint64_t bit;
        bool followedByAnotherStream;
    };
    const Case cases[] = {
        {"the first block's magic", 32 + 8, false},
        {"a byte inside the middle block", middle + 8000 * 8, false},
        {"the middle block's CRC", middle + 48 + 5, false},
        {"the middle block's magic", middle + 20, false},
        {"a byte inside the last block", last + 4000 * 8, false},
        {"the last block's CRC", last + 48 + 31, false},
        {"the last block's magic", last + 3, false},
        {"the combined CRC", end + 48 + 7, false},
        // Without the end magic nothing marks where the last block stops until more bytes come.
        {"the end magic", end + 10, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string input = testing::FlipBit(stream, c.bit);
        if (c.followedByAnotherStream)
            input += testing::Compress("next file");
        const StreamRun reference = DecodeSerially(input, input.size());
        ASSERT_EQ(reference.outcome, DecodeOutcome::Error);
        ASSERT_EQ(reference.code, BZ_DATA_ERROR);
        for (std::size_t chunk : {input.size(), std::size_t{4096}}) {
            const StreamRun ours = DecodeInParallel(decoder, input, chunk);
            EXPECT_EQ(ours.outcome, DecodeOutcome::Error) << "chunks of " << chunk;
            EXPECT_EQ(ours.code, BZ_DATA_ERROR) << "chunks of " << chunk;
            EXPECT_FALSE(decoder.Active());
        }
    }
}

// The first bit, counting back from the end marker, whose flip makes libbz2 read on past the intact
// end marker without finding fault: the damaged block's last codes then take in the marker's bits.
std::uint64_t FlipThatLibbz2ReadsPast(const std::string& stream, std::uint64_t endBit) {
    for (std::uint64_t bit = endBit - 1; bit > endBit - 4000; --bit) {
        if (DecodeSerially(testing::FlipBit(stream, bit), stream.size()).outcome == DecodeOutcome::Ok)
            return bit;
    }
    return 0;
}

// Where blocks decoded apart cannot tell what the stream is (a block that fails, an end marker behind
// one, bytes after the last boundary when the input ends), libbz2's verdict, bytes and stream end are
// the pool's too.
TEST_P(ParallelBz2DecoderTest, WhereBlocksAloneCannotTellTheVerdictIsLibbz2s) {
    const testing::CraftedStream crafted = testing::StreamWithFalseEndMarkerAndRunningCrc(7);
    ASSERT_FALSE(crafted.compressed.empty());

    const std::string stream = testing::CompressAtLevel(testing::NoiseBytes(250'000, 5), 1);
    const auto blocks = testing::MagicPositions(stream, kBlockMagic);
    const auto ends = testing::MagicPositions(stream, kEndOfStreamMagic);
    ASSERT_EQ(blocks.size(), 3u);
    ASSERT_EQ(ends.size(), 1u);
    const std::uint64_t middle = blocks[1], last = blocks[2], end = ends[0];
    const std::uint64_t readPast = FlipThatLibbz2ReadsPast(stream, end);
    ASSERT_GT(readPast, last);

    struct Case {
        const char* name;
        std::string input;
        DecodeOutcome libbz2;
    };
    const Case cases[] = {
        // Its bits alone look like the stream's end; libbz2 is inside the block there.
        {"a valid block spelling an end marker and the running CRC",
         crafted.compressed + testing::Compress("next"), DecodeOutcome::StreamEnd},
        // libbz2 finds fault where the pool, waiting for the next boundary, would wait.
        {"a damaged end marker, nothing after it", testing::FlipBit(stream, end + 20), DecodeOutcome::Error},
        {"input cut after a damaged block",
         testing::FlipBit(stream, middle + 8000 * 8).substr(0, last / 8 + 100), DecodeOutcome::Error},
        {"a block whose stored CRC and data are both damaged",
         testing::FlipBit(testing::FlipBit(stream, last + 48 + 3), last + 3000 * 8), DecodeOutcome::Error},
        // libbz2 reads on after damage that the pool used to report at once.
        {"damage in the last block, the end marker intact", testing::FlipBit(stream, readPast),
         DecodeOutcome::Ok},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const StreamRun reference = DecodeSerially(c.input, c.input.size());
        ASSERT_EQ(reference.outcome, c.libbz2);
        for (std::size_t chunk : {c.input.size(), std::size_t{4096}, std::size_t{1}}) {
            SCOPED_TRACE("chunks of " + std::to_string(chunk));
            ExpectSameDecoding(DecodeInParallel(decoder, c.input, chunk), reference);
        }
    }
    EXPECT_TRUE(DecodeSerially(crafted.compressed, crafted.compressed.size()).output == crafted.content);
}

// A reply of several streams: after each StreamEnd the caller starts the next stream on the rest of the
// chunk, as the write callback does.
struct ReplyRun {
    std::vector<std::string> outputs;
    std::vector<std::size_t> streamEnds;  // offsets in the reply
    std::size_t notBzip2At = 0;
    bool failed = false;
};

ReplyRun DecodeReply(ParallelBz2Decoder& decoder, const std::string& reply, std::size_t chunk) {
    ReplyRun run;
    testing::StringSink sink;
    decoder.Start();
    for (std::size_t at = 0; at < reply.size(); at += chunk) {
        const std::size_t size = std::min(chunk, reply.size() - at);
        for (std::size_t offset = 0; offset < size;) {
            const FeedResult result = decoder.Feed(reply.data() + at + offset, size - offset, sink);
            if (result.outcome == DecodeOutcome::Ok)
                break;
            if (result.outcome == DecodeOutcome::NotBzip2) {
                run.notBzip2At = at + offset + result.consumed;
                return run;
            }
            if (result.outcome != DecodeOutcome::StreamEnd) {
                run.failed = true;
                return run;
            }
            offset += result.consumed;
            run.streamEnds.push_back(at + offset);
            run.outputs.push_back(std::move(sink.bytes));
            sink.bytes.clear();
            decoder.Start();
        }
    }
    return run;
}

TEST_P(ParallelBz2DecoderTest, StreamsOfMixedSizesBackToBackEndExactlyWhereTheyEnd) {
    const std::vector<std::string> contents = {
        "",
        "one",
        testing::GameLikeBytes(250'000, 11),
        testing::GameLikeBytes(1'200'000, 12),
        std::string(70'000, 'x'),
        testing::NoiseBytes(130'000, 13),
    };
    std::string reply;
    std::vector<std::size_t> ends;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        reply += testing::CompressAtLevel(contents[i], i % 2 ? 9 : 1);
        ends.push_back(reply.size());
    }
    const std::string text = "Missing data\\b.txt.bz2";
    reply += text;

    for (std::size_t chunk : {reply.size(), std::size_t{5}, std::size_t{4096}, std::size_t{65536}}) {
        SCOPED_TRACE("chunks of " + std::to_string(chunk));
        const ReplyRun run = DecodeReply(decoder, reply, chunk);
        EXPECT_FALSE(run.failed);
        EXPECT_EQ(run.streamEnds, ends);
        ASSERT_EQ(run.outputs.size(), contents.size());
        for (std::size_t i = 0; i < contents.size(); ++i)
            EXPECT_TRUE(run.outputs[i] == contents[i]) << "stream " << i;
        EXPECT_EQ(run.notBzip2At, reply.size() - text.size());
    }
}

TEST_P(ParallelBz2DecoderTest, OneByteChunks) {
    const std::string first = testing::NoiseBytes(210'000, 21);
    const std::string fixture = FalseMagicFixture();
    const std::string reply = testing::CompressAtLevel(first, 1) + fixture + testing::Compress("last");
    const ReplyRun run = DecodeReply(decoder, reply, 1);
    EXPECT_FALSE(run.failed);
    ASSERT_EQ(run.outputs.size(), 3u);
    EXPECT_TRUE(run.outputs[0] == first);
    EXPECT_EQ(Md5Hex(run.outputs[1]), kFalseMagicFixtureMd5);
    EXPECT_EQ(run.outputs[2], "last");
    EXPECT_EQ(run.streamEnds.back(), reply.size());
}

TEST_P(ParallelBz2DecoderTest, BlocksThatExpandManyTimesOverComeOutWhole) {
    // Runs of one value shrink 50-fold: each level 1 block decodes to about 5 MB, far more than a block
    // may hold before its thread waits for the writer.
    std::string content;
    for (char value : {'a', 'b', 'c', 'd'})
        content += std::string(5'500'000, value);
    const std::string compressed = testing::CompressAtLevel(content, 1);
    const StreamRun ours = DecodeInParallel(decoder, compressed, 4096);
    EXPECT_EQ(ours.outcome, DecodeOutcome::StreamEnd);
    EXPECT_TRUE(ours.output == content);
}

TEST_P(ParallelBz2DecoderTest, MisuseAndARefusingSinkEndTheStream) {
    testing::StringSink sink;
    const std::string stream = testing::CompressAtLevel(testing::NoiseBytes(300'000, 31), 1);
    // Not started, and after the stream's end: what libbz2 reports for an ended decoder.
    EXPECT_EQ(decoder.Feed(stream.data(), stream.size(), sink).code, BZ_PARAM_ERROR);
    decoder.Start();
    ASSERT_EQ(decoder.Feed(stream.data(), stream.size(), sink).outcome, DecodeOutcome::StreamEnd);
    const FeedResult after = decoder.Feed("x", 1, sink);
    EXPECT_EQ(after.outcome, DecodeOutcome::Error);
    EXPECT_EQ(after.code, BZ_PARAM_ERROR);

    class RefusingSink final : public DecodedSink {
      public:
        bool Write(const char*, std::size_t) override {
            ++writes;
            return false;
        }
        int writes = 0;
    } refusing;
    decoder.Start();
    const FeedResult refused = decoder.Feed(stream.data(), stream.size(), refusing);
    EXPECT_TRUE(refused.sinkRefused);
    EXPECT_EQ(refusing.writes, 1);
    EXPECT_FALSE(decoder.Active());

    // Dropping a stream with blocks still decoding leaves the decoder ready for the next.
    decoder.Start();
    ASSERT_EQ(decoder.Feed(stream.data(), stream.size() / 2, sink).outcome, DecodeOutcome::Ok);
    sink.bytes.clear();
    EXPECT_EQ(DecodeInParallel(decoder, stream, stream.size()).outcome, DecodeOutcome::StreamEnd);
}

TEST(ParallelBz2Decoder, WhatIsNotAStreamIsRefusedAsLibbz2RefusesIt) {
    const std::string valid = testing::Compress("content");
    struct Case {
        const char* name;
        std::string input;
    };
    const Case cases[] = {
        {"a text reply", "Missing data\\b.txt.bz2"},
        {"a signature cut short by other bytes", "BZx"},
        {"level 0", "BZh0" + valid.substr(4)},
        {"a header and no magic", "BZh9garbage!"},
        {"an end magic cut short by other bytes", std::string("BZh9\x17\x72\x45\x00\x00\x00", 10)},
        {"an empty stream", testing::Compress("")},
        {"only the header", "BZh9"},
    };
    ParallelBz2Decoder decoder(2);
    for (const Case& c : cases) {
        for (std::size_t chunk : {c.input.size(), std::size_t{1}}) {
            SCOPED_TRACE(std::string(c.name) + ", chunks of " + std::to_string(chunk));
            const StreamRun reference = DecodeSerially(c.input, chunk);
            const StreamRun ours = DecodeInParallel(decoder, c.input, chunk);
            EXPECT_EQ(ours.outcome, reference.outcome);
            EXPECT_EQ(ours.code, reference.code);
            if (chunk == c.input.size() && ours.outcome == DecodeOutcome::NotBzip2) {
                EXPECT_EQ(ours.consumed, 0u);
            }
        }
    }
}

}  // namespace
}  // namespace brightmoor::engine
