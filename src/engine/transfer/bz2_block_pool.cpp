#include "engine/transfer/bz2_block_pool.h"

#include <bzlib.h>

namespace brightmoor::engine {
namespace {

// Output is handed over in pieces of this size, small enough to stay below the size at which the C
// library maps memory from the system for each allocation.
constexpr std::size_t kOutputPieceSize = 64 * 1024;

}  // namespace

BlockDecodeResult DecodeBlockWithLibbz2(const BlockSegment& segment, int level, Bz2Decoder& decoder,
                                        const std::function<bool(std::string&&)>& emit) {
    using End = BlockDecodeResult::End;
    // A segment that starts at an end-of-stream magic is never a block; as a stream of its own it could
    // even pass for an empty one.
    if (segment.startsAtEndMagic)
        return {End::Failed, BZ_DATA_ERROR};
    std::string wrapped = WrapBlock(segment, level);
    decoder.Start();
    std::size_t offset = 0;
    // The segment's bits end here in the wrapped stream; the end marker follows.
    const std::uint64_t segmentEndBit = 32 + segment.bitLength;
    std::uint64_t taken = 0;
    bool output = false;
    for (;;) {
        std::string piece(kOutputPieceSize, '\0');
        const DecodeStep step =
            decoder.Decode(wrapped.data() + offset, wrapped.size() - offset, piece.data(), piece.size());
        offset += step.consumed;
        taken += step.consumed;
        // libbz2 gives a block's first output once it has read the block's last code, and has read no
        // byte beyond the one holding it. A segment cut short by a false magic can still come to an end
        // of block inside the end marker appended to it; libbz2 reading the real stream would read on
        // in the block instead, so that output must not reach anyone.
        if (step.produced > 0 && !output) {
            output = true;
            if ((taken - 1) * 8 >= segmentEndBit) {
                decoder.End();
                return {End::Failed, BZ_DATA_ERROR};
            }
        }
        // libbz2 reads a whole block before its first output; what is left then is the end marker.
        // Keeping only that while the output is handed over saves a block's input per thread.
        if (step.produced > 0 && wrapped.size() - offset < 64 && wrapped.capacity() > 4096) {
            wrapped.erase(0, offset);
            wrapped.shrink_to_fit();
            offset = 0;
        }
        if (step.produced > 0) {
            piece.resize(step.produced);
            if (!emit(std::move(piece))) {
                decoder.End();
                return {End::Stopped, step.code};
            }
        }
        switch (step.outcome) {
            case DecodeOutcome::StreamEnd:
                decoder.End();
                return {End::Decoded, step.code};
            case DecodeOutcome::Ok:
                // No progress with room for output: the bits ran out inside the block.
                if (step.produced == 0 && step.consumed == 0) {
                    decoder.End();
                    return {End::Failed, BZ_UNEXPECTED_EOF};
                }
                break;
            case DecodeOutcome::NotBzip2:
            case DecodeOutcome::Error:
                decoder.End();
                return {End::Failed, step.code};
        }
    }
}

BlockDecodeResult DecodeBlock(const BlockSegment& segment, int level, Bz2BlockDecoder& ours,
                              Bz2Decoder& libbz2, const std::function<bool(std::string&&)>& emit) {
    using End = BlockDecodeResult::End;
    switch (ours.Decode(segment, level, emit)) {
        case Bz2BlockDecoder::End::Decoded:
            return {End::Decoded, BZ_STREAM_END};
        case Bz2BlockDecoder::End::Failed:
            return {End::Failed, BZ_DATA_ERROR};
        case Bz2BlockDecoder::End::Stopped:
            return {End::Stopped, BZ_OK};
        case Bz2BlockDecoder::End::Declined:
            break;
    }
    return DecodeBlockWithLibbz2(segment, level, libbz2, emit);
}

BlockDecodeResult DecodeWholeStream(const std::string& stream, std::uint64_t outputLimit,
                                    Bz2BlockDecoder& ours, Bz2Decoder& libbz2,
                                    const std::function<bool(std::string&&)>& emit) {
    using End = BlockDecodeResult::End;
    Bz2BlockScanner scanner;
    scanner.Take(stream.data(), stream.size());
    std::uint32_t combinedCrc = 0;
    std::uint64_t produced = 0;
    bool overLimit = false;
    // Past the limit nothing more is decoded: the caller's own decoding gives the verdict.
    const auto limited = [&](std::string&& piece) {
        produced += piece.size();
        if (produced > outputLimit) {
            overLimit = true;
            return false;
        }
        return emit(std::move(piece));
    };
    for (;;) {
        if (scanner.OpenAwaitsEndVerdict()) {
            // The end marker must end the bytes given, with the blocks' combined CRC.
            const bool ended = scanner.OpenBits() >= kMagicAndCrcBits &&
                               scanner.OpenStoredCrc() == combinedCrc &&
                               scanner.OpenEndOfStreamByte() == stream.size();
            return ended ? BlockDecodeResult{End::Decoded, BZ_STREAM_END}
                         : BlockDecodeResult{End::Failed, BZ_DATA_ERROR};
        }
        Bz2BlockScanner::Boundary boundary;
        const Bz2BlockScanner::Found found = scanner.Scan(boundary);
        if (found == Bz2BlockScanner::Found::Nothing && scanner.OpenAwaitsEndVerdict())
            continue;  // an empty stream's end marker, found with the header
        if (found != Bz2BlockScanner::Found::Boundary)
            return {End::Failed, BZ_DATA_ERROR};
        const BlockSegment segment = scanner.CloseAt(boundary);
        const BlockDecodeResult block = DecodeBlock(segment, scanner.Level(), ours, libbz2, limited);
        if (block.end == End::Stopped && !overLimit)
            return block;
        if (block.end != End::Decoded)
            return {End::Failed, BZ_DATA_ERROR};
        combinedCrc = CombineBlockCrc(combinedCrc, segment.StoredCrc());
    }
}

Bz2BlockPool::Bz2BlockPool(unsigned threads, std::size_t heldOutputPerBlock)
    : threadCount_(threads < 1 ? 1 : threads), heldOutputPerBlock_(heldOutputPerBlock) {}

Bz2BlockPool::~Bz2BlockPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    work_.notify_all();
    room_.notify_all();
    for (std::thread& thread : threads_)
        thread.join();
}

void Bz2BlockPool::Submit(std::shared_ptr<BlockJob> job) {
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(job));
        if (threads_.empty()) {
            for (unsigned i = 0; i < threadCount_; ++i)
                threads_.emplace_back([this] { Run(); });
        }
    }
    work_.notify_one();
}

Bz2BlockPool::Take Bz2BlockPool::TakeOutput(BlockJob& job, std::string& piece, bool wait) {
    std::unique_lock lock(mutex_);
    for (;;) {
        if (!job.output.empty()) {
            piece = std::move(job.output.front());
            job.output.pop_front();
            job.heldBytes -= piece.size();
            lock.unlock();
            room_.notify_all();
            return Take::Output;
        }
        if (job.state == BlockJob::State::Done)
            return Take::Done;
        if (!wait)
            return Take::Pending;
        ready_.wait(lock);
    }
}

void Bz2BlockPool::Cancel(BlockJob& job) {
    {
        std::lock_guard lock(mutex_);
        job.cancelled = true;
    }
    room_.notify_all();
}

void Bz2BlockPool::Run() {
    // Each thread keeps its own decoders, whose tables (up to 4.5 MB for ours, 3.6 MB for libbz2, which
    // allocates them only for a block ours declines) are reused from block to block.
    Bz2BlockDecoder ours;
    Bz2Decoder decoder;
    for (;;) {
        std::shared_ptr<BlockJob> job;
        {
            std::unique_lock lock(mutex_);
            work_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (stopping_)
                return;
            job = std::move(queue_.front());
            queue_.pop_front();
            if (job->cancelled)
                continue;
            job->state = BlockJob::State::Running;
        }
        const auto emit = [&](std::string&& piece) {
            std::unique_lock lock(mutex_);
            room_.wait(lock,
                       [&] { return stopping_ || job->cancelled || job->heldBytes < heldOutputPerBlock_; });
            if (stopping_ || job->cancelled)
                return false;
            job->heldBytes += piece.size();
            job->output.push_back(std::move(piece));
            lock.unlock();
            ready_.notify_all();
            return true;
        };
        const BlockDecodeResult result =
            job->wholeStream ? DecodeWholeStream(job->segment.bytes, job->outputLimit, ours, decoder, emit)
                             : DecodeBlock(job->segment, job->level, ours, decoder, emit);
        {
            std::lock_guard lock(mutex_);
            job->state = BlockJob::State::Done;
            job->decoded = result.end == BlockDecodeResult::End::Decoded;
            job->code = result.code;
        }
        ready_.notify_all();
    }
}

}  // namespace brightmoor::engine
