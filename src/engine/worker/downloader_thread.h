#pragma once
// The background worker of one update run. It owns the run's three parts, each with one job: the
// configuration fixed before the run starts, the transfer session its steps use, and the reporter through
// which they show what happens (through the window thread while the worker waits).

#include <functional>

#include "engine/http/transfer_session.h"
#include "engine/run/download_settings.h"
#include "engine/run/run_configuration.h"
#include "engine/run/run_context.h"
#include "engine/worker/window_reporter.h"
#include "platform/thread.h"
#include "platform/window_thread.h"

namespace brightmoor::engine {

class TDownloaderThread final : public platform::Thread {
  public:
    // The body of the run; the worker calls it once on its own thread.
    using RunBody = std::function<void(TDownloaderThread&)>;

    // The server address ends in "/" (ServerAddressUsable); the front end makes sure of it. `taskbar` and
    // `lastAppliedStamp` are the window's and the process's; both outlive the worker, and the taskbar
    // pointer may be null. The configuration's folders and launcher file default to the running launcher's.
    TDownloaderThread(bool createSuspended, const DownloadSettings& settings, Taskbar* const& taskbar,
                      double& lastAppliedStamp, platform::WindowThread& windowThread, RunBody runBody = {});
    TDownloaderThread(bool createSuspended, RunConfiguration configuration, Taskbar* const& taskbar,
                      double& lastAppliedStamp, platform::WindowThread& windowThread, RunBody runBody = {});
    // Waits for the run to end.
    ~TDownloaderThread() override;

    // Filled in before Start (a suspended worker); the run only reads it.
    RunConfiguration& Configuration() { return configuration_; }
    const RunConfiguration& Configuration() const { return configuration_; }
    const DownloadSettings& Settings() const { return configuration_.settings; }
    double& LastAppliedStamp() const { return lastAppliedStamp_; }
    WindowReporter& Report() { return reporter_; }
    TransferSession& Session() { return session_; }
    // What the run's steps are handed.
    RunContext Context() { return RunContext{configuration_, reporter_, session_, StopToken()}; }

    // The file transfers of the run: the self-update's, then the downloads'.
    TransferSequence& Sequence() { return session_.Sequence(); }
    const TransferSequence& Sequence() const { return session_.Sequence(); }
    // Begins a transfer sequence over `list` at `first` into the configuration's folder.
    void BeginSequence(DownloadList& list, std::size_t first = 0);

    // How the run ended, for the front end to act on: Finished only when every file is current (the
    // status line says so); Failed after a failure that has been shown and the final step; DownloadFailed
    // after a failed download has been shown, with the window left as it was (the launcher ends then).
    enum class RunEnd { NotRun, Finished, Failed, SelfReplaced, DownloadFailed, Exception, Stopped };
    RunEnd runEnd = RunEnd::NotRun;

  protected:
    void Execute() override;

  private:
    RunConfiguration configuration_;
    double& lastAppliedStamp_;
    RunBody runBody_;
    WindowReporter reporter_;
    TransferSession session_;
};

}  // namespace brightmoor::engine
