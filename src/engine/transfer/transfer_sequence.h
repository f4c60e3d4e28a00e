#pragma once
// One transfer sequence: the replies that together carry the bzip2 streams of a DownloadList, one
// stream per entry in list order, with nothing between them. A stream may end exactly where a reply ends
// and the next entry's stream begin in the next reply, so the decoder, the digest and the staged file
// live here, across replies, rather than in a transfer.
//
// Invariants kept by the verbs below:
// - an entry is open (staged file, decoder and digest running) exactly while its stream is under way;
// - an entry's target changes only when its whole stream has arrived with the listed MD5 (and the listed
//   SHA-256 and length, where the list gives them);
// - no entry decodes to more than its listed length: decoding stops there;
// - `current` only moves forward and stops at the end marker.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "engine/transfer/bz2_block_pool.h"
#include "engine/transfer/bz2_decoder.h"
#include "engine/transfer/inline_bz2_decoder.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/parallel_bz2_decoder.h"
#include "engine/transfer/sha256_context.h"
#include "engine/transfer/staged_file.h"
#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

// Why an entry of the sequence could not be taken. The sequence says what happened; whoever shows its
// progress decides what the user sees.
struct EntryFailure {
    enum class Kind {
        FileError,     // the staged file could not be created or put in place (`error` is errno)
        FolderIsLink,  // a folder on the entry's path is a symbolic link
        WriteFailed,   // fewer bytes written than decoded (`written` of `size`, `error` is errno)
        Mismatch,      // another digest or length than listed
        Damaged,       // libbz2 refused the stream (`error` is its code, `reply` the chunk as text)
    };
    Kind kind = Kind::FileError;
    std::string path;              // the entry's list path
    bool firstOfSequence = false;  // the entry is the first its sequence opened
    int error = 0;
    std::size_t written = 0;
    std::size_t size = 0;
    std::string reply;
};

// What the sequence tells whoever shows its progress. Every call comes from inside Consume or EndReply.
class SequenceObserver {
  public:
    virtual ~SequenceObserver() = default;
    // The stream of `entry` has begun; `firstOfSequence` for the first entry the sequence opens.
    virtual void EntryBegun(const File& entry, bool firstOfSequence) = 0;
    // A chunk has been taken in full.
    virtual void ChunkTaken() = 0;
    // An entry could not be taken; shown at once, since the sequence may go on with the next entry.
    virtual void EntryFailed(const EntryFailure& failure) = 0;
};

enum class ConsumeResult {
    GoOn,      // take the next chunk
    NotBzip2,  // where a stream was due the reply is something else (kept in ServerReply); stop the reply
    Failed,    // the reply cannot go on; the reason has been shown
};

enum class ReplyOutcome {
    Complete,  // the transport succeeded and every byte was a stream's
    NotBzip2,  // the reply held something else where a stream was due: the entry can be asked for again
    Failed,    // the transport failed, or the bytes could not be used
};

class TransferSequence {
  public:
    explicit TransferSequence(SequenceObserver& observer);

    // Begins a sequence over `list`, which ends with the end marker, at entry `first`. The entries' paths
    // resolve against `localFolder` (empty: the working folder). An entry named `ownExecutableName`
    // (the running launcher's file), first in its sequence, is received beside it as name + ".new".
    void Begin(DownloadList& list, std::filesystem::path localFolder, std::string ownExecutableName,
               std::size_t first = 0);
    // A reply of the sequence begins.
    void BeginReply();
    // The next bytes of the reply.
    ConsumeResult Consume(std::string_view chunk);
    // The reply has ended; `transportSucceeded` is libcurl's verdict. A reply that stops inside a
    // stream is not complete: its entry cannot be checked.
    ReplyOutcome EndReply(bool transportSucceeded);
    // Drops the entry under way after a failed reply: its staged bytes are removed, its target keeps
    // its old content. The next reply starts that entry afresh.
    void Abandon();

    bool AllEntriesReceived() const;
    // True once any entry of the sequence arrived with a digest other than the listed one. Its bytes
    // were discarded and its old file kept; the run must not count as a success.
    bool HadDigestMismatch() const { return hadDigestMismatch_; }
    // True once an entry decoded past its listed length: its decoding stopped there (a decompression
    // bomb costs at most that length on disk) and the reply was given up. It counts as a mismatch too.
    bool StoppedOverLength() const { return stoppedOverLength_; }
    std::size_t Current() const { return current_; }
    // The entry being received; the end marker once everything has arrived.
    const File& CurrentEntry() const;
    bool EntryOpen() const { return entryOpen_; }
    // Compressed bytes of this sequence taken so far, and of the current entry's stream.
    std::int64_t Received() const { return received_; }
    // (After the last stream: that stream's whole length.)
    std::uint64_t EntryConsumed() const {
        if (heldConsumed_)
            return heldConsumed_;
        return parallel_ ? parallelDecoder_.CompressedConsumed() : decoder_.CompressedConsumed();
    }
    int LastDecodeResult() const { return lastDecodeResult_; }
    // The latest reply text found where a stream was due, as UTF-8, at most kReplyTextLimit bytes of it.
    // Kept for the whole run: it names a missing object when the retry fails too.
    const std::string& ServerReply() const { return serverReply_; }

    // A reply that is not a stream is read this far (or to its end) before the transfer stops, so that
    // a "Missing <name>" split over several chunks can still be read whole.
    static constexpr std::size_t kReplyTextLimit = 4096;

  private:
    // One small stream of the reply, whole, on the pool.
    struct HeldStream {
        std::size_t index;
        std::shared_ptr<BlockJob> job;
        std::uint64_t end;  // `collected_` at its last byte
    };
    // A chunk of the reply with bytes not yet written; kept whole, for the box of damage found in it.
    struct HeldChunk {
        std::string bytes;
        std::size_t from;             // the first byte not yet written
        std::int64_t receivedBefore;  // `received_` before the chunk came
    };
    enum class Written { Done, Again, Failed };

    bool AtEndMarker(std::size_t index) const;
    bool AtEndMarker() const { return AtEndMarker(current_); }
    bool Holdable(std::size_t index) const;
    std::size_t NextWithBytes(std::size_t index) const;
    // The decode loop on this thread; `fresh` for a chunk not seen before (it counts as received), else
    // a held chunk decoded again here. `receivedBefore` is `received_` before the chunk came.
    ConsumeResult ConsumeDirect(std::string_view chunk, std::size_t offset, bool fresh,
                                std::int64_t receivedBefore);
    // Small streams are taken whole from the reply, by their listed size, and decoded on the pool while
    // the finished ones are written here, in list order.
    ConsumeResult ConsumeHeld(std::string_view chunk, std::size_t offset, bool fresh,
                              std::int64_t receivedBefore);
    void Submit();
    // Writes the oldest held stream's output, waiting for it.
    Written WriteFront();
    // Writes the held streams that are due: every one when `all`, else those far enough behind.
    std::optional<ConsumeResult> WriteDue(bool wait);
    // Writes the oldest held stream. Nothing when it was written; otherwise how the reply goes on: failed,
    // or (a stream that did not decode cleanly) decoded on this thread from that stream on.
    std::optional<ConsumeResult> WriteFrontOrEnd();
    // Writes every held stream; false when the sequence cannot go on (the reason has been shown).
    std::optional<ConsumeResult> WriteAllHeld();
    // The oldest held stream (or the one being taken) is decoded here instead, from its first byte, as if
    // it had never been held, so that verdicts and boxes are this thread's own. `rest`: so is the rest
    // of the reply.
    ConsumeResult DecodeHeldHere(bool rest);
    void DropHeld();
    bool ReopenEntry();
    void StartDecoder();
    bool OpenEntry();
    bool WriteBlock(const char* block, std::size_t size);
    // Digests and writes decoded bytes of the entry under way, unless they take it past its length.
    bool TakeDecoded(const char* block, std::size_t size);
    bool ContentIsListed(const File& entry);
    bool FinishEntry();
    // The verdict on a pool-decoded stream that the reply ended inside; false when it is damage.
    bool SettleParallelEntry();
    ConsumeResult TakeReplyText(std::string_view bytes);
    void FailEntry();
    EntryFailure Failure(EntryFailure::Kind kind, const std::string& path, int error) const;
    // libbz2 refused the stream; `chunk` is the reply's chunk that held the damage.
    void ReportDamage(std::string_view chunk, int code);

    SequenceObserver& observer_;
    std::filesystem::path localFolder_;
    std::string ownExecutableName_;

    DownloadList* list_ = nullptr;
    std::size_t current_ = 0;
    bool finishedAny_ = false;  // until then, the entry under way is the first of the sequence
    std::int64_t received_ = 0;
    int lastDecodeResult_ = BZ_OK;
    bool hadDigestMismatch_ = false;
    bool stoppedOverLength_ = false;

    // Takes decoded bytes in order: digest, then the staged file.
    class EntrySink final : public DecodedSink {
      public:
        explicit EntrySink(TransferSequence& sequence) : sequence_(sequence) {}
        bool Write(const char* data, std::size_t size) override;

      private:
        TransferSequence& sequence_;
    };

    bool entryOpen_ = false;  // the entry's staged file is open and its content under way
    std::string target_;      // where the open entry's file goes

    Bz2BlockPool streamPool_;
    std::deque<HeldStream> held_;
    std::deque<HeldChunk> heldChunks_;
    std::string collecting_;           // the bytes so far of the stream being taken
    std::size_t collectingIndex_ = 0;  // its entry, while `holding_`
    bool holding_ = false;             // the reply's bytes go to held streams
    std::size_t heldCompressed_ = 0;   // bytes of held streams not yet written
    std::uint64_t collected_ = 0;      // bytes taken into held streams this reply
    std::uint64_t heldConsumed_ = 0;   // the written held stream's length, for progress
    bool holdingOff_ = false;          // this reply decodes every stream here
    std::size_t replyFirst_ = 0;       // the entry the reply starts with
    std::size_t decodeHereIndex_ = static_cast<std::size_t>(-1);  // the entry that failed when held

    InlineBz2Decoder decoder_;
    // Large entries are decoded block by block on every core; small ones are held whole (above), and
    // decoded inline only where holding them did not work out.
    ParallelBz2Decoder parallelDecoder_;
    bool parallel_ = false;
    std::string lastChunk_;  // the last chunk fed to the pool, for the box of damage found at the end
    Md5Context digest_;
    Sha256Context sha256_;
    std::int64_t decodedBytes_ = 0;  // of the entry under way
    StagedFile file_;
    // The first bytes of the stream under way: a reply such as "Bad Gateway" whose "B" arrived at the
    // end of the previous chunk is recognised only at its second byte.
    std::string streamHead_;
    // Reply text being read after a stream was found missing; `readingReply_` until the limit or the end.
    std::string replyBytes_;
    bool readingReply_ = false;
    bool replyNotBzip2_ = false;
    std::string serverReply_;
};

}  // namespace brightmoor::engine
