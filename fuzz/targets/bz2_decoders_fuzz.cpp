// A decoder under test against libbz2 on the same reply: streams back to back, possibly damaged, then
// perhaps text. Each reply is decoded as the transfer sequence decodes one (a new stream where the last
// one ended, until something is not a stream or fails) by libbz2 alone, and by the decoder under test
// with one and with three threads. Any difference aborts: the bytes of a stream, where it ends, where
// text begins, or the final verdict (outcome and code) once the input has run out.
//
// Our own block decoder is also held to libbz2 block by block: every segment the block scanner cuts from
// the reply's first stream is decoded by ours and, wrapped as a stream of its own, by libbz2. Where ours
// does not decline, bytes and verdict must be libbz2's; where it declines, it must have handed on nothing.
//
// Input: two bytes that seed the chunk sizes (from 1 byte up to the whole reply), then the reply.

#include <bzlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "engine/transfer/bz2_block_decoder.h"
#include "engine/transfer/bz2_block_scanner.h"
#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/parallel_bz2_decoder.h"

namespace engine = brightmoor::engine;

namespace {

struct ReplyRun {
    std::vector<std::string> outputs;   // the output of every stream begun, the last perhaps unfinished
    std::vector<std::size_t> ends;      // reply offsets where streams ended
    std::size_t notBzip2At = SIZE_MAX;  // reply offset of a stream start that was not one
    engine::DecodeOutcome outcome = engine::DecodeOutcome::Ok;
    int code = BZ_OK;
};

// Chunk sizes as a transfer might deliver them: drawn from the seed, between 1 byte and `largest`.
class Chunks {
  public:
    explicit Chunks(std::uint16_t seed)
        : state_(seed * 2654435761u + 1),
          largest_(seed % 4 == 0 ? SIZE_MAX : std::size_t{1} << (seed >> 2) % 17) {}
    std::size_t Next() {
        if (largest_ == SIZE_MAX)
            return SIZE_MAX;
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return 1 + state_ % largest_;
    }

  private:
    std::uint32_t state_;
    const std::size_t largest_;
};

ReplyRun DecodeWithLibbz2(std::string_view reply, std::uint16_t seed) {
    static engine::Bz2Decoder decoder;
    ReplyRun run;
    run.outputs.emplace_back();
    decoder.Start();
    std::size_t streamStart = 0;
    std::string block(65536, '\0');
    Chunks chunks(seed);
    for (std::size_t at = 0; at < reply.size();) {
        const std::string_view chunk = reply.substr(at, chunks.Next());
        for (std::size_t offset = 0; offset < chunk.size();) {
            const engine::DecodeStep step =
                decoder.Decode(chunk.data() + offset, chunk.size() - offset, block.data(), block.size());
            run.outputs.back().append(block, 0, step.produced);
            offset += step.consumed;
            run.outcome = step.outcome;
            run.code = step.code;
            if (step.outcome == engine::DecodeOutcome::NotBzip2) {
                run.notBzip2At = streamStart;
                return run;
            }
            if (step.outcome == engine::DecodeOutcome::Error)
                return run;
            if (step.outcome == engine::DecodeOutcome::StreamEnd) {
                streamStart = at + offset;
                run.ends.push_back(streamStart);
                run.outputs.emplace_back();
                decoder.Start();
                // The next stream has begun, with no bytes yet.
                run.outcome = engine::DecodeOutcome::Ok;
                run.code = BZ_OK;
            }
        }
        at += chunk.size();
    }
    return run;
}

class StringSink final : public engine::DecodedSink {
  public:
    bool Write(const char* data, std::size_t size) override {
        bytes->append(data, size);
        return true;
    }
    std::string* bytes = nullptr;
};

ReplyRun DecodeUnderTest(engine::ParallelBz2Decoder& decoder, std::string_view reply, std::uint16_t seed) {
    ReplyRun run;
    run.outputs.emplace_back();
    StringSink sink;
    sink.bytes = &run.outputs.back();
    decoder.Start();
    std::size_t streamStart = 0;
    Chunks chunks(seed);
    for (std::size_t at = 0; at < reply.size();) {
        const std::string_view chunk = reply.substr(at, chunks.Next());
        for (std::size_t offset = 0; offset < chunk.size();) {
            const engine::FeedResult result =
                decoder.Feed(chunk.data() + offset, chunk.size() - offset, sink);
            run.outcome = result.outcome;
            run.code = result.code;
            if (result.sinkRefused)
                std::abort();
            if (result.outcome == engine::DecodeOutcome::NotBzip2) {
                run.notBzip2At = streamStart;
                return run;
            }
            if (result.outcome == engine::DecodeOutcome::Error)
                return run;
            if (result.outcome == engine::DecodeOutcome::Ok) {
                // All of a chunk is taken while the stream goes on.
                if (result.consumed != chunk.size() - offset)
                    std::abort();
                break;
            }
            offset += result.consumed;
            streamStart = at + offset;
            run.ends.push_back(streamStart);
            run.outputs.emplace_back();
            sink.bytes = &run.outputs.back();
            decoder.Start();
        }
        at += chunk.size();
    }
    const engine::FeedResult last = decoder.InputEnded(sink);
    run.outcome = last.outcome;
    run.code = last.code;
    if (last.sinkRefused)
        std::abort();
    return run;
}

void ExpectSame(const ReplyRun& ours, const ReplyRun& reference) {
    if (ours.outputs != reference.outputs || ours.ends != reference.ends ||
        ours.notBzip2At != reference.notBzip2At || ours.outcome != reference.outcome ||
        ours.code != reference.code)
        std::abort();
}

void CompareBlockDecoders(std::string_view reply) {
    static engine::Bz2BlockDecoder ours;
    static engine::Bz2Decoder libbz2;
    engine::Bz2BlockScanner scanner;
    scanner.Take(reply.data(), reply.size());
    engine::Bz2BlockScanner::Boundary boundary;
    std::string piece(65536, '\0');
    while (scanner.Scan(boundary) == engine::Bz2BlockScanner::Found::Boundary) {
        const engine::BlockSegment segment = scanner.CloseAt(boundary);
        if (scanner.OpenAwaitsEndVerdict())
            scanner.TreatOpenStartAsData();
        std::string bytes;
        const engine::Bz2BlockDecoder::End end =
            ours.Decode(segment, scanner.Level(), [&](std::string&& out) {
                bytes += out;
                return true;
            });
        if (end == engine::Bz2BlockDecoder::End::Declined) {
            if (!bytes.empty())
                std::abort();
            continue;
        }
        const std::string wrapped = engine::WrapBlock(segment, scanner.Level());
        std::string reference;
        engine::DecodeStep step{};
        libbz2.Start();
        for (std::size_t offset = 0;;) {
            step =
                libbz2.Decode(wrapped.data() + offset, wrapped.size() - offset, piece.data(), piece.size());
            offset += step.consumed;
            reference.append(piece, 0, step.produced);
            if (step.outcome != engine::DecodeOutcome::Ok || (step.consumed == 0 && step.produced == 0))
                break;
        }
        libbz2.End();
        const bool same = end == engine::Bz2BlockDecoder::End::Decoded
                              ? step.outcome == engine::DecodeOutcome::StreamEnd
                              : step.outcome == engine::DecodeOutcome::Error && step.code == BZ_DATA_ERROR;
        if (!same || bytes != reference)
            std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const auto seed = static_cast<std::uint16_t>(data[0] | data[1] << 8);
    const std::string_view reply(reinterpret_cast<const char*>(data) + 2, size - 2);
    // Decoders live for the whole run, as the transfer sequence's does: every input starts them afresh.
    static engine::ParallelBz2Decoder oneThread(1);
    static engine::ParallelBz2Decoder threeThreads(3);

    const ReplyRun reference = DecodeWithLibbz2(reply, seed);
    ExpectSame(DecodeUnderTest(oneThread, reply, seed), reference);
    ExpectSame(DecodeUnderTest(threeThreads, reply, seed), reference);
    CompareBlockDecoders(reply);
    return 0;
}
