#include "engine/transfer/transfer_sequence.h"

#include <algorithm>
#include <cerrno>
#include <limits>
#include <optional>
#include <string>

#include "engine/transfer/folder_beneath.h"
#include "engine/transfer/transfer_texts.h"

namespace brightmoor::engine {
namespace {

// The bytes at which libbz2 can still tell that a stream does not start: "BZh" and the block size digit.
constexpr std::size_t kStreamSignatureSize = 4;

// Output a held stream may hold before its thread pauses until the writer comes to it.
constexpr std::size_t kHeldOutputPerStream = 256 * 1024;
// Streams held at once, per decoder thread, and their compressed bytes (kept twice: in the stream and in
// the chunks that brought it): beyond either the writer waits for the oldest stream. A few streams per
// thread keep every thread busy while the writer works; more would only hold memory.
constexpr std::size_t kHeldStreamsPerThread = 4;
constexpr std::size_t kHeldCompressedBudget = 4 * 1024 * 1024;
// A held stream is written once this many bytes of the reply have come after it: by then the pool has
// mostly decoded it, so the writer seldom waits. The point depends on the bytes alone, never on timing,
// so what is shown after each chunk is the same from run to run.
constexpr std::uint64_t kWriteLag = 64 * 1024;

}  // namespace

TransferSequence::TransferSequence(SequenceObserver& observer)
    : observer_(observer), streamPool_(DefaultDecoderThreads(), kHeldOutputPerStream) {}

void TransferSequence::Begin(DownloadList& list, std::filesystem::path localFolder,
                             std::string ownExecutableName, std::size_t first) {
    Abandon();
    list_ = &list;
    localFolder_ = std::move(localFolder);
    ownExecutableName_ = std::move(ownExecutableName);
    current_ = first;
    replyFirst_ = first;
    finishedAny_ = false;
    received_ = 0;
    hadDigestMismatch_ = false;
    stoppedOverLength_ = false;
    readingReply_ = false;
    replyNotBzip2_ = false;
    holdingOff_ = false;
    decodeHereIndex_ = static_cast<std::size_t>(-1);
}

void TransferSequence::BeginReply() {
    replyFirst_ = current_;
    holdingOff_ = false;
    decodeHereIndex_ = static_cast<std::size_t>(-1);
    readingReply_ = false;
    replyNotBzip2_ = false;
    replyBytes_.clear();
}

const File& TransferSequence::CurrentEntry() const {
    static const File kEndMarker;
    return AtEndMarker() ? kEndMarker : (*list_)[current_];
}

bool TransferSequence::AtEndMarker(std::size_t index) const {
    return list_ == nullptr || index >= list_->size() || (*list_)[index].IsEndMarker();
}

// Entries without bytes are not in the reply.
std::size_t TransferSequence::NextWithBytes(std::size_t index) const {
    ++index;
    while (!AtEndMarker(index) && (*list_)[index].size == 0)
        ++index;
    return index;
}

// A stream too large to hold whole is cut into blocks for the pool instead (ParallelBz2Decoder).
bool TransferSequence::Holdable(std::size_t index) const {
    if (holdingOff_ || index == decodeHereIndex_ || AtEndMarker(index))
        return false;
    const std::int64_t size = (*list_)[index].size;
    return size > 0 && !WorthDecodingInParallel(size);
}

bool TransferSequence::AllEntriesReceived() const {
    return list_ != nullptr && AtEndMarker();
}

// The first bytes of an entry's stream: stage its file and start decoding into it.
bool TransferSequence::OpenEntry() {
    const File& entry = (*list_)[current_];
    const bool first = !finishedAny_;
    std::string target = entry.path;
    // The running launcher's image is received beside it; installing it is the self-update's business.
    if (first && target == ownExecutableName_)
        target += ".new";
    if (!file_.Open(localFolder_, target)) {
        const int error = errno;
        observer_.EntryFailed(
            Failure(CrossesLink(error) ? EntryFailure::Kind::FolderIsLink : EntryFailure::Kind::FileError,
                    entry.path, error));
        return false;
    }
    target_ = std::move(target);
    entryOpen_ = true;
    digest_.Init();
    sha256_.Init();
    decodedBytes_ = 0;
    heldConsumed_ = 0;
    streamHead_.clear();
    observer_.EntryBegun(entry, first);
    return true;
}

// The open entry starts again from nothing, without being shown again: its held stream failed after
// some of its output was written, and this thread decodes it afresh.
bool TransferSequence::ReopenEntry() {
    file_.Discard();
    if (!file_.Open(localFolder_, target_)) {
        const int error = errno;
        entryOpen_ = false;
        observer_.EntryFailed(
            Failure(CrossesLink(error) ? EntryFailure::Kind::FolderIsLink : EntryFailure::Kind::FileError,
                    (*list_)[current_].path, error));
        return false;
    }
    digest_.Init();
    sha256_.Init();
    decodedBytes_ = 0;
    return true;
}

// The stream of the open entry is decoded on this thread: block by block on the pool when it is large,
// by libbz2 inline when it was to be held but could not be.
void TransferSequence::StartDecoder() {
    parallel_ = WorthDecodingInParallel((*list_)[current_].size);
    if (parallel_)
        parallelDecoder_.Start();
    else
        decoder_.Start();
}

bool TransferSequence::WriteBlock(const char* block, std::size_t size) {
    const std::size_t written = file_.Write(block, size);
    if (written == size)
        return true;
    EntryFailure failure = Failure(EntryFailure::Kind::WriteFailed, (*list_)[current_].path, errno);
    failure.written = written;
    failure.size = size;
    observer_.EntryFailed(failure);
    return false;
}

bool TransferSequence::TakeDecoded(const char* block, std::size_t size) {
    const File& entry = (*list_)[current_];
    if (entry.length >= 0 &&
        static_cast<std::uint64_t>(size) > static_cast<std::uint64_t>(entry.length - decodedBytes_)) {
        // Nothing past the listed length reaches the disk, and nothing more is decoded: the rest of this
        // stream cannot be skipped without decoding it, so the reply ends here.
        hadDigestMismatch_ = true;
        stoppedOverLength_ = true;
        observer_.EntryFailed(Failure(EntryFailure::Kind::Mismatch, entry.path, 0));
        return false;
    }
    decodedBytes_ += static_cast<std::int64_t>(size);
    digest_.Update(block, size);
    if (entry.hasSha256)
        sha256_.Update(block, size);
    return WriteBlock(block, size);
}

// The content as the list describes it: the MD5 always, the byte count and SHA-256 where listed.
bool TransferSequence::ContentIsListed(const File& entry) {
    const Md5Digest digest = digest_.Final();
    const bool sha256Listed = !entry.hasSha256 || sha256_.Final() == entry.sha256;
    return digest == entry.hash && sha256Listed && (entry.length < 0 || decodedBytes_ == entry.length);
}

// A stream has ended and all its bytes were taken: the entry's file takes its place only when its
// content is the listed one.
bool TransferSequence::FinishEntry() {
    decoder_.End();
    parallelDecoder_.End();

    const File& finished = (*list_)[current_];
    if (!ContentIsListed(finished)) {
        file_.Discard();
        hadDigestMismatch_ = true;
        observer_.EntryFailed(Failure(EntryFailure::Kind::Mismatch, finished.path, 0));
    } else if (!file_.Commit()) {
        const EntryFailure failure = Failure(EntryFailure::Kind::FileError, finished.path, errno);
        finishedAny_ = true;
        entryOpen_ = false;
        observer_.EntryFailed(failure);
        return false;
    }
    finishedAny_ = true;
    entryOpen_ = false;

    current_ = NextWithBytes(current_);
    // The next entry is shown as soon as the one before it is done, whether or not its bytes are here.
    return AtEndMarker() || OpenEntry();
}

void TransferSequence::FailEntry() {
    file_.Discard();
    decoder_.End();
    parallelDecoder_.End();
    entryOpen_ = false;
}

bool TransferSequence::EntrySink::Write(const char* data, std::size_t size) {
    return sequence_.TakeDecoded(data, size);
}

void TransferSequence::Abandon() {
    DropHeld();
    FailEntry();
}

EntryFailure TransferSequence::Failure(EntryFailure::Kind kind, const std::string& path, int error) const {
    EntryFailure failure;
    failure.kind = kind;
    failure.path = path;
    failure.firstOfSequence = !finishedAny_;
    failure.error = error;
    return failure;
}

void TransferSequence::ReportDamage(std::string_view chunk, int code) {
    EntryFailure failure = Failure(EntryFailure::Kind::Damaged, {}, code);
    failure.reply = ReplyText(chunk);
    observer_.EntryFailed(failure);
}

ConsumeResult TransferSequence::TakeReplyText(std::string_view bytes) {
    const std::size_t room = kReplyTextLimit - std::min(kReplyTextLimit, replyBytes_.size());
    replyBytes_.append(bytes.substr(0, std::min(room, bytes.size())));
    serverReply_ = ReplyText(replyBytes_);
    if (replyBytes_.size() >= kReplyTextLimit) {
        readingReply_ = false;
        return ConsumeResult::NotBzip2;
    }
    return ConsumeResult::GoOn;
}

// One loop for both decoders: their results are libbz2's codes, so the boxes, `lastDecodeResult` and the
// retry of a missing entry do not depend on which one decodes the entry.
ConsumeResult TransferSequence::Consume(std::string_view chunk) {
    if (readingReply_)
        return TakeReplyText(chunk);
    if (holding_)
        return ConsumeHeld(chunk, 0, true, received_);
    return ConsumeDirect(chunk, 0, true, received_);
}

ConsumeResult TransferSequence::ConsumeDirect(std::string_view chunk, std::size_t offset, bool fresh,
                                              std::int64_t receivedBefore) {
    EntrySink sink(*this);
    while (offset < chunk.size()) {
        // Bytes after the end marker meet the ended inline decoder below and are refused as damage.
        if (!EntryOpen() && !AtEndMarker() && !OpenEntry())
            return ConsumeResult::Failed;
        if (!AtEndMarker() && !decoder_.Active() && !parallelDecoder_.Active()) {
            if (Holdable(current_))
                return ConsumeHeld(chunk, offset, fresh, receivedBefore);
            StartDecoder();
        }
        const char* data = chunk.data() + offset;
        const std::size_t size = chunk.size() - offset;
        FeedResult result{};
        if (parallelDecoder_.Active()) {
            lastChunk_.assign(chunk);
            result = parallelDecoder_.Feed(data, size, sink);
            // The pool takes everything it is given at Ok.
            if (result.outcome == DecodeOutcome::Ok)
                result.consumed = size;
        } else {
            result = decoder_.Feed(data, size, sink);
        }
        lastDecodeResult_ = result.code;
        if (result.sinkRefused) {
            FailEntry();
            return ConsumeResult::Failed;
        }
        switch (result.outcome) {
            case DecodeOutcome::Ok:
                if (streamHead_.size() < kStreamSignatureSize)
                    streamHead_.append(chunk.substr(
                        offset, std::min(result.consumed, kStreamSignatureSize - streamHead_.size())));
                offset += result.consumed;
                break;
            case DecodeOutcome::StreamEnd:
                offset += result.consumed;
                if (!FinishEntry()) {
                    FailEntry();
                    return ConsumeResult::Failed;
                }
                break;
            case DecodeOutcome::NotBzip2:
                // Typically the server's text in place of a stream ("Missing ..."). The entry has produced
                // nothing yet; it is dropped, so that a new request for it starts it afresh, and the text is
                // read on from where the stream was due.
                FailEntry();
                received_ = receivedBefore + static_cast<std::int64_t>(offset);
                replyBytes_ = streamHead_;
                replyNotBzip2_ = true;
                readingReply_ = true;
                return TakeReplyText(chunk.substr(offset));
            case DecodeOutcome::Error:
                FailEntry();
                ReportDamage(chunk, result.code);
                return ConsumeResult::Failed;
        }
    }

    if (fresh) {
        received_ += static_cast<std::int64_t>(chunk.size());
        observer_.ChunkTaken();
    }
    return ConsumeResult::GoOn;
}

ConsumeResult TransferSequence::ConsumeHeld(std::string_view chunk, std::size_t offset, bool fresh,
                                            std::int64_t receivedBefore) {
    const auto taken = [&](ConsumeResult result) {
        if (result == ConsumeResult::GoOn && fresh && !readingReply_) {
            received_ += static_cast<std::int64_t>(chunk.size());
            observer_.ChunkTaken();
        }
        return result;
    };
    if (!holding_) {
        holding_ = true;
        collectingIndex_ = current_;
        collecting_.clear();
    }
    heldChunks_.push_back({std::string(chunk), offset, receivedBefore});
    const std::size_t heldAtMost = kHeldStreamsPerThread * streamPool_.Threads();
    while (offset < chunk.size()) {
        if (collecting_.empty() && !Holdable(collectingIndex_)) {
            // The end marker, or a stream too large to hold: what is held is written first, and the
            // rest of the chunk is this thread's.
            if (const std::optional<ConsumeResult> result = WriteAllHeld())
                return taken(*result);
            return ConsumeDirect(chunk, offset, fresh, receivedBefore);
        }
        const std::size_t size = static_cast<std::size_t>((*list_)[collectingIndex_].size);
        const std::size_t take = std::min(size - collecting_.size(), chunk.size() - offset);
        collecting_.append(chunk.substr(offset, take));
        offset += take;
        collected_ += take;
        if (collecting_.size() < size)
            break;
        Submit();
        while (held_.size() > heldAtMost || heldCompressed_ > kHeldCompressedBudget) {
            if (const std::optional<ConsumeResult> result = WriteDue(true))
                return taken(*result);
        }
        if (const std::optional<ConsumeResult> result = WriteDue(false))
            return taken(*result);
    }
    // Streams far enough behind are written before the chunk counts as taken.
    if (const std::optional<ConsumeResult> result = WriteDue(false))
        return taken(*result);
    // The reply's last stream has arrived: everything is written before the chunk counts as taken, as
    // when every stream is decoded here.
    if (collecting_.empty() && AtEndMarker(collectingIndex_)) {
        if (const std::optional<ConsumeResult> result = WriteAllHeld())
            return taken(*result);
    }
    // The reply's first stream is still coming with nothing in flight: the pool would idle until its last
    // byte, and a lone stream that is cut short or expands past its listed length shows what it is as its
    // bytes arrive. It is decoded here; the streams after it are held again.
    if (fresh && held_.empty() && !collecting_.empty() && collectingIndex_ == replyFirst_)
        return taken(DecodeHeldHere(false));
    return taken(ConsumeResult::GoOn);
}

void TransferSequence::Submit() {
    const File& entry = (*list_)[collectingIndex_];
    const std::uint64_t limit = entry.length >= 0 ? static_cast<std::uint64_t>(entry.length)
                                                  : std::numeric_limits<std::uint64_t>::max();
    auto job = std::make_shared<BlockJob>(std::move(collecting_), limit);
    collecting_.clear();
    heldCompressed_ += job->segment.bytes.size();
    streamPool_.Submit(job);
    held_.push_back({collectingIndex_, std::move(job), collected_});
    collectingIndex_ = NextWithBytes(collectingIndex_);
}

TransferSequence::Written TransferSequence::WriteFront() {
    HeldStream& front = held_.front();
    if (!entryOpen_ && !OpenEntry())
        return Written::Failed;
    std::string piece;
    for (;;) {
        if (streamPool_.TakeOutput(*front.job, piece, true) == Bz2BlockPool::Take::Done)
            break;
        if (!TakeDecoded(piece.data(), piece.size()))
            return Written::Failed;
    }
    if (!front.job->decoded)
        return Written::Again;
    std::size_t size = front.job->segment.bytes.size();
    heldCompressed_ -= size;
    held_.pop_front();
    // Its bytes are no longer needed for a replay.
    for (std::size_t left = size; left > 0;) {
        HeldChunk& oldest = heldChunks_.front();
        const std::size_t available = oldest.bytes.size() - oldest.from;
        if (available > left) {
            oldest.from += left;
            break;
        }
        left -= available;
        heldChunks_.pop_front();
    }
    if (!FinishEntry())
        return Written::Failed;
    if (AtEndMarker())
        heldConsumed_ = size;
    return Written::Done;
}

// With `wait`, the oldest stream is written whatever its place (the writer has fallen too far behind);
// without, every stream far enough behind is written, waiting for it if need be.
std::optional<ConsumeResult> TransferSequence::WriteDue(bool wait) {
    while (!held_.empty() && (wait || collected_ - held_.front().end >= kWriteLag)) {
        if (auto ended = WriteFrontOrEnd())
            return ended;
        if (wait)
            break;
    }
    return std::nullopt;
}

std::optional<ConsumeResult> TransferSequence::WriteFrontOrEnd() {
    switch (WriteFront()) {
    case Written::Done:
        return std::nullopt;
    case Written::Failed:
        DropHeld();
        FailEntry();
        return ConsumeResult::Failed;
    case Written::Again:
        break;
    }
    return DecodeHeldHere(true);
}

std::optional<ConsumeResult> TransferSequence::WriteAllHeld() {
    while (!held_.empty()) {
        if (auto ended = WriteFrontOrEnd())
            return ended;
    }
    // A stream whose bytes stopped short of its listed size: this thread takes it as it is.
    if (!collecting_.empty())
        return DecodeHeldHere(true);
    DropHeld();
    return std::nullopt;
}

ConsumeResult TransferSequence::DecodeHeldHere(bool rest) {
    // When the list did not describe a stream (or the stream is damaged), this thread decodes the rest
    // of the reply, so that only the first such stream costs a second decoding.
    decodeHereIndex_ = current_;
    if (rest)
        holdingOff_ = true;
    std::deque<HeldChunk> chunks = std::move(heldChunks_);
    DropHeld();
    if (entryOpen_ && decodedBytes_ > 0 && !ReopenEntry())
        return ConsumeResult::Failed;
    ConsumeResult result = ConsumeResult::GoOn;
    for (const HeldChunk& chunk : chunks) {
        if (readingReply_)
            result = TakeReplyText(std::string_view(chunk.bytes).substr(chunk.from));
        else if (holding_)
            result = ConsumeHeld(chunk.bytes, chunk.from, false, chunk.receivedBefore);
        else
            result = ConsumeDirect(chunk.bytes, chunk.from, false, chunk.receivedBefore);
        if (result != ConsumeResult::GoOn)
            return result;
    }
    return result;
}

void TransferSequence::DropHeld() {
    for (HeldStream& stream : held_)
        streamPool_.Cancel(*stream.job);
    held_.clear();
    heldChunks_.clear();
    collecting_.clear();
    heldCompressed_ = 0;
    collected_ = 0;
    holding_ = false;
}

ReplyOutcome TransferSequence::EndReply(bool transportSucceeded) {
    if (holding_) {
        // Nothing more comes: every held stream is written, and one cut short is decoded here.
        holdingOff_ = true;
        const std::optional<ConsumeResult> result = WriteAllHeld();
        if (result == ConsumeResult::Failed) {
            readingReply_ = false;
            return ReplyOutcome::Failed;
        }
    }
    readingReply_ = false;
    if (replyNotBzip2_)
        return ReplyOutcome::NotBzip2;
    if (parallelDecoder_.Active() && !SettleParallelEntry())
        return ReplyOutcome::Failed;
    return transportSucceeded ? ReplyOutcome::Complete : ReplyOutcome::Failed;
}

// The reply ended inside a stream decoded on the pool. Damage after the stream's last block boundary (a
// damaged end marker, say) shows only now; libbz2 inline found it in the reply's last bytes and showed
// its box with the chunk that held them, so the same box comes here.
bool TransferSequence::SettleParallelEntry() {
    EntrySink sink(*this);
    const FeedResult result = parallelDecoder_.InputEnded(sink);
    if (result.outcome == DecodeOutcome::Ok && !result.sinkRefused)
        return true;
    lastDecodeResult_ = result.code;
    FailEntry();
    if (!result.sinkRefused)
        ReportDamage(lastChunk_, result.code);
    return false;
}

}  // namespace brightmoor::engine
