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
#include "engine/run/run_boxes.h"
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

using Kind = StepOutcome::Kind;
using RunEnd = TDownloaderThread::RunEnd;

StepOutcome Failed(std::string text) {
    return StepOutcome::Of(Kind::TransferFailed, 0, {}, std::move(text));
}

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

// The list transfer. A failure's box gives, for a transport failure, libcurl's own words (a refused
// certificate, a server below the speed floor), which the caption alone would hide.
StepOutcome FetchList(TDownloaderThread& worker) {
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
    if (session.listOverLimit)
        return Failed("The update list is larger than " + std::to_string(kListSizeLimit >> 20) + " MiB.");
    if (result != CURLE_OK)
        return worker.Terminated() ? StepOutcome::Of(Kind::Stopped) : Failed(TransportFailureText(session));
    // An error page is no list: parsed, it would end as "All files are up to date".
    if (status >= 400)
        return Failed(settings.serverUrl + "files.xml: HTTP " + std::to_string(status));
    return {};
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

// With a publisher key, the raw list bytes are checked before any parser sees them. `taken` is then what
// the folder records once the list has been read.
StepOutcome CheckListSignature(TDownloaderThread& worker, const PublisherKey& key, ReleaseState& taken) {
    const ReleaseState stored = ReadReleaseState(ReleaseStatePath(DataFileOf(worker)));
    const SignedListVerdict verdict = CheckSignedList(worker.Session().listBuffer, key,
                                                      static_cast<std::int64_t>(std::time(nullptr)), stored);
    if (verdict.refusal != ListRefusal::None)
        return StepOutcome::Of(Kind::Refused, RefusalMessage(verdict.refusal));
    taken = verdict.taken;
    return {};
}

// A signed list promises the SHA-256 and length of every file; an entry without them could be anything.
bool EveryEntrySigned(const FileSet& set, const File& self) {
    const auto isSigned = [](const File& entry) { return entry.hasSha256 && entry.length >= 0; };
    return (self.path.empty() || isSigned(self)) && std::all_of(set.begin(), set.end(), isSigned);
}

// The steps up to the downloads' end. Each returns what happened; the caller shows it.
StepOutcome RunSteps(TDownloaderThread& worker) {
    const DownloadSettings& settings = worker.Settings();
    const RunConfiguration& configuration = worker.Configuration();
    const RunContext run = worker.Context();
    Reporter& report = worker.Report();
    TransferSession& session = worker.Session();
    if (!session.easy.Create())
        return Failed("");
    report.SetLineVisible(TransferLine::Transfer, true);
    report.SetLineVisible(TransferLine::Speed, true);
    report.UpdateButtons(false);
    report.QueueStatus(message::kDownloadingList);
    report.UpdateUI();

    if (StepOutcome list = FetchList(worker); !list.GoesOn())
        return list;
    report.Pending().SetStatusText({}).SetSpeedText({});
    report.UpdateUI();
    report.SetLineVisible(TransferLine::Transfer, false);
    report.SetLineVisible(TransferLine::Speed, false);

    std::optional<PublisherKey> key;
    ReleaseState taken;
    if (!settings.publicKey.empty()) {
        key = PublisherKey::Parse(settings.publicKey);
        // A key that does not parse cannot verify anything; nothing is taken rather than everything.
        if (!key)
            return StepOutcome::Of(Kind::Refused, message::kListBadSignature);
        if (StepOutcome signature = CheckListSignature(worker, *key, taken); !signature.GoesOn())
            return signature;
    }

    FileSet set;
    File self;
    if (!ParseUpdateList(session.listBuffer, set, self, report.Boxes(), configuration.caseDuplicate))
        return StepOutcome::Of(Kind::ListUnreadable);
    session.listBuffer = std::string();
    if (key) {
        if (!EveryEntrySigned(set, self))
            return StepOutcome::Of(Kind::Refused, message::kListEntryUnsigned);
        // Recorded before anything of the release is fetched: once a release has been seen, no older one
        // is taken again, whether or not this run completes.
        const std::filesystem::path statePath = ReleaseStatePath(DataFileOf(worker));
        if (ReadReleaseState(statePath) != taken)
            WriteReleaseState(statePath, taken);
    }

    LauncherImage launcher{configuration.launcherFile, configuration.ownExecutableName};
    if (!self.path.empty()) {
        launcher = ResolveLauncherImage(configuration, self);
        if (StepOutcome selfUpdate = SelfUpdate(run, self, launcher); !selfUpdate.GoesOn())
            return selfUpdate;
    }

    SweepStagedFiles(worker, set);
    DownloadList list(set.begin(), set.end());
    set.clear();
    double& stamp = worker.LastAppliedStamp();
    const bool quick = !settings.fullCheck && stamp != 0.0;
    CheckLocalFiles(run, list, quick, stamp);
    if (run.Stopped())
        return StepOutcome::Of(Kind::Stopped);
    MoveLargeFirst(list);

    double newest = 0.0;
    for (const File& entry : list)
        newest = std::max(newest, entry.TimestampValue());

    StepOutcome downloads = DownloadFiles(run, list, launcher.name);
    if (downloads.kind != Kind::Complete)
        return downloads;
    // The status goes up before the stamp is stored, as the window has always shown it.
    ReportOutcome(report, downloads);
    if (!list.empty() && newest > stamp) {
        WriteStateFile(DataFileOf(worker), newest);
        stamp = newest;
    }
    return StepOutcome::Of(Kind::Complete, 0);
}

// How a run that ended with `outcome` ends: what is shown, whether the final step runs, and what the
// front end is told. A failed download ends the launcher, so the window is left as its box found it.
RunEnd EndRun(TDownloaderThread& worker, const StepOutcome& outcome) {
    ReportOutcome(worker.Report(), outcome);
    switch (outcome.kind) {
        case Kind::Stopped:
            return RunEnd::Stopped;
        case Kind::Restarting:
            return RunEnd::SelfReplaced;
        case Kind::Exception:
            return RunEnd::Exception;
        case Kind::DownloadFailed:
            return RunEnd::DownloadFailed;
        case Kind::Complete:
            FinalStep(worker);
            return RunEnd::Finished;
        case Kind::GoOn:
        case Kind::TransferFailed:
        case Kind::Refused:
        case Kind::FolderMissing:
        case Kind::NotPlaced:
        case Kind::ListUnreadable:
            break;
    }
    FinalStep(worker);
    return RunEnd::Failed;
}

}  // namespace

void RunUpdate(TDownloaderThread& worker) {
    // Whatever a step raises ends the run with its message; the buttons then stay as they are.
    try {
        worker.runEnd = EndRun(worker, RunSteps(worker));
    } catch (const std::exception& error) {
        worker.runEnd = EndRun(worker, StepOutcome::Of(Kind::Exception, 0, {}, error.what()));
    }
}

}  // namespace brightmoor::engine
