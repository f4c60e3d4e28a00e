#include "engine/worker/update_run.h"

#include <algorithm>
#include <ctime>
#include <exception>
#include <optional>
#include <set>
#include <string>

#include "engine/check/local_check.h"
#include "engine/download/download_files.h"
#include "engine/download/download_plan.h"
#include "engine/http/list_transfer.h"
#include "engine/http/transfer_options.h"
#include "engine/self_update/self_update.h"
#include "engine/signing/signed_list.h"
#include "engine/transfer/folder_beneath.h"
#include "engine/transfer/staged_file.h"
#include "engine/update_list/update_list.h"
#include "engine/worker/downloader_thread.h"
#include "engine/worker/release_state.h"
#include "engine/worker/state_file.h"
#include "settings/settings.h"

namespace brightmoor::engine {
namespace {

using platform::MessageIcon;

// Both bars full, the transfer lines hidden, the taskbar entry cleared and both buttons enabled again;
// the status line keeps the run's last message.
void FinalStep(TDownloaderThread& worker) {
    Reporter& report = worker.Report();
    worker.Session().easy.Free();
    report.SetLineVisible(TransferLine::Transfer, false);
    report.SetLineVisible(TransferLine::Speed, false);
    report.Pending()
        .SetFileMax(1)
        .SetFilePosition(1)
        .SetTotalMax(1)
        .SetTotalPosition(1)
        .SetTransferText({})
        .SetSpeedText({});
    report.UpdateUI();
    report.SetTaskbarState(TaskbarProgressState::NoProgress);
    report.UpdateButtons(true);
    worker.runEnd = TDownloaderThread::RunEnd::Finished;
}

void ShowRunFailure(TDownloaderThread& worker, const std::string& text) {
    Reporter& report = worker.Report();
    report.MarkStatus(message::kCouldNotUpdate);
    report.ShowBox(text, "Unable to download...", MessageIcon::Error);
    report.QueueStatus(message::kCouldNotUpdate);
    report.UpdateUI();
}

// A run killed half-way leaves staged files beside the entries it was receiving; they go before the
// folders are checked, so nothing accumulates whatever happened to earlier runs.
void SweepStagedFiles(const TDownloaderThread& worker, const FileSet& set) {
    std::set<std::string> folders = {""};
    for (const File& entry : set) {
        const std::size_t lastSeparator = entry.path.find_last_of("\\/");
        if (lastSeparator != std::string::npos)
            folders.insert(entry.path.substr(0, lastSeparator));
    }
    // A folder reached through a symbolic link lies outside the game folder: nothing there is ours.
    for (const std::string& folder : folders)
        RemoveStaleStagedFiles(OpenFolderBeneath(worker.Configuration().localFolder, folder, false));
}

// The list transfer. On failure, `failure` is the text of the box: for a transport failure libcurl's
// own words (a refused certificate, a server below the speed floor), which the caption alone would hide.
bool FetchList(TDownloaderThread& worker, std::string& failure) {
    const DownloadSettings& settings = worker.Settings();
    TransferSession& session = worker.Session();
    session.url = settings.serverUrl + "files.xml";
    session.listBuffer.clear();
    SetListTransferOptions(session.easy.Get(), session);
    worker.Report().SetLineVisible(TransferLine::Speed, true);
    worker.Report().Pending().SetSpeedText({});
    worker.Report().UpdateUI();
    const CURLcode result = PerformListTransfer(session.easy.Get(), session);
    long status = 0;
    curl_easy_getinfo(session.easy.Get(), CURLINFO_RESPONSE_CODE, &status);
    session.easy.Reset();
    if (session.listOverLimit) {
        failure = "The update list is larger than " + std::to_string(kListSizeLimit >> 20) + " MiB.";
        return false;
    }
    if (result != CURLE_OK) {
        failure = TransportFailureText(session);
        return false;
    }
    // An error page is no list: parsed, it would end as "All files are up to date".
    if (status >= 400) {
        failure = settings.serverUrl + "files.xml: HTTP " + std::to_string(status);
        return false;
    }
    return true;
}

// A list refused before anything is written: its box says why, the status line says the run failed.
void RefuseList(TDownloaderThread& worker, int reason) {
    Reporter& report = worker.Report();
    report.MarkStatus(message::kCouldNotUpdate);
    report.ShowBox(report.MessageText(reason), "Update refused", MessageIcon::Error);
    report.QueueStatus(message::kCouldNotUpdate);
    report.UpdateUI();
}

int RefusalMessage(ListRefusal refusal) {
    switch (refusal) {
        case ListRefusal::Unsigned:
            return message::kListUnsigned;
        case ListRefusal::BadSignature:
            return message::kListBadSignature;
        case ListRefusal::OlderRelease:
            return message::kListOlderRelease;
        case ListRefusal::ReleaseReused:
            return message::kListReleaseReused;
        case ListRefusal::Expired:
            return message::kListExpired;
        case ListRefusal::None:
            break;
    }
    return 0;
}

std::filesystem::path DataFileOf(const TDownloaderThread& worker) {
    const std::filesystem::path& localFolder = worker.Configuration().localFolder;
    const std::filesystem::path folder = localFolder.empty() ? "." : localFolder;
    return settings::DataFilePath(folder, worker.Settings().gamePath);
}

// With a publisher key, the raw list bytes are checked before any parser sees them. False after the
// refusal has been shown; `taken` is then what the folder records once the list has been read.
bool CheckListSignature(TDownloaderThread& worker, const PublisherKey& key, ReleaseState& taken) {
    const ReleaseState stored = ReadReleaseState(ReleaseStatePath(DataFileOf(worker)));
    const SignedListVerdict verdict = CheckSignedList(worker.Session().listBuffer, key,
                                                      static_cast<std::int64_t>(std::time(nullptr)), stored);
    if (verdict.refusal != ListRefusal::None) {
        RefuseList(worker, RefusalMessage(verdict.refusal));
        return false;
    }
    taken = verdict.taken;
    return true;
}

// A signed list promises the SHA-256 and length of every file; an entry without them could be anything.
bool EveryEntrySigned(const FileSet& set, const File& self) {
    const auto isSigned = [](const File& entry) { return entry.hasSha256 && entry.length >= 0; };
    return (self.path.empty() || isSigned(self)) && std::all_of(set.begin(), set.end(), isSigned);
}

void RunSteps(TDownloaderThread& worker) {
    const DownloadSettings& settings = worker.Settings();
    const RunContext run = worker.Context();
    Reporter& report = worker.Report();
    TransferSession& session = worker.Session();
    if (!session.easy.Create()) {
        ShowRunFailure(worker, "");
        return FinalStep(worker);
    }
    report.SetLineVisible(TransferLine::Transfer, true);
    report.SetLineVisible(TransferLine::Speed, true);
    report.UpdateButtons(false);
    report.QueueStatus(message::kDownloadingList);
    report.UpdateUI();

    std::string failure;
    if (!FetchList(worker, failure)) {
        if (worker.Terminated())
            return;
        ShowRunFailure(worker, failure);
        return FinalStep(worker);
    }
    report.Pending().SetStatusText({}).SetSpeedText({});
    report.UpdateUI();
    report.SetLineVisible(TransferLine::Transfer, false);
    report.SetLineVisible(TransferLine::Speed, false);

    std::optional<PublisherKey> key;
    ReleaseState taken;
    if (!settings.publicKey.empty()) {
        key = PublisherKey::Parse(settings.publicKey);
        // A key that does not parse cannot verify anything; nothing is taken rather than everything.
        if (!key) {
            RefuseList(worker, message::kListBadSignature);
            return FinalStep(worker);
        }
        if (!CheckListSignature(worker, *key, taken))
            return FinalStep(worker);
    }

    FileSet set;
    File self;
    if (!ParseUpdateList(session.listBuffer, set, self, worker.Configuration().caseDuplicate))
        return FinalStep(worker);
    session.listBuffer = std::string();
    if (key) {
        if (!EveryEntrySigned(set, self)) {
            RefuseList(worker, message::kListEntryUnsigned);
            return FinalStep(worker);
        }
        // Recorded before anything of the release is fetched: once a release has been seen, no older one
        // is taken again, whether or not this run completes.
        const std::filesystem::path statePath = ReleaseStatePath(DataFileOf(worker));
        if (ReadReleaseState(statePath) != taken)
            WriteReleaseState(statePath, taken);
    }

    LauncherImage launcher{worker.Configuration().launcherFile, worker.Configuration().ownExecutableName};
    if (!self.path.empty()) {
        launcher = ResolveLauncherImage(worker.Configuration(), self);
        switch (SelfUpdate(run, self, launcher)) {
            case SelfUpdateResult::Restarting:
                worker.runEnd = TDownloaderThread::RunEnd::SelfReplaced;
                return;
            case SelfUpdateResult::Failed:
                return FinalStep(worker);
            case SelfUpdateResult::Current:
            case SelfUpdateResult::Replaced:
                break;
        }
    }

    SweepStagedFiles(worker, set);
    DownloadList list(set.begin(), set.end());
    set.clear();
    double& stamp = worker.LastAppliedStamp();
    const bool quick = !settings.fullCheck && stamp != 0.0;
    CheckLocalFiles(run, list, quick, stamp);
    if (worker.Terminated())
        return FinalStep(worker);
    MoveLargeFirst(list);

    double newest = 0.0;
    for (const File& entry : list)
        newest = std::max(newest, entry.TimestampValue());

    switch (DownloadFiles(run, list, launcher.name)) {
        case DownloadResult::Failed:
            // The front end decides what follows: the launcher ends, a headless run reports it.
            worker.runEnd = TDownloaderThread::RunEnd::DownloadFailed;
            return;
        case DownloadResult::Stopped:
            worker.runEnd = TDownloaderThread::RunEnd::Stopped;
            return;
        case DownloadResult::FolderMissing:
        case DownloadResult::Mismatched:
            return FinalStep(worker);
        case DownloadResult::Complete:
            break;
    }
    if (!list.empty() && newest > stamp) {
        WriteStateFile(DataFileOf(worker), newest);
        stamp = newest;
    }
    FinalStep(worker);
}

}  // namespace

void RunUpdate(TDownloaderThread& worker) {
    // Whatever a step raises ends the run with its message; the buttons then stay as they are.
    try {
        RunSteps(worker);
    } catch (const std::exception& error) {
        worker.runEnd = TDownloaderThread::RunEnd::Exception;
        worker.Report().ShowBox(error.what(), "Error", MessageIcon::Error);
    }
}

}  // namespace brightmoor::engine
