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
using Kind = StepOutcome::Kind;

StepOutcome DownloadFailed(std::string text) {
    return StepOutcome::Of(Kind::DownloadFailed, 0, {}, std::move(text));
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

// One large entry on its own handle.
StepOutcome FetchAlone(const RunContext& run) {
    TransferSequence& sequence = run.session.Sequence();
    const std::size_t before = sequence.Current();
    EasyHandle handle;
    if (!handle.Create())
        return DownloadFailed(sequence.CurrentEntry().path);
    run.session.url =
        SingleObjectUrl(run.Settings().serverUrl, sequence.CurrentEntry().path, run.report.Boxes());
    SetFileTransferOptions(handle.Get(), run.session);
    curl_easy_setopt(handle.Get(), CURLOPT_URL, run.session.url.c_str());
    const ReplyOutcome outcome = PerformFileTransfer(handle.Get(), run.session);
    handle.Free();
    // A reply that stops inside the stream is complete to libcurl but leaves the entry unchecked.
    if (outcome == ReplyOutcome::Complete && sequence.Current() > before)
        return {};
    sequence.Abandon();
    if (run.Stopped())
        return StepOutcome::Of(Kind::Stopped);
    // An entry stopped at its listed length has had its box; it ends the run as a mismatch does.
    if (sequence.StoppedOverLength())
        return StepOutcome::Of(Kind::NotPlaced);
    const std::string transport = TransportFailureText(run.session);
    return DownloadFailed(sequence.CurrentEntry().path + (transport.empty() ? "" : "\n" + transport));
}

StepOutcome FetchInBatches(const RunContext& run, DownloadList& list) {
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
        run.session.postBody = BatchRequestBody(BatchRequestList(list, first, end, run.report.Boxes()));
        curl_easy_setopt(handle, CURLOPT_POSTFIELDS, run.session.postBody.c_str());
        const ReplyOutcome outcome = PerformFileTransfer(handle, run.session);
        if (outcome == ReplyOutcome::Complete && sequence.Current() >= end) {
            first = end;
            continue;
        }
        if (run.Stopped()) {
            sequence.Abandon();
            return StepOutcome::Of(Kind::Stopped);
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
            return StepOutcome::Of(Kind::NotPlaced);
        // A reply that ends inside a stream, or before every entry of its batch, is a failed transfer.
        // A transport failure is told in libcurl's words; an earlier reply's text would not explain it.
        const std::string transport = TransportFailureText(run.session);
        return DownloadFailed((transport.empty() ? ShortenedReply(sequence.ServerReply()) : transport) +
                              "\n" + run.report.MessageText(message::kPathCaseSensitive));
    }
    return {};
}

}  // namespace

StepOutcome CreateFolders(const RunContext& run, const DownloadList& list) {
    for (const std::string& folder : FoldersToCreate(list)) {
        // Made and opened component by component below the game folder: a folder that is a symbolic
        // link to elsewhere is refused rather than written into.
        if (OpenFolderBeneath(run.configuration.localFolder, folder, true).IsOpen())
            continue;
        const int error = errno;
        return StepOutcome::Of(Kind::FolderMissing, CrossesLink(error) ? message::kFolderIsLink : 0, folder,
                               std::to_string(error));
    }
    return {};
}

StepOutcome DownloadFiles(const RunContext& run, DownloadList& list, const std::string& ownExecutableName) {
    if (StepOutcome folders = CreateFolders(run, list); !folders.GoesOn())
        return folders;
    if (list.empty())
        return StepOutcome::Of(Kind::Complete, message::kAllUpToDate);
    EnsureGameFolder(run);
    run.report.SetTaskbarState(TaskbarProgressState::Normal);

    run.session.BeginSequence(list, run.configuration.localFolder, ownExecutableName);
    run.report.Pending().SetTotalPosition(0).SetTotalMax(run.session.total);
    run.report.UpdateUI();
    SetFileTransferOptions(run.session.easy.Get(), run.session);

    TransferSequence& sequence = run.session.Sequence();
    while (!sequence.AllEntriesReceived() && sequence.CurrentEntry().size > kLargeFileThreshold) {
        if (StepOutcome alone = FetchAlone(run); !alone.GoesOn())
            return alone;
    }
    if (StepOutcome batches = FetchInBatches(run, list); !batches.GoesOn())
        return batches;

    // An entry that arrived with another digest kept its old file; the run must not pass for a success.
    if (sequence.HadDigestMismatch())
        return StepOutcome::Of(Kind::NotPlaced);
    return StepOutcome::Of(Kind::Complete, message::kDownloadComplete);
}

}  // namespace brightmoor::engine
