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

BlockSegment Concatenate(const BlockSegment& first, const BlockSegment& second) {
    // The second segment's bytes start with the byte that holds the first one's last bits.
    BlockSegment merged;
    merged.bytes.reserve(first.EndBit() / 8 + second.bytes.size());
    merged.bytes.append(first.bytes, 0, static_cast<std::size_t>(first.EndBit() / 8));
    merged.bytes += second.bytes;
    merged.firstBit = first.firstBit;
    merged.bitLength = first.bitLength + second.bitLength;
    merged.startsAtEndMagic = first.startsAtEndMagic;
    return merged;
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
    consumed_ = 0;
    active_ = true;
}

void ParallelBz2Decoder::End() {
    for (InFlight& block : inFlight_)
        pool_.Cancel(*block.job);
    inFlight_.clear();
    mergeDecoder_.reset();
    if (active_)
        consumed_ = scanner_.BytesTaken();
    active_ = false;
}

std::uint64_t ParallelBz2Decoder::CompressedConsumed() const {
    return active_ ? scanner_.BytesTaken() : consumed_;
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
    const std::uint64_t streamBytesBefore = scanner_.BytesTaken();
    for (std::size_t offset = 0; offset < size;) {
        const std::size_t piece = std::min(kScanPiece, size - offset);
        scanner_.Take(data + offset, piece);
        offset += piece;
        for (;;) {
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
        }
        if (scanner_.HeaderRead() && scanner_.OpenBits() > MaxBlockBits(scanner_.Level())) {
            failureCode_ = BZ_DATA_ERROR;
            return Fail(Drained::Failed);
        }
        const Drained drained = Drain(sink, kNoWait);
        if (drained == Drained::Failed || drained == Drained::SinkRefused)
            return Fail(drained);
    }
    return {ClassifyDecodeResult(BZ_OK), BZ_OK, size};
}

ParallelBz2Decoder::Drained ParallelBz2Decoder::Enqueue(BlockSegment segment, DecodedSink& sink) {
    auto job = std::make_shared<BlockJob>(std::move(segment), scanner_.Level());
    // A segment that begins at a false end-of-stream magic is only ever a tail to merge; decoding it
    // alone could even "succeed" as an empty stream.
    if (job->segment.startsAtEndMagic)
        pool_.FinishUnsubmitted(*job, BZ_DATA_ERROR);
    else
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
        // A block whose output has started to reach the sink was read to its end: its CRC failed.
        if (front.written) {
            failureCode_ = front.job->code;
            return Drained::Failed;
        }
        if (inFlight_.size() < 2)
            return Drained::FrontFailed;
        const Drained merged = MergeFront(sink);
        if (merged != Drained::Empty)
            return merged;
    }
    return Drained::Empty;
}

// The front block failed before any output: the magic that ended it may lie inside it. It is joined
// with the next segment and decoded here, on the calling thread, so that a pool whose threads all wait
// on blocks further ahead cannot hold it up. Returns Empty to go on draining.
ParallelBz2Decoder::Drained ParallelBz2Decoder::MergeFront(DecodedSink& sink) {
    BlockSegment merged = Concatenate(inFlight_[0].job->segment, inFlight_[1].job->segment);
    if (merged.bitLength > MaxBlockBits(scanner_.Level())) {
        failureCode_ = inFlight_[0].job->code;
        return Drained::Failed;
    }
    pool_.Cancel(*inFlight_[1].job);
    inFlight_.pop_front();
    inFlight_.pop_front();

    auto job = std::make_shared<BlockJob>(std::move(merged), scanner_.Level());
    if (!mergeDecoder_)
        mergeDecoder_ = std::make_unique<Bz2Decoder>();
    bool written = false;
    bool refused = false;
    const BlockDecodeResult result =
        DecodeBlock(job->segment, job->level, *mergeDecoder_, [&](std::string&& output) {
            written = true;
            refused = !sink.Write(output.data(), output.size());
            return !refused;
        });
    if (refused)
        return Drained::SinkRefused;
    if (result.end == BlockDecodeResult::End::Decoded) {
        combinedCrc_ = CombineBlockCrc(combinedCrc_, job->segment.StoredCrc());
        return Drained::Empty;
    }
    // Still no block: it stays at the front to be joined with the segment after it in turn.
    pool_.FinishUnsubmitted(*job, result.code);
    inFlight_.push_front({std::move(job), written});
    return Drained::Empty;
}

bool ParallelBz2Decoder::IsCutShort(const BlockJob& job) {
    if (!mergeDecoder_)
        mergeDecoder_ = std::make_unique<Bz2Decoder>();
    const BlockDecodeResult result = DecodeBlock(
        job.segment, job.level, *mergeDecoder_, [](std::string&&) { return true; }, WrapEnd::None);
    return result.end == BlockDecodeResult::End::Failed && result.code == BZ_UNEXPECTED_EOF;
}

// The open segment starts with an end-of-stream magic and its combined CRC has arrived. Once every
// block before it is settled: if they all decoded, this is the end and the combined CRC must match. If
// the last one failed, the magic lies inside that block only if the failed bits are a clean beginning of
// a block: libbz2 then runs out of bits without finding fault. Damage is what it is otherwise, and also
// when the stored CRC is exactly the stream's CRC with that block (only its data was damaged).
ParallelBz2Decoder::EndVerdict ParallelBz2Decoder::JudgeEnd(DecodedSink& sink) {
    const Drained drained = Drain(sink, 0);
    const std::uint32_t stored = scanner_.OpenStoredCrc();
    switch (drained) {
        case Drained::Empty:
            if (stored == combinedCrc_)
                return EndVerdict::StreamEnd;
            failureCode_ = BZ_DATA_ERROR;
            return EndVerdict::Failed;
        case Drained::FrontFailed: {
            const BlockJob& last = *inFlight_.front().job;
            if (stored == CombineBlockCrc(combinedCrc_, last.segment.StoredCrc()) || !IsCutShort(last)) {
                failureCode_ = last.code;
                return EndVerdict::Failed;
            }
            scanner_.TreatOpenStartAsData();
            return EndVerdict::NotTheEnd;
        }
        case Drained::SinkRefused:
            return EndVerdict::SinkRefused;
        case Drained::Failed:
        case Drained::Waiting:
            break;
    }
    return EndVerdict::Failed;
}

}  // namespace brightmoor::engine
