// How the worker shows a transfer sequence: the entry being received on the status line, the bars in
// compressed bytes, the size line on every chunk and the speed line at most once a second.

#include "engine/transfer/transfer_texts.h"
#include "engine/worker/downloader_thread.h"
#include "engine/worker/performance_counter.h"

namespace brightmoor::engine {

void TDownloaderThread::EntryBegun(const File& entry, bool firstOfSequence) {
    QueueStatusWithPath(message::kDownloading, entry.path);
    pending.SetFilePosition(0).SetFileMax(entry.size);
    if (!firstOfSequence)
        return;  // shown with the chunk's progress
    SetLabelVisible(settings_.transferLabel, true);
    SetLabelVisible(settings_.speedLabel, true);
    pending.SetSpeedText({});
    UpdateUI();
    receivedAtLastTick = 0;
}

void TDownloaderThread::ChunkTaken() {
    const std::int64_t received = sequence_.Received();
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
    UpdateUI();
}

}  // namespace brightmoor::engine
