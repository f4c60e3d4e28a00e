#include "engine/transfer/transfer_sequence.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/transfer/folder_beneath.h"
#include "engine/transfer/transfer_texts.h"

namespace brightmoor::engine {
namespace {

// The bytes at which libbz2 can still tell that a stream does not start: "BZh" and the block size digit.
constexpr std::size_t kStreamSignatureSize = 4;

}  // namespace

void TransferSequence::Begin(DownloadList& list, std::filesystem::path localFolder,
                             std::string ownExecutableName, std::size_t first) {
    Abandon();
    list_ = &list;
    localFolder_ = std::move(localFolder);
    ownExecutableName_ = std::move(ownExecutableName);
    current_ = first;
    finishedAny_ = false;
    received_ = 0;
    hadDigestMismatch_ = false;
    stoppedOverLength_ = false;
    readingReply_ = false;
    replyNotBzip2_ = false;
}

void TransferSequence::BeginReply() {
    readingReply_ = false;
    replyNotBzip2_ = false;
    replyBytes_.clear();
}

const File& TransferSequence::CurrentEntry() const {
    static const File kEndMarker;
    return AtEndMarker() ? kEndMarker : (*list_)[current_];
}

bool TransferSequence::AtEndMarker() const {
    return list_ == nullptr || current_ >= list_->size() || (*list_)[current_].IsEndMarker();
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
    digest_.Init();
    sha256_.Init();
    decodedBytes_ = 0;
    parallel_ = WorthDecodingInParallel(entry.size);
    if (parallel_)
        parallelDecoder_.Start();
    else
        decoder_.Start();
    streamHead_.clear();
    observer_.EntryBegun(entry, first);
    return true;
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
        observer_.EntryFailed(failure);
        return false;
    }
    finishedAny_ = true;

    ++current_;
    while (!AtEndMarker() && (*list_)[current_].size == 0)
        ++current_;
    // The next entry is shown as soon as the one before it is done, whether or not its bytes are here.
    return AtEndMarker() || OpenEntry();
}

void TransferSequence::FailEntry() {
    file_.Discard();
    decoder_.End();
    parallelDecoder_.End();
}

bool TransferSequence::EntrySink::Write(const char* data, std::size_t size) {
    return sequence_.TakeDecoded(data, size);
}

void TransferSequence::Abandon() {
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

    EntrySink sink(*this);
    std::size_t offset = 0;
    while (offset < chunk.size()) {
        // Bytes after the end marker meet the ended inline decoder below and are refused as damage.
        if (!EntryOpen() && !AtEndMarker() && !OpenEntry())
            return ConsumeResult::Failed;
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
                received_ += static_cast<std::int64_t>(offset);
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

    received_ += static_cast<std::int64_t>(chunk.size());
    observer_.ChunkTaken();
    return ConsumeResult::GoOn;
}

ReplyOutcome TransferSequence::EndReply(bool transportSucceeded) {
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
