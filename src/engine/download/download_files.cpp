#include "engine/download/download_files.h"

#include <cerrno>
#include <filesystem>
#include <string>
#include <system_error>

#include "engine/download/download_plan.h"
#include "engine/http/easy_handle.h"
#include "engine/http/transfer_options.h"
#include "engine/http/transfer_session.h"
#include "engine/transfer/folder_beneath.h"
#include "engine/transfer/staged_file.h"

namespace brightmoor::engine {
namespace {

using platform::MessageIcon;

constexpr const char* kUnableToDownload = "Unable to download...";

// A failure with a box: the status line is marked first, the box shown, then the text delivered.
void ReportFailure(const RunContext& run, const std::string& text) {
    run.report.MarkStatus(message::kCouldNotUpdate);
    run.report.ShowBox(text, kUnableToDownload, MessageIcon::Error);
    run.report.QueueStatus(message::kCouldNotUpdate);
    run.report.UpdateUI();
}

// The folder of the game executable, which the Start button needs even when no entry lies in it.
void EnsureGameFolder(const RunContext& run) {
    const std::filesystem::path game = LocalPath(run.configuration.localFolder, run.Settings().gamePath);
    std::error_code error;
    if (game.has_parent_path())
        std::filesystem::create_directories(game.parent_path(), error);
    if (error)
        run.report.ShowBox("Nie utworzono dla run_custom", "", MessageIcon::Error);
}

// One large entry on its own handle. False after the failure has been reported.
bool FetchAlone(const RunContext& run) {
    TransferSequence& sequence = run.session.Sequence();
    const std::size_t before = sequence.Current();
    EasyHandle handle;
    if (!handle.Create()) {
        ReportFailure(run, sequence.CurrentEntry().path);
        return false;
    }
    run.session.url = SingleObjectUrl(run.Settings().serverUrl, sequence.CurrentEntry().path);
    SetFileTransferOptions(handle.Get(), run.session);
    curl_easy_setopt(handle.Get(), CURLOPT_URL, run.session.url.c_str());
    const ReplyOutcome outcome = PerformFileTransfer(handle.Get(), run.session);
    handle.Free();
    // A reply that stops inside the stream is complete to libcurl but leaves the entry unchecked.
    if (outcome == ReplyOutcome::Complete && sequence.Current() > before)
        return true;
    sequence.Abandon();
    // An entry stopped at its listed length has had its box; it ends the run as a mismatch does.
    if (!run.Stopped() && !sequence.StoppedOverLength()) {
        const std::string transport = TransportFailureText(run.session);
        ReportFailure(run, sequence.CurrentEntry().path + (transport.empty() ? "" : "\n" + transport));
    }
    return false;
}

DownloadResult ReportMismatch(const RunContext& run) {
    run.report.QueueStatus(message::kCouldNotUpdate);
    run.report.UpdateUI();
    return DownloadResult::Mismatched;
}

DownloadResult FetchInBatches(const RunContext& run, DownloadList& list) {
    TransferSequence& sequence = run.session.Sequence();
    CURL* handle = run.session.easy.Get();
    run.session.easy.Reset();
    SetFileTransferOptions(handle, run.session);
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    run.session.url = run.Settings().serverUrl + "download.php";
    curl_easy_setopt(handle, CURLOPT_URL, run.session.url.c_str());

    const std::size_t endMarker = list.size() - 1;
    std::string lastFailedPath;
    std::size_t first = sequence.Current();
    while (first < endMarker) {
        const std::size_t end = BatchEnd(list, first, endMarker);
        // libcurl does not copy a POST body: it lives in the session until the transfer has ended.
        run.session.postBody = BatchRequestBody(BatchRequestList(list, first, end));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, run.session.postBody.c_str());
        const ReplyOutcome outcome = PerformFileTransfer(handle, run.session);
        if (outcome == ReplyOutcome::Complete && sequence.Current() >= end) {
            first = end;
            continue;
        }
        if (run.Stopped()) {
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
            return ReportMismatch(run);
        // A reply that ends inside a stream, or before every entry of its batch, is a failed transfer.
        // A transport failure is told in libcurl's words; an earlier reply's text would not explain it.
        const std::string transport = TransportFailureText(run.session);
        ReportFailure(run, (transport.empty() ? ShortenedReply(sequence.ServerReply()) : transport) + "\n" +
                               run.report.MessageText(message::kPathCaseSensitive));
        return DownloadResult::Failed;
    }
    return DownloadResult::Complete;
}

}  // namespace

bool CreateFolders(const RunContext& run, const DownloadList& list) {
    for (const std::string& folder : FoldersToCreate(list)) {
        // Made and opened component by component below the game folder: a folder that is a symbolic
        // link to elsewhere is refused rather than written into.
        if (OpenFolderBeneath(run.configuration.localFolder, folder, true).IsOpen())
            continue;
        const int error = errno;
        if (CrossesLink(error))
            run.report.ShowBox(
                message::ComposeMessage(run.report.MessageText(message::kFolderIsLink), folder),
                std::to_string(error), MessageIcon::Error);
        else
            run.report.ShowBox(folder, std::to_string(error), MessageIcon::None);
        return false;
    }
    return true;
}

DownloadResult DownloadFiles(const RunContext& run, DownloadList& list,
                             const std::string& ownExecutableName) {
    if (!CreateFolders(run, list)) {
        run.report.MarkStatus(message::kCouldNotUpdate);
        run.report.QueueStatus(message::kCouldNotUpdate);
        run.report.UpdateUI();
        return DownloadResult::FolderMissing;
    }
    if (list.empty()) {
        run.report.QueueStatus(message::kAllUpToDate);
        run.report.UpdateUI();
        return DownloadResult::Complete;
    }
    EnsureGameFolder(run);
    run.report.SetTaskbarState(TaskbarProgressState::Normal);

    run.session.BeginSequence(list, run.configuration.localFolder, ownExecutableName);
    run.report.Pending().SetTotalPosition(0).SetTotalMax(run.session.total);
    run.report.UpdateUI();
    SetFileTransferOptions(run.session.easy.Get(), run.session);

    TransferSequence& sequence = run.session.Sequence();
    while (!sequence.AllEntriesReceived() && sequence.CurrentEntry().size > kLargeFileThreshold) {
        if (!FetchAlone(run)) {
            if (run.Stopped())
                return DownloadResult::Stopped;
            return sequence.StoppedOverLength() ? ReportMismatch(run) : DownloadResult::Failed;
        }
    }
    const DownloadResult result = FetchInBatches(run, list);
    if (result != DownloadResult::Complete)
        return result;

    // An entry that arrived with another digest kept its old file; the run must not pass for a success.
    if (sequence.HadDigestMismatch())
        return ReportMismatch(run);
    run.report.QueueStatus(message::kDownloadComplete);
    run.report.UpdateUI();
    return DownloadResult::Complete;
}

}  // namespace brightmoor::engine
