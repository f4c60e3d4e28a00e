#pragma once
// libbz2 on the calling thread, in the parallel decoder's shape: Feed pushes what it decodes into a
// DecodedSink and reports the same FeedResult, so the transfer sequence has one decode loop for both.
// A small stream is decoded this way when holding it whole for the pool did not work out.

#include <cstddef>
#include <cstdint>

#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/parallel_bz2_decoder.h"

namespace brightmoor::engine {

// Only one output block is held at a time.
inline constexpr std::size_t kDecodeBlockSize = 65536;

class InlineBz2Decoder {
  public:
    void Start() { decoder_.Start(); }
    void End() { decoder_.End(); }
    bool Active() const { return decoder_.Active(); }
    std::uint64_t CompressedConsumed() const { return decoder_.CompressedConsumed(); }

    // One libbz2 step over `data`: at most one output block, so `consumed` may fall short of `size` with
    // Ok; the caller feeds the rest. The block reaches `sink` at Ok and StreamEnd, never with a failure.
    FeedResult Feed(const char* data, std::size_t size, DecodedSink& sink) {
        const DecodeStep step = decoder_.Decode(data, size, block_, sizeof(block_));
        FeedResult result{step.outcome, step.code, step.consumed};
        if ((step.outcome == DecodeOutcome::Ok || step.outcome == DecodeOutcome::StreamEnd) &&
            !sink.Write(block_, step.produced))
            result.sinkRefused = true;
        return result;
    }
    // libbz2 holds nothing back: a reply that ends inside the stream leaves it waiting for more.
    FeedResult InputEnded(DecodedSink&) { return {DecodeOutcome::Ok, BZ_OK, 0}; }

  private:
    Bz2Decoder decoder_;
    char block_[kDecodeBlockSize];
};

}  // namespace brightmoor::engine
