#pragma once
// The background worker of one update run. It owns the transfer state (libcurl handle, decoder, digest,
// the file being written) and reports to the window only through UpdateUI and UpdateButtons, which run on
// the window thread while the worker waits, so the pending values need no lock.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/http/easy_handle.h"
#include "engine/transfer/transfer_sequence.h"
#include "engine/update_list/file_entry.h"
#include "engine/update_list/update_list.h"
#include "engine/worker/controls.h"
#include "engine/worker/download_settings.h"
#include "engine/worker/fields.h"
#include "engine/worker/messages.h"
#include "platform/thread.h"
#include "platform/window_thread.h"

namespace brightmoor::engine {

// Entry n of `texts`, or an empty text when the language has no such entry.
std::string MessageText(const std::vector<std::string>& texts, int n);

class TDownloaderThread final : public platform::Thread, private SequenceObserver {
  public:
    // The body of the run; the worker calls it once on its own thread.
    using RunBody = std::function<void(TDownloaderThread&)>;

    // Without a server address ending in "/" the launcher cannot work at all: the address box is shown
    // and the process ends with exit code 1 before any thread starts. `taskbar` and `lastAppliedStamp`
    // are the window's and the process's; both outlive the worker, and the taskbar pointer may be null.
    TDownloaderThread(bool createSuspended, const DownloadSettings& settings, Taskbar* const& taskbar,
                      double& lastAppliedStamp, platform::WindowThread& windowThread, RunBody runBody = {});
    // Waits for the run to end.
    ~TDownloaderThread() override;

    const DownloadSettings& Settings() const { return settings_; }
    Taskbar* TaskbarButton() const { return taskbar_; }
    double& LastAppliedStamp() const { return lastAppliedStamp_; }
    platform::WindowThread& Window() const { return windowThread_; }

    // Applies the pending items on the window thread, positions before maxima, and waits for it.
    void UpdateUI();
    // Enables or disables both buttons as `buttonsEnabled` says, on the window thread.
    void UpdateButtons();
    // Shows or hides a label on the window thread.
    void SetLabelVisible(Label* label, bool visible);
    // Sets the taskbar entry's progress state on the window thread, when the window has a taskbar entry.
    void SetTaskbarState(TaskbarProgressState state);
    // Marks the status label with message n and queues its text (UpdateUI applies it).
    void QueueStatus(int n);
    // The same for message n followed by `path`.
    void QueueStatusWithPath(int n, std::string_view path);
    std::string MessageText(int n) const override;

    // The file transfers of the run: the self-update's, then the downloads'.
    TransferSequence& Sequence() { return sequence_; }
    const TransferSequence& Sequence() const { return sequence_; }
    // Begins a transfer sequence over `list` at `first` and starts its speed measurement.
    void BeginSequence(DownloadList& list, std::size_t first = 0);

    // Transfer state, shared by the list transfer, the progress reports and the run's steps.
    std::int64_t lastTick = 0;  // start of the sequence, later the last speed update
    std::int64_t now = 0;
    const std::int64_t tickFrequency;
    bool buttonsEnabled = false;
    std::string url;
    std::string listBuffer;      // body of the update list
    bool listOverLimit = false;  // the list body grew past kListSizeLimit and was refused
    std::int64_t total = 0;      // compressed bytes the sequence is expected to bring
    std::int64_t receivedAtLastTick = 0;
    Fields pending;
    EasyHandle easy;       // the run's transfer handle
    std::string postBody;  // body of the batch request under way; libcurl does not copy it

    // Seconds below the speed floor (kLowSpeedFloor) after which a transfer is given up.
    long stallLimitSeconds;
    // libcurl's result and text of the last transfer, for the box that reports a failed one.
    CURLcode lastTransport = CURLE_OK;
    char transferError[CURL_ERROR_SIZE] = {};
    // Name of the running launcher's file: a file of that name is received beside it as name + ".new".
    std::string ownExecutableName;
    // Folder the list's paths are relative to; empty means the working folder.
    std::filesystem::path localFolder;
    // The launcher image the list's self entry describes: the running executable, unless a headless run
    // keeps another launcher file current.
    std::filesystem::path launcherFile;
    // After installing a new launcher image: start it and end this application (the launcher), or go
    // on with the run (a headless run that keeps a launcher file current).
    bool restartAfterSelfUpdate = true;
    // What ends the process after a download step that failed and was reported. The launcher exits with
    // code 0 there; a headless run reports the failure in its own exit code.
    std::function<void()> endAfterFailedDownload;
    // Told of each pair of list entries that differ only in letter case (the second is dropped). The
    // launcher's window says nothing of them; a headless run warns its operator.
    CaseDuplicateReport caseDuplicate;

    enum class RunEnd { NotRun, Finished, SelfReplaced, DownloadFailed, Exception, Stopped };
    RunEnd runEnd = RunEnd::NotRun;

  protected:
    void Execute() override;

  private:
    DownloadSettings settings_;
    Taskbar* const& taskbar_;
    double& lastAppliedStamp_;
    platform::WindowThread& windowThread_;
    RunBody runBody_;
    TransferSequence sequence_{*this, localFolder, ownExecutableName};

    void EntryBegun(const File& entry, bool firstOfSequence) override;
    void ChunkTaken() override;
};

}  // namespace brightmoor::engine
