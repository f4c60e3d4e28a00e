#include "engine/download/download_files.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/download/download_plan.h"
#include "engine/http/easy_handle.h"
#include "engine/http/transfer_options.h"
#include "engine/transfer/folder_beneath.h"
#include "engine/transfer/staged_file.h"
#include "engine/worker/downloader_thread.h"
#include "platform/message_box.h"

namespace brightmoor::engine {
namespace {

using platform::MessageIcon;
using platform::ShowMessageBox;

constexpr const char* kUnableToDownload = "Unable to download...";

// A failure with a box: the status line is marked first, the box shown, then the text delivered.
void ReportFailure(TDownloaderThread& worker, const std::string& text) {
    worker.Settings().statusLabel->SetTag(message::kCouldNotUpdate);
    ShowMessageBox(text, kUnableToDownload, MessageIcon::Error);
    worker.QueueStatus(message::kCouldNotUpdate);
    worker.UpdateUI();
}

// The folder of the game executable, which the Start button needs even when no entry lies in it.
void EnsureGameFolder(TDownloaderThread& worker) {
    const std::filesystem::path game = LocalPath(worker.localFolder, worker.Settings().gamePath);
    std::error_code error;
    if (game.has_parent_path())
        std::filesystem::create_directories(game.parent_path(), error);
    if (error)
        ShowMessageBox("Nie utworzono dla run_custom", "", MessageIcon::Error);
}

// One large entry on its own handle. False after the failure has been reported.
bool FetchAlone(TDownloaderThread& worker) {
    TransferSequence& sequence = worker.Sequence();
    const std::size_t before = sequence.Current();
    EasyHandle handle;
    if (!handle.Create()) {
        ReportFailure(worker, sequence.CurrentEntry().path);
        return false;
    }
    worker.url = SingleObjectUrl(worker.Settings().serverUrl, sequence.CurrentEntry().path);
    SetFileTransferOptions(handle.Get(), worker);
    curl_easy_setopt(handle.Get(), CURLOPT_URL, worker.url.c_str());
    const ReplyOutcome outcome = PerformFileTransfer(handle.Get(), worker);
    handle.Free();
    // A reply that stops inside the stream is complete to libcurl but leaves the entry unchecked.
    if (outcome == ReplyOutcome::Complete && sequence.Current() > before)
        return true;
    sequence.Abandon();
    // An entry stopped at its listed length has had its box; it ends the run as a mismatch does.
    if (!worker.Terminated() && !sequence.StoppedOverLength()) {
        const std::string transport = TransportFailureText(worker);
        ReportFailure(worker, sequence.CurrentEntry().path + (transport.empty() ? "" : "\n" + transport));
    }
    return false;
}

DownloadResult ReportMismatch(TDownloaderThread& worker) {
    worker.QueueStatus(message::kCouldNotUpdate);
    worker.UpdateUI();
    return DownloadResult::Mismatched;
}

DownloadResult FetchInBatches(TDownloaderThread& worker, DownloadList& list) {
    TransferSequence& sequence = worker.Sequence();
    CURL* handle = worker.easy.Get();
    worker.easy.Reset();
    SetFileTransferOptions(handle, worker);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    worker.url = worker.Settings().serverUrl + "download.php";
    curl_easy_setopt(handle, CURLOPT_URL, worker.url.c_str());

    const std::size_t endMarker = list.size() - 1;
    std::string lastFailedPath;
    std::size_t first = sequence.Current();
    while (first < endMarker) {
        const std::size_t end = BatchEnd(list, first, endMarker);
        // libcurl does not copy a POST body: it lives in the worker until the transfer has ended.
        worker.postBody = BatchRequestBody(BatchRequestList(list, first, end));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, worker.postBody.c_str());
        const ReplyOutcome outcome = PerformFileTransfer(handle, worker);
        if (outcome == ReplyOutcome::Complete && sequence.Current() >= end) {
            first = end;
            continue;
        }
        if (worker.Terminated()) {
            sequence.Abandon();
            return DownloadResult::Stopped;
        }
        // The server answered with text where an entry's stream was due (typically "Missing ..."): ask
        // once more, starting at that entry, before giving up on it.
        const std::string& path = sequence.CurrentEntry().path;
        if (outcome == ReplyOutcome::NotBzip2 && path != lastFailedPath) {
            lastFailedPath = path;
            sequence.Abandon();
            first = sequence.Current();
            continue;
        }
        sequence.Abandon();
        if (sequence.StoppedOverLength())
            return ReportMismatch(worker);
        // A reply that ends inside a stream, or before every entry of its batch, is a failed transfer.
        // A transport failure is told in libcurl's words; an earlier reply's text would not explain it.
        const std::string transport = TransportFailureText(worker);
        ReportFailure(worker, (transport.empty() ? ShortenedReply(sequence.ServerReply()) : transport) +
                                  "\n" + worker.MessageText(message::kPathCaseSensitive));
        return DownloadResult::Failed;
    }
    return DownloadResult::Complete;
}

}  // namespace

bool CreateFolders(TDownloaderThread& worker, const DownloadList& list) {
    for (const std::string& folder : FoldersToCreate(list)) {
        // Made and opened component by component below the game folder: a folder that is a symbolic
        // link to elsewhere is refused rather than written into.
        if (OpenFolderBeneath(worker.localFolder, folder, true).IsOpen())
            continue;
        const int error = errno;
        if (CrossesLink(error))
            ShowMessageBox(message::ComposeMessage(worker.MessageText(message::kFolderIsLink), folder),
                           std::to_string(error), MessageIcon::Error);
        else
            ShowMessageBox(folder, std::to_string(error), MessageIcon::None);
        return false;
    }
    return true;
}

DownloadResult DownloadFiles(TDownloaderThread& worker, DownloadList& list) {
    if (!CreateFolders(worker, list)) {
        worker.Settings().statusLabel->SetTag(message::kCouldNotUpdate);
        worker.QueueStatus(message::kCouldNotUpdate);
        worker.UpdateUI();
        return DownloadResult::FolderMissing;
    }
    if (list.empty()) {
        worker.QueueStatus(message::kAllUpToDate);
        worker.UpdateUI();
        return DownloadResult::Complete;
    }
    EnsureGameFolder(worker);
    worker.SetTaskbarState(TaskbarProgressState::Normal);

    worker.BeginSequence(list);
    worker.pending.SetTotalPosition(0).SetTotalMax(worker.total);
    worker.UpdateUI();
    SetFileTransferOptions(worker.easy.Get(), worker);

    TransferSequence& sequence = worker.Sequence();
    while (!sequence.AllEntriesReceived() && sequence.CurrentEntry().size > kLargeFileThreshold) {
        if (!FetchAlone(worker)) {
            if (worker.Terminated())
                return DownloadResult::Stopped;
            return sequence.StoppedOverLength() ? ReportMismatch(worker) : DownloadResult::Failed;
        }
    }
    const DownloadResult result = FetchInBatches(worker, list);
    if (result != DownloadResult::Complete)
        return result;

    // An entry that arrived with another digest kept its old file; the run must not pass for a success.
    if (sequence.HadDigestMismatch())
        return ReportMismatch(worker);
    worker.QueueStatus(message::kDownloadComplete);
    worker.UpdateUI();
    return DownloadResult::Complete;
}

}  // namespace brightmoor::engine
