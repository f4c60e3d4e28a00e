#include "engine/transfer/parallel_bz2_decoder.h"

#include <bzlib.h>

#include <algorithm>
#include <limits>
#include <thread>

namespace brightmoor::engine {
namespace {

// Blocks queued or decoding per thread: one to decode and one waiting keep a thread busy while the
// writer catches up; more would only hold memory (up to about 2 MB each).
constexpr std::size_t kBlocksInFlightPerThread = 2;
// Output a block ahead of the writer may hold before its thread pauses: with the blocks' input and
// libbz2's tables (3.6 MB per thread at level 9) this keeps the process well under 30 MB.
constexpr std::size_t kHeldOutputPerBlock = 512 * 1024;
// The network thread cuts its input into pieces of this size before scanning, so that a large chunk
// does not sit whole in the open segment before its blocks go to the pool.
constexpr std::size_t kScanPiece = 64 * 1024;

constexpr std::size_t kNoWait = std::numeric_limits<std::size_t>::max();

// Everything that goes wrong inside a block is damage in the stream, whatever libbz2 made of the
// wrapped block (a block cut short reads as an early end there); a failed allocation stays what it is.
int StreamErrorCode(int blockCode) {
    return blockCode == BZ_MEM_ERROR ? BZ_MEM_ERROR : BZ_DATA_ERROR;
}

}  // namespace

bool WorthDecodingInParallel(std::int64_t compressedSize) {
    return compressedSize >= kParallelDecodeMinimumBytes;
}

unsigned DefaultDecoderThreads() {
    return std::max(1u, std::thread::hardware_concurrency());
}

ParallelBz2Decoder::ParallelBz2Decoder(unsigned decoderThreads)
    : pool_(decoderThreads, kHeldOutputPerBlock), maxInFlight_(kBlocksInFlightPerThread * pool_.Threads()) {}

ParallelBz2Decoder::~ParallelBz2Decoder() {
    End();
}

void ParallelBz2Decoder::Start() {
    End();
    scanner_.Reset();
    combinedCrc_ = 0;
    failureCode_ = 0;
    taken_ = 0;
    consumed_ = 0;
    active_ = true;
}

void ParallelBz2Decoder::End() {
    for (InFlight& block : inFlight_)
        pool_.Cancel(*block.job);
    inFlight_.clear();
    resumed_.End();
    if (active_)
        consumed_ = taken_;
    active_ = false;
}

std::uint64_t ParallelBz2Decoder::CompressedConsumed() const {
    return active_ ? taken_ : consumed_;
}

FeedResult ParallelBz2Decoder::Finish(int code, std::size_t consumed) {
    End();
    return {ClassifyDecodeResult(code), code, consumed};
}

FeedResult ParallelBz2Decoder::Fail(Drained drained) {
    const bool refused = drained == Drained::SinkRefused;
    FeedResult result = Finish(refused ? BZ_OK : StreamErrorCode(failureCode_), 0);
    result.sinkRefused = refused;
    return result;
}

FeedResult ParallelBz2Decoder::Feed(const char* data, std::size_t size, DecodedSink& sink) {
    if (!active_)
        return {ClassifyDecodeResult(BZ_PARAM_ERROR), BZ_PARAM_ERROR, 0};
    const std::uint64_t streamBytesBefore = taken_;
    if (resumed_.Active()) {
        taken_ += size;
        return FeedResumed(data, size, sink, streamBytesBefore);
    }
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t piece = std::min(kScanPiece, size - offset);
        scanner_.Take(data + offset, piece);
        taken_ += piece;
        offset += piece;
        bool resume = false;
        while (!resume) {
            if (scanner_.OpenAwaitsEndVerdict()) {
                if (scanner_.OpenBits() < kMagicAndCrcBits)
                    break;
                const EndVerdict verdict = JudgeEnd(sink);
                if (verdict == EndVerdict::StreamEnd) {
                    const std::uint64_t end = scanner_.OpenEndOfStreamByte();
                    FeedResult result =
                        Finish(BZ_STREAM_END, static_cast<std::size_t>(end - streamBytesBefore));
                    consumed_ = end;
                    return result;
                }
                if (verdict == EndVerdict::Failed)
                    return Fail(Drained::Failed);
                if (verdict == EndVerdict::SinkRefused)
                    return Fail(Drained::SinkRefused);
                resume = true;
                break;
            }
            Bz2BlockScanner::Boundary boundary;
            const Bz2BlockScanner::Found found = scanner_.Scan(boundary);
            if (found == Bz2BlockScanner::Found::Nothing) {
                // An empty stream's end marker follows the header: it is found with the header, not by
                // the search for boundaries, and may be complete already.
                if (scanner_.OpenAwaitsEndVerdict() && scanner_.OpenBits() >= kMagicAndCrcBits)
                    continue;
                break;
            }
            if (found == Bz2BlockScanner::Found::NotBzip2)
                return Finish(BZ_DATA_ERROR_MAGIC, 0);
            if (found == Bz2BlockScanner::Found::Damaged) {
                failureCode_ = BZ_DATA_ERROR;
                return Fail(Drained::Failed);
            }
            const Drained drained = Enqueue(scanner_.CloseAt(boundary), sink);
            if (drained == Drained::Failed || drained == Drained::SinkRefused)
                return Fail(drained);
            resume = drained == Drained::FrontFailed;
        }
        // No compressor writes a block this long, but libbz2 reads on through some damage (a run of code
        // length changes that never ends, for one); it judges, without the open segment growing further.
        if (!resume && scanner_.HeaderRead() && scanner_.OpenBits() > MaxBlockBits(scanner_.Level())) {
            const Drained drained = Drain(sink, 0);
            if (drained == Drained::Failed || drained == Drained::SinkRefused)
                return Fail(drained);
            resume = true;
        }
        if (!resume) {
            const Drained drained = Drain(sink, kNoWait);
            if (drained == Drained::Failed || drained == Drained::SinkRefused)
                return Fail(drained);
            resume = drained == Drained::FrontFailed;
        }
        if (resume)
            return Resume(data + offset, size - offset, sink, streamBytesBefore);
    }
    return {ClassifyDecodeResult(BZ_OK), BZ_OK, size};
}

FeedResult ParallelBz2Decoder::InputEnded(DecodedSink& sink) {
    if (!active_)
        return {ClassifyDecodeResult(BZ_PARAM_ERROR), BZ_PARAM_ERROR, 0};
    // libbz2 has had every byte already; the header is checked byte by byte as it comes by both.
    if (resumed_.Active() || !scanner_.HeaderRead())
        return {ClassifyDecodeResult(BZ_OK), BZ_OK, 0};
    const Drained drained = Drain(sink, 0);
    if (drained == Drained::Failed || drained == Drained::SinkRefused)
        return Fail(drained);
    return Resume(nullptr, 0, sink, taken_);
}

ParallelBz2Decoder::Drained ParallelBz2Decoder::Enqueue(BlockSegment segment, DecodedSink& sink) {
    auto job = std::make_shared<BlockJob>(std::move(segment), scanner_.Level());
    pool_.Submit(job);
    inFlight_.push_back({std::move(job)});
    return Drain(sink, maxInFlight_);
}

ParallelBz2Decoder::Drained ParallelBz2Decoder::Drain(DecodedSink& sink, std::size_t keepAtMost) {
    std::string piece;
    while (!inFlight_.empty()) {
        InFlight& front = inFlight_.front();
        switch (pool_.TakeOutput(*front.job, piece, inFlight_.size() > keepAtMost)) {
            case Bz2BlockPool::Take::Output:
                front.written = true;
                if (!sink.Write(piece.data(), piece.size()))
                    return Drained::SinkRefused;
                continue;
            case Bz2BlockPool::Take::Pending:
                return Drained::Waiting;
            case Bz2BlockPool::Take::Done:
                break;
        }
        if (front.job->decoded) {
            combinedCrc_ = CombineBlockCrc(combinedCrc_, front.job->segment.StoredCrc());
            inFlight_.pop_front();
            continue;
        }
        // A block whose output has started to reach the sink was read to its end, as libbz2 reads it:
        // its CRC, or what follows it, failed.
        if (front.written) {
            failureCode_ = front.job->code;
            return Drained::Failed;
        }
        return Drained::FrontFailed;
    }
    return Drained::Empty;
}

// The open segment starts with an end-of-stream magic and its combined CRC has arrived. libbz2 takes it
// for the end exactly when the block before it decoded and ended there: then the combined CRC decides.
// If a block before it failed, the magic may lie inside that block; libbz2 resumed there judges.
ParallelBz2Decoder::EndVerdict ParallelBz2Decoder::JudgeEnd(DecodedSink& sink) {
    switch (Drain(sink, 0)) {
        case Drained::Empty:
            if (scanner_.OpenStoredCrc() == combinedCrc_)
                return EndVerdict::StreamEnd;
            failureCode_ = BZ_DATA_ERROR;
            return EndVerdict::Failed;
        case Drained::FrontFailed:
            return EndVerdict::Resume;
        case Drained::SinkRefused:
            return EndVerdict::SinkRefused;
        case Drained::Failed:
        case Drained::Waiting:
            break;
    }
    return EndVerdict::Failed;
}

FeedResult ParallelBz2Decoder::Resume(const char* data, std::size_t size, DecodedSink& sink,
                                      std::uint64_t streamBytesBefore) {
    // Every byte from the failed block's first on: the blocks in flight behind it, then the open
    // segment. Segments share the byte that holds one's last bits and the next one's first.
    const BlockSegment* front = inFlight_.empty() ? nullptr : &inFlight_.front().job->segment;
    resumedFrom_ = front ? front->startByte : scanner_.OpenStartByte();
    const unsigned firstBit = front ? front->firstBit : scanner_.OpenFirstBit();
    std::string backlog;
    backlog.reserve(static_cast<std::size_t>(taken_ - resumedFrom_));
    for (std::size_t i = 0; i < inFlight_.size(); ++i) {
        const BlockSegment& segment = inFlight_[i].job->segment;
        const std::uint64_t next =
            i + 1 < inFlight_.size() ? inFlight_[i + 1].job->segment.startByte : scanner_.OpenStartByte();
        backlog.append(segment.bytes, 0, static_cast<std::size_t>(next - segment.startByte));
    }
    backlog += scanner_.OpenBytes();
    for (InFlight& block : inFlight_)
        pool_.Cancel(*block.job);
    inFlight_.clear();
    const int level = scanner_.Level();
    scanner_.Reset();

    resumed_.Start(level, combinedCrc_, firstBit);
    resumedFed_ = 0;
    FeedResult result = FeedResumed(backlog.data(), backlog.size(), sink, streamBytesBefore);
    if (result.outcome != DecodeOutcome::Ok || result.sinkRefused)
        return result;
    // Then the bytes of this call that the scanner has not taken.
    taken_ += size;
    result = FeedResumed(data, size, sink, streamBytesBefore);
    if (result.outcome == DecodeOutcome::Ok && !result.sinkRefused)
        result.consumed = static_cast<std::size_t>(taken_ - streamBytesBefore);
    return result;
}

FeedResult ParallelBz2Decoder::FeedResumed(const char* data, std::size_t size, DecodedSink& sink,
                                           std::uint64_t streamBytesBefore) {
    const ResumedBz2Stream::Result result = resumed_.Feed(data, size, sink);
    if (result.sinkRefused)
        return Fail(Drained::SinkRefused);
    if (result.outcome == DecodeOutcome::StreamEnd) {
        const std::uint64_t end = resumedFrom_ + resumedFed_ + result.consumed;
        FeedResult ended = Finish(BZ_STREAM_END, static_cast<std::size_t>(end - streamBytesBefore));
        consumed_ = end;
        return ended;
    }
    resumedFed_ += size;
    if (result.outcome != DecodeOutcome::Ok)
        return Finish(result.code, 0);
    return {ClassifyDecodeResult(BZ_OK), BZ_OK, size};
}

}  // namespace brightmoor::engine
