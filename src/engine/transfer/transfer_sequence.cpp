#include "engine/transfer/transfer_sequence.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "engine/transfer/file_write_callback.h"
#include "engine/transfer/folder_beneath.h"
#include "engine/transfer/transfer_texts.h"
#include "engine/worker/messages.h"
#include "platform/message_box.h"

namespace brightmoor::engine {
namespace {

using platform::MessageIcon;
using platform::ShowMessageBox;

// The bytes at which libbz2 can still tell that a stream does not start: "BZh" and the block size digit.
constexpr std::size_t kStreamSignatureSize = 4;

}  // namespace

void TransferSequence::Begin(DownloadList& list, std::size_t first) {
    Abandon();
    list_ = &list;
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
        if (CrossesLink(error))
            ShowMessageBox(message::ComposeMessage(observer_.MessageText(message::kFolderIsLink), entry.path),
                           std::to_string(error), MessageIcon::Error);
        else if (first)
            ShowMessageBox(observer_.MessageText(message::kFileInUse), std::to_string(error),
                           MessageIcon::Error);
        else
            ShowMessageBox(entry.path, std::to_string(error), MessageIcon::None);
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
    const int error = errno;
    ShowMessageBox(
        "n = " + std::to_string(written) + ", sizeof(buffer) - strm.avail_out = " + std::to_string(size),
        std::to_string(error), MessageIcon::Error);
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
        ShowMessageBox("Hashes mismatch!", entry.path, MessageIcon::Error);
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

// A stream has ended: the entry's file takes its place only when its content is the listed one.
bool TransferSequence::FinishEntry(const char* block, std::size_t size) {
    if (!TakeDecoded(block, size))
        return false;
    decoder_.End();
    parallelDecoder_.End();

    const File& finished = (*list_)[current_];
    const bool first = !finishedAny_;
    finishedAny_ = true;
    if (!ContentIsListed(finished)) {
        file_.Discard();
        hadDigestMismatch_ = true;
        ShowMessageBox("Hashes mismatch!", finished.path, MessageIcon::Error);
    } else if (!file_.Commit()) {
        const int error = errno;
        if (first)
            ShowMessageBox(observer_.MessageText(message::kFileInUse), std::to_string(error),
                           MessageIcon::Error);
        else
            ShowMessageBox(finished.path, std::to_string(error), MessageIcon::None);
        return false;
    }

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

// The same steps as the inline loop below, with the pool's results: they are libbz2's codes, so the
// boxes, `lastDecodeResult` and the retry of a missing entry stay the same.
bool TransferSequence::ConsumeInParallel(std::string_view chunk, std::size_t& offset, ConsumeResult& stop) {
    EntrySink sink(*this);
    const FeedResult result = parallelDecoder_.Feed(chunk.data() + offset, chunk.size() - offset, sink);
    lastDecodeResult_ = result.code;
    if (result.sinkRefused) {
        FailEntry();
        stop = ConsumeResult::Failed;
        return false;
    }
    switch (result.outcome) {
        case DecodeOutcome::Ok:
            if (streamHead_.size() < kStreamSignatureSize)
                streamHead_.append(chunk.substr(offset, kStreamSignatureSize - streamHead_.size()));
            offset = chunk.size();
            return true;
        case DecodeOutcome::StreamEnd:
            offset += result.consumed;
            if (!FinishEntry(nullptr, 0)) {
                FailEntry();
                stop = ConsumeResult::Failed;
                return false;
            }
            return true;
        case DecodeOutcome::NotBzip2:
            FailEntry();
            received_ += static_cast<std::int64_t>(offset);
            replyBytes_ = streamHead_;
            replyNotBzip2_ = true;
            readingReply_ = true;
            stop = TakeReplyText(chunk.substr(offset));
            return false;
        case DecodeOutcome::Error:
            break;
    }
    FailEntry();
    ShowMessageBox(ReplyText(chunk), "BZ_Error: " + std::to_string(result.code), MessageIcon::None);
    stop = ConsumeResult::Failed;
    return false;
}

void TransferSequence::Abandon() {
    FailEntry();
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

ConsumeResult TransferSequence::Consume(std::string_view chunk) {
    if (readingReply_)
        return TakeReplyText(chunk);

    char block[kDecodeBlockSize];
    std::size_t offset = 0;
    while (offset < chunk.size()) {
        // Bytes after the end marker meet the ended decoder below and are refused as damage.
        if (!EntryOpen() && !AtEndMarker() && !OpenEntry())
            return ConsumeResult::Failed;
        if (parallelDecoder_.Active()) {
            ConsumeResult stop = ConsumeResult::GoOn;
            if (!ConsumeInParallel(chunk, offset, stop))
                return stop;
            continue;
        }
        const DecodeStep step =
            decoder_.Decode(chunk.data() + offset, chunk.size() - offset, block, sizeof(block));
        lastDecodeResult_ = step.code;
        switch (step.outcome) {
            case DecodeOutcome::Ok:
                if (!TakeDecoded(block, step.produced)) {
                    FailEntry();
                    return ConsumeResult::Failed;
                }
                if (streamHead_.size() < kStreamSignatureSize)
                    streamHead_.append(chunk.substr(
                        offset, std::min(step.consumed, kStreamSignatureSize - streamHead_.size())));
                break;
            case DecodeOutcome::StreamEnd:
                if (!FinishEntry(block, step.produced)) {
                    FailEntry();
                    return ConsumeResult::Failed;
                }
                break;
            case DecodeOutcome::NotBzip2: {
                // Typically the server's text in place of a stream ("Missing ..."). The entry has produced
                // nothing yet; it is dropped, so that a new request for it starts it afresh, and the text is
                // read on from where the stream was due.
                FailEntry();
                received_ += static_cast<std::int64_t>(offset);
                replyBytes_ = streamHead_;
                replyNotBzip2_ = true;
                readingReply_ = true;
                return TakeReplyText(chunk.substr(offset));
            }
            case DecodeOutcome::Error:
                FailEntry();
                ShowMessageBox(ReplyText(chunk), "BZ_Error: " + std::to_string(step.code), MessageIcon::None);
                return ConsumeResult::Failed;
        }
        offset += step.consumed;
    }

    received_ += static_cast<std::int64_t>(chunk.size());
    observer_.ChunkTaken();
    return ConsumeResult::GoOn;
}

ReplyOutcome TransferSequence::EndReply(bool transportSucceeded) {
    readingReply_ = false;
    if (replyNotBzip2_)
        return ReplyOutcome::NotBzip2;
    return transportSucceeded ? ReplyOutcome::Complete : ReplyOutcome::Failed;
}

}  // namespace brightmoor::engine
