#include "engine/transfer/file_write_callback.h"

#include <cerrno>
#include <string>
#include <string_view>

#include "engine/transfer/transfer_texts.h"
#include "engine/worker/downloader_thread.h"
#include "engine/worker/performance_counter.h"
#include "platform/message_box.h"

namespace brightmoor::engine {
namespace {

using platform::MessageIcon;
using platform::ShowMessageBox;

// Boxes that only name what failed carry no icon.
constexpr MessageIcon kPlainIcon = MessageIcon::None;

bool AtEndMarker(const TDownloaderThread& worker) {
    return worker.current >= worker.entries->size() || (*worker.entries)[worker.current].IsEndMarker();
}

bool WriteBlock(TDownloaderThread& worker, const char* block, std::size_t produced) {
    const std::size_t written = worker.outputFile.Write(block, produced);
    if (written == produced)
        return true;
    const int error = errno;
    ShowMessageBox(
        "n = " + std::to_string(written) + ", sizeof(buffer) - strm.avail_out = " + std::to_string(produced),
        std::to_string(error), MessageIcon::Error);
    return false;
}

// The first bytes of a sequence: open the first entry's file. The running launcher's own image cannot be
// overwritten while it runs, so a file of that name is received beside it as ".new".
bool BeginSequence(TDownloaderThread& worker) {
    const File& entry = worker.CurrentEntry();
    std::string target = entry.path;
    if (target == worker.ownExecutableName)
        target += ".new";
    // A transfer that was refused at its very first bytes may have left the file open; it is reopened.
    worker.outputFile.Close();
    if (!worker.outputFile.Open(LocalPath(worker.localFolder, target))) {
        const int error = errno;
        ShowMessageBox(worker.MessageText(message::kFileInUse), std::to_string(error), MessageIcon::Error);
        return false;
    }
    worker.digest.Init();
    worker.decoder.Start();

    const DownloadSettings& settings = worker.Settings();
    worker.QueueStatusWithPath(message::kDownloading, entry.path);
    worker.SetLabelVisible(settings.transferLabel, true);
    worker.SetLabelVisible(settings.speedLabel, true);
    worker.pending.SetFilePosition(0).SetFileMax(entry.size).SetSpeedText({});
    worker.UpdateUI();
    worker.receivedAtLastTick = 0;
    return true;
}

// A stream has ended: finish its file, check it, and open the next entry that has bytes to receive.
bool FinishEntry(TDownloaderThread& worker, const char* block, std::size_t produced) {
    worker.digest.Update(block, produced);
    const Md5Digest digest = worker.digest.Final();
    if (!WriteBlock(worker, block, produced))
        return false;
    worker.outputFile.Close();
    worker.decoder.End();

    const File& finished = worker.CurrentEntry();
    if (digest != finished.hash) {
        // The file stays as received and the transfer goes on, but the run must not end as a success.
        worker.hadDigestMismatch = true;
        ShowMessageBox("Hashes mismatch!", finished.path, MessageIcon::Error);
    }

    ++worker.current;
    while (!AtEndMarker(worker) && worker.CurrentEntry().size == 0)
        ++worker.current;
    // Nothing more is expected; bytes that still come meet the ended decoder and abort the transfer.
    if (AtEndMarker(worker))
        return true;

    const File& next = worker.CurrentEntry();
    if (!worker.outputFile.Open(LocalPath(worker.localFolder, next.path))) {
        const int error = errno;
        ShowMessageBox(next.path, std::to_string(error), kPlainIcon);
        return false;
    }
    worker.digest.Init();
    worker.decoder.Start();
    worker.QueueStatusWithPath(message::kDownloading, next.path);
    worker.pending.SetFilePosition(0).SetFileMax(next.size);
    return true;
}

void UpdateProgress(TDownloaderThread& worker) {
    worker.pending.SetTotalPosition(worker.received)
        .SetFilePosition(static_cast<std::int64_t>(worker.decoder.CompressedConsumed()))
        .SetTransferText(TransferText(worker.received, worker.total));

    // The speed line changes at most once a second.
    worker.now = ReadPerformanceCounter();
    const std::int64_t elapsed = worker.now - worker.lastTick;
    if (elapsed > worker.tickFrequency) {
        const double seconds = static_cast<double>(elapsed) / static_cast<double>(worker.tickFrequency);
        worker.pending.SetSpeedText(
            SpeedText(static_cast<double>(worker.received - worker.receivedAtLastTick) / seconds));
        worker.lastTick = worker.now;
        worker.receivedAtLastTick = worker.received;
    }
    worker.UpdateUI();
}

}  // namespace

std::size_t FileWriteCallback(char* data, std::size_t size, std::size_t count, void* userData) {
    auto& worker = *static_cast<TDownloaderThread*>(userData);
    const std::size_t n = size * count;
    const std::string_view chunk(data, n);

    if (worker.received == 0 && !BeginSequence(worker))
        return 0;

    char block[kDecodeBlockSize];
    std::size_t offset = 0;
    while (offset < n) {
        const DecodeStep step = worker.decoder.Decode(data + offset, n - offset, block, sizeof(block));
        worker.lastDecodeResult = step.code;
        switch (step.outcome) {
            case DecodeOutcome::Ok:
                worker.digest.Update(block, step.produced);
                if (!WriteBlock(worker, block, step.produced))
                    return 0;
                break;
            case DecodeOutcome::StreamEnd:
                if (!FinishEntry(worker, block, step.produced))
                    return 0;
                break;
            case DecodeOutcome::NotBzip2:
                // Typically the server's text in place of a stream ("Missing ..."). The reply is kept from
                // where the stream was due, without the tail of the stream before it, so that the text can
                // be read and recognised. The open file and digest stay, so a retry of this entry continues
                // into them with a fresh decoder.
                worker.decoder.Start();
                worker.serverReply = ReplyText(chunk.substr(offset));
                worker.received += static_cast<std::int64_t>(offset);
                return 0;
            case DecodeOutcome::Error:
                worker.outputFile.Close();
                worker.decoder.End();
                ShowMessageBox(ReplyText(chunk), "BZ_Error: " + std::to_string(step.code), kPlainIcon);
                return 0;
        }
        offset += step.consumed;
    }

    worker.received += static_cast<std::int64_t>(n);
    UpdateProgress(worker);
    return n;
}

}  // namespace brightmoor::engine
