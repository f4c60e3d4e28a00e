#pragma once
// Decodes one bzip2 stream on several cores while it arrives. A single libbz2 stream decodes about
// 24 MB of output a second on one core, slower than a fast link delivers; but the blocks of a stream are
// independent, so the bytes are cut at block boundaries as they come (Bz2BlockScanner), each block is
// decoded as a stream of its own on a pool thread, and the output is handed to the caller's sink in
// stream order on the calling thread. Results are reported as Bz2Decoder reports them, so a caller can
// use either decoder with the same handling of stream ends, non-bzip2 replies and damage.
//
// A block magic or end-of-stream magic can also occur by chance inside a block's bits; it then cuts that
// block in two, and neither part decodes. Where a block ends is only known by decoding it, so the first
// block that fails settles the matter the way libbz2 would: that block and the rest of the stream are
// handed to libbz2 itself, resumed at the block with the combined CRC of the blocks before it
// (ResumedBz2Stream). Bytes, stream end and verdict then are libbz2's whatever the damage; a stream with
// a false magic is decoded serially from there on, which real files rarely suffer (by chance, fewer than
// one block in 10^7 holds one).

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "engine/transfer/bz2_block_pool.h"
#include "engine/transfer/bz2_block_scanner.h"
#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/resumed_bz2_stream.h"

namespace brightmoor::engine {

// Where decoded bytes go, strictly in stream order and on the thread that calls Feed.
class DecodedSink {
  public:
    virtual ~DecodedSink() = default;
    // False stops the decoding; the caller knows and reports why.
    virtual bool Write(const char* data, std::size_t size) = 0;
};

struct FeedResult {
    DecodeOutcome outcome;
    int code;                  // libbz2's result code, as Bz2Decoder would report it
    std::size_t consumed;      // input bytes of this call that belong to the stream (exact at StreamEnd)
    bool sinkRefused = false;  // the sink returned false; the stream has been ended
};

// Below this compressed size a stream has too few blocks for the pool to win back the cost of cutting
// them apart and of waiting for the last one at the stream's end; such streams go to the pool whole,
// several at once, while the ones before them are written.
inline constexpr std::int64_t kParallelDecodeMinimumBytes = 2 * 1024 * 1024;
bool WorthDecodingInParallel(std::int64_t compressedSize);

// One decoder thread per core: the calling thread mostly waits (for the network, the disk or the
// pool), so it is not counted.
unsigned DefaultDecoderThreads();

class ParallelBz2Decoder {
  public:
    explicit ParallelBz2Decoder(unsigned decoderThreads = DefaultDecoderThreads());
    ~ParallelBz2Decoder();
    ParallelBz2Decoder(const ParallelBz2Decoder&) = delete;
    ParallelBz2Decoder& operator=(const ParallelBz2Decoder&) = delete;

    // Starts a new stream, dropping one that is still running.
    void Start();
    // Drops the stream; Feed then reports an error until Start is called again.
    void End();
    bool Active() const { return active_; }

    // Takes the next bytes of the stream. Decoded bytes reach `sink` before Feed returns (all of them
    // at StreamEnd). When the pool is busy, Feed waits: the network transfer pauses with it.
    //  - Ok: all bytes taken, the stream goes on.
    //  - StreamEnd: the stream ended after `consumed` bytes; the rest belongs to what follows. The
    //    combined CRC has been checked.
    //  - NotBzip2: the stream's first bytes are not a bzip2 header (BZ_DATA_ERROR_MAGIC); nothing of this
    //    call is counted as consumed.
    //  - Error: damaged data (BZ_DATA_ERROR), or a call without Start (BZ_PARAM_ERROR).
    // Every outcome, its code and the bytes written are what libbz2 gives for the same input.
    // After anything but Ok the stream is ended.
    FeedResult Feed(const char* data, std::size_t size, DecodedSink& sink);

    // No more bytes will come (the reply has ended inside the stream). Blocks still decoding are settled
    // and their output written, and the bytes after the last boundary are judged as libbz2 would judge
    // them had it read them: Error if they cannot be the rest of a stream (a damaged end marker, say),
    // Ok if libbz2 would wait for more. Feed learns of such damage only from the next boundary, which a
    // damaged last block or end marker never brings.
    FeedResult InputEnded(DecodedSink& sink);

    // Compressed bytes the current (or last) stream has taken since Start.
    std::uint64_t CompressedConsumed() const;
    unsigned DecoderThreads() const { return pool_.Threads(); }

  private:
    struct InFlight {
        std::shared_ptr<BlockJob> job;
        bool written = false;  // some of its output has gone to the sink
    };
    enum class Drained { Empty, Waiting, FrontFailed, Failed, SinkRefused };
    enum class EndVerdict { StreamEnd, Failed, SinkRefused, Resume };

    Drained Enqueue(BlockSegment segment, DecodedSink& sink);
    // Writes finished output in order, waiting while more than `keepAtMost` blocks are in flight.
    Drained Drain(DecodedSink& sink, std::size_t keepAtMost);
    EndVerdict JudgeEnd(DecodedSink& sink);
    // Hands the stream from the failed front block (or, with nothing in flight, from the open segment)
    // to libbz2, then `data`, the rest of this call's bytes.
    FeedResult Resume(const char* data, std::size_t size, DecodedSink& sink, std::uint64_t streamBytesBefore);
    FeedResult FeedResumed(const char* data, std::size_t size, DecodedSink& sink,
                           std::uint64_t streamBytesBefore);
    FeedResult Finish(int code, std::size_t consumed);
    FeedResult Fail(Drained drained);

    Bz2BlockPool pool_;
    const std::size_t maxInFlight_;
    Bz2BlockScanner scanner_;
    std::deque<InFlight> inFlight_;
    ResumedBz2Stream resumed_;
    std::uint64_t resumedFrom_ = 0;  // stream offset of the first byte handed to resumed_
    std::uint64_t resumedFed_ = 0;   // bytes handed to it before the current call
    std::uint32_t combinedCrc_ = 0;
    int failureCode_ = 0;
    std::uint64_t taken_ = 0;  // bytes of the current stream taken so far
    std::uint64_t consumed_ = 0;
    bool active_ = false;
};

}  // namespace brightmoor::engine
