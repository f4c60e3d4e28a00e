#pragma once
// Threads that decode the blocks of a bzip2 stream apart, each block wrapped as a stream of its own.
// Output waits in the block's job until the network thread takes it in stream order; a thread whose
// block is ahead of the writer pauses once the block holds `heldOutputPerBlock` bytes, so a block that
// expands a lot (a run of zeros grows by up to 45 MB) cannot fill the memory.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/transfer/bz2_block_decoder.h"
#include "engine/transfer/bz2_block_scanner.h"
#include "engine/transfer/bz2_decoder.h"

namespace brightmoor::engine {

struct BlockJob {
    BlockJob(BlockSegment segment, int level) : segment(std::move(segment)), level(level) {}
    // A whole small stream of a batch reply, decoded apart from its neighbours; it counts as decoded
    // only when it ends exactly at its last byte with at most `outputLimit` bytes of output.
    BlockJob(std::string stream, std::uint64_t outputLimit)
        : segment{std::move(stream)}, level(0), wholeStream(true), outputLimit(outputLimit) {}

    // Not changed once submitted; the network thread may read it while a pool thread decodes.
    const BlockSegment segment;
    const int level;
    const bool wholeStream = false;
    const std::uint64_t outputLimit = 0;

    // Guarded by the pool's lock.
    enum class State { Queued, Running, Done } state = State::Queued;
    std::deque<std::string> output;
    std::size_t heldBytes = 0;
    bool decoded = false;  // the block decoded and its CRC matched
    int code = 0;          // libbz2's last result for the block
    bool cancelled = false;
};

struct BlockDecodeResult {
    enum class End { Decoded, Failed, Stopped } end;
    int code;
};

// libbz2 decoding one segment as a stand-alone stream, handing each piece of output to `emit` in order;
// `emit` returning false stops the decoding. A segment whose bits run out inside its block fails with
// BZ_UNEXPECTED_EOF. This is the reference for every block's bytes and verdict.
BlockDecodeResult DecodeBlockWithLibbz2(const BlockSegment& segment, int level, Bz2Decoder& decoder,
                                        const std::function<bool(std::string&&)>& emit);

// The same bytes and verdict, by our own block decoder where it is certain of the block and by libbz2
// where it declines.
BlockDecodeResult DecodeBlock(const BlockSegment& segment, int level, Bz2BlockDecoder& ours,
                              Bz2Decoder& libbz2, const std::function<bool(std::string&&)>& emit);

// Decodes `stream`, which must be one whole bzip2 stream and nothing else, block by block as DecodeBlock
// does: Decoded only when every block decoded, the end marker's combined CRC matched and the stream ends
// at its last byte with no more than `outputLimit` bytes of output. Anything else (damage, a false magic,
// a short or long stream, text) is Failed, and whoever submitted it decodes it another way.
BlockDecodeResult DecodeWholeStream(const std::string& stream, std::uint64_t outputLimit,
                                    Bz2BlockDecoder& ours, Bz2Decoder& libbz2,
                                    const std::function<bool(std::string&&)>& emit);

class Bz2BlockPool {
  public:
    Bz2BlockPool(unsigned threads, std::size_t heldOutputPerBlock);
    // Asks the threads to stop and waits for them; blocks being decoded are dropped.
    ~Bz2BlockPool();
    Bz2BlockPool(const Bz2BlockPool&) = delete;
    Bz2BlockPool& operator=(const Bz2BlockPool&) = delete;

    unsigned Threads() const { return threadCount_; }

    // Blocks are taken in the order they are submitted.
    void Submit(std::shared_ptr<BlockJob> job);

    enum class Take {
        Output,   // `piece` holds the job's next output
        Done,     // all its output has been taken; `decoded` and `code` are final
        Pending,  // nothing yet (only when not waiting)
    };
    Take TakeOutput(BlockJob& job, std::string& piece, bool wait);

    // The job's result will not be used: a thread drops it as soon as it notices.
    void Cancel(BlockJob& job);

  private:
    void Run();

    const unsigned threadCount_;
    const std::size_t heldOutputPerBlock_;
    std::mutex mutex_;
    std::condition_variable work_;   // a job was queued, or the pool stops
    std::condition_variable room_;   // output was taken from a job, a job was cancelled, or the pool stops
    std::condition_variable ready_;  // a job has new output or is done
    std::deque<std::shared_ptr<BlockJob>> queue_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;  // started with the first job
};

}  // namespace brightmoor::engine
