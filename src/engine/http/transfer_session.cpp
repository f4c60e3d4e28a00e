// How a transfer sequence is shown: the entry being received on the status line, the bars in compressed
// bytes, the size line on every chunk and the speed line at most once a second.

#include "engine/http/transfer_session.h"

#include "engine/http/performance_counter.h"
#include "engine/run/run_boxes.h"
#include "engine/transfer/transfer_texts.h"

namespace brightmoor::engine {

TransferSession::TransferSession(Reporter& reporter, std::stop_token stop)
    : tickFrequency(PerformanceCounterFrequency()), reporter_(reporter), stop_(std::move(stop)) {}

void TransferSession::BeginSequence(DownloadList& list, const std::filesystem::path& localFolder,
                                    const std::string& ownExecutableName, std::size_t first) {
    sequence_.Begin(list, localFolder, ownExecutableName, first);
    lastTick = ReadPerformanceCounter();
}

void TransferSession::EntryBegun(const File& entry, bool firstOfSequence) {
    reporter_.QueueStatusWithPath(message::kDownloading, entry.path);
    reporter_.Pending().SetFilePosition(0).SetFileMax(entry.size);
    if (!firstOfSequence)
        return;  // shown with the chunk's progress
    reporter_.SetLineVisible(TransferLine::Transfer, true);
    reporter_.SetLineVisible(TransferLine::Speed, true);
    reporter_.Pending().SetSpeedText({});
    reporter_.UpdateUI();
    receivedAtLastTick = 0;
}

void TransferSession::ChunkTaken() {
    const std::int64_t received = sequence_.Received();
    Fields& pending = reporter_.Pending();
    pending.SetTotalPosition(received)
        .SetFilePosition(static_cast<std::int64_t>(sequence_.EntryConsumed()))
        .SetTransferText(TransferText(received, total));

    now = ReadPerformanceCounter();
    const std::int64_t elapsed = now - lastTick;
    if (elapsed > tickFrequency) {
        const double seconds = static_cast<double>(elapsed) / static_cast<double>(tickFrequency);
        pending.SetSpeedText(SpeedText(static_cast<double>(received - receivedAtLastTick) / seconds));
        lastTick = now;
        receivedAtLastTick = received;
    }
    reporter_.UpdateUI();
}

void TransferSession::EntryFailed(const EntryFailure& failure) {
    ShowEntryFailure(reporter_, failure);
}

}  // namespace brightmoor::engine
