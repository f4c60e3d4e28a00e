#include "engine/self_update/self_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/download/download_plan.h"
#include "engine/http/transfer_options.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/staged_file.h"
#include "engine/worker/downloader_thread.h"
#include "platform/message_box.h"
#include "platform/process.h"

namespace brightmoor::engine {
namespace {

std::runtime_error SystemError(const std::string& what, const std::filesystem::path& path) {
    return std::runtime_error(what + " " + path.string() + ": " + std::strerror(errno));
}

// Puts the checked image `received` in place of the launcher file and returns the path of the image to
// start. The rename is one step: a crash leaves either the old or the new launcher, never neither.
std::filesystem::path Install(const std::filesystem::path& received, const std::filesystem::path& launcher,
                              bool receivedBeside) {
    struct stat status {};
    const mode_t mode = ::stat(launcher.c_str(), &status) == 0 ? (status.st_mode & 07777) : 0755;
    if (::chmod(received.c_str(), mode) != 0)
        throw SystemError("Cannot set the mode of", received);
    if (receivedBeside) {
        if (::rename(received.c_str(), launcher.c_str()) != 0)
            throw SystemError("Cannot replace", launcher);
        return launcher;
    }
    // The list keeps the launcher under another name: the old image goes, the new one is used.
    if (::unlink(launcher.c_str()) != 0 && errno != ENOENT)
        throw SystemError("Cannot remove", launcher);
    return received;
}

}  // namespace

SelfUpdateResult SelfUpdate(TDownloaderThread& worker, const File& self) {
    // A headless run that was not told which file is the launcher keeps the one the list names.
    if (worker.launcherFile.empty()) {
        worker.launcherFile = LocalPath(worker.localFolder, self.path);
        worker.ownExecutableName = self.path;
    }
    // A headless run may keep a launcher file that is not there yet; that is no error worth a box.
    const bool absentHeadless = !worker.restartAfterSelfUpdate && !std::filesystem::exists(worker.launcherFile);
    Md5Digest running{};
    if (!absentHeadless && FileDigest(worker.launcherFile, running) && running == self.hash)
        return SelfUpdateResult::Current;

    worker.QueueStatusWithPath(message::kDownloading, self.path);
    worker.UpdateUI();

    DownloadList entries = {self, File()};
    worker.total = self.size;
    worker.BeginSequence(entries);
    worker.url = SingleObjectUrl(worker.Settings().serverUrl, self.path);
    SetFileTransferOptions(worker.easy.Get(), worker);
    curl_easy_setopt(worker.easy.Get(), CURLOPT_URL, worker.url.c_str());
    const ReplyOutcome outcome = PerformFileTransfer(worker.easy.Get(), worker);

    TransferSequence& sequence = worker.Sequence();
    if (outcome != ReplyOutcome::Complete || !sequence.AllEntriesReceived()) {
        sequence.Abandon();
        worker.Settings().statusLabel->SetTag(message::kCouldNotUpdate);
        const std::string transport = TransportFailureText(worker);
        platform::ShowMessageBox(sequence.CurrentEntry().path + (transport.empty() ? "" : "\n" + transport),
                                 "Unable to download...", platform::MessageIcon::Error);
        worker.QueueStatus(message::kCouldNotUpdate);
        worker.UpdateUI();
        return SelfUpdateResult::Failed;
    }
    // A mismatching image was never placed (its box has been shown): the running launcher stays.
    if (sequence.HadDigestMismatch()) {
        worker.QueueStatus(message::kCouldNotUpdate);
        worker.UpdateUI();
        return SelfUpdateResult::Failed;
    }

    const bool receivedBeside = self.path == worker.ownExecutableName;
    const std::filesystem::path received =
        LocalPath(worker.localFolder, receivedBeside ? self.path + ".new" : self.path);
    const std::filesystem::path started = Install(received, worker.launcherFile, receivedBeside);
    if (!worker.restartAfterSelfUpdate)
        return SelfUpdateResult::Replaced;

    worker.easy.Free();
    std::string error;
    if (!platform::StartDetached(started, worker.launcherFile.parent_path(), error))
        platform::ShowMessageBox(started.string() + "\n" + error, "Error", platform::MessageIcon::Error);
    platform::RequestApplicationExit();
    return SelfUpdateResult::Restarting;
}

}  // namespace brightmoor::engine
