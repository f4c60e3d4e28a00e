#include "engine/worker/downloader_thread.h"

#include <curl/curl.h>

#include "engine/transfer/internal_check.h"
#include "engine/worker/update_run.h"
#include "platform/own_executable.h"

namespace brightmoor::engine {
namespace {

RunConfiguration LauncherConfiguration(const DownloadSettings& settings) {
    RunConfiguration configuration;
    configuration.settings = settings;
    configuration.launcherFile = platform::OwnExecutablePath();
    configuration.ownExecutableName = configuration.launcherFile.filename().string();
    return configuration;
}

}  // namespace

TDownloaderThread::TDownloaderThread(bool createSuspended, const DownloadSettings& settings,
                                     Taskbar* const& taskbar, double& lastAppliedStamp,
                                     platform::WindowThread& windowThread, RunBody runBody)
    : TDownloaderThread(createSuspended, LauncherConfiguration(settings), taskbar, lastAppliedStamp,
                        windowThread, std::move(runBody)) {}

TDownloaderThread::TDownloaderThread(bool createSuspended, RunConfiguration configuration,
                                     Taskbar* const& taskbar, double& lastAppliedStamp,
                                     platform::WindowThread& windowThread, RunBody runBody)
    : configuration_(std::move(configuration)),
      lastAppliedStamp_(lastAppliedStamp),
      runBody_(std::move(runBody)),
      reporter_(configuration_.settings, taskbar, windowThread, StopToken()),
      session_(reporter_, StopToken()) {
    BRIGHTMOOR_CHECK(curl_global_init(CURL_GLOBAL_DEFAULT) == 0);
    if (!createSuspended)
        Start();
}

// A window that deletes a running worker waits for it on the window thread, so the worker's pending
// window calls are dropped (they take StopToken()) and a transfer under way is stopped by the progress
// callback; the run then leaves at its next check.
TDownloaderThread::~TDownloaderThread() {
    StopAndWait();
    session_.easy.Free();
    curl_global_cleanup();
}

void TDownloaderThread::Execute() {
    session_.stallLimitSeconds = configuration_.stallLimitSeconds;
    if (runBody_)
        runBody_(*this);
    else
        RunUpdate(*this);
}

void TDownloaderThread::BeginSequence(DownloadList& list, std::size_t first) {
    session_.BeginSequence(list, configuration_.localFolder, configuration_.ownExecutableName, first);
}

}  // namespace brightmoor::engine
