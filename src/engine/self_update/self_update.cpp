#include "engine/self_update/self_update.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>

#include "engine/download/download_plan.h"
#include "engine/http/transfer_options.h"
#include "engine/http/transfer_session.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/staged_file.h"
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

LauncherImage ResolveLauncherImage(const RunConfiguration& configuration, const File& self) {
    // A headless run that was not told which file is the launcher keeps the one the list names.
    if (configuration.launcherFile.empty())
        return {LocalPath(configuration.localFolder, self.path), self.path};
    return {configuration.launcherFile, configuration.ownExecutableName};
}

StepOutcome SelfUpdate(const RunContext& run, const File& self, const LauncherImage& launcher) {
    const RunConfiguration& configuration = run.configuration;
    TransferSession& session = run.session;
    Reporter& report = run.report;
    // A headless run may keep a launcher file that is not there yet; that is no error worth a box.
    const bool absentHeadless =
        !configuration.restartAfterSelfUpdate && !std::filesystem::exists(launcher.file);
    Md5Digest running{};
    if (!absentHeadless && FileDigest(launcher.file, running, report.Boxes()) && running == self.hash)
        return {};

    report.QueueStatusWithPath(message::kDownloading, self.path);
    report.UpdateUI();

    DownloadList entries = {self, File()};
    session.total = self.size;
    session.BeginSequence(entries, configuration.localFolder, launcher.name);
    session.url = SingleObjectUrl(configuration.settings.serverUrl, self.path, report.Boxes());
    SetFileTransferOptions(session.easy.Get(), session);
    curl_easy_setopt(session.easy.Get(), CURLOPT_URL, session.url.c_str());
    const ReplyOutcome outcome = PerformFileTransfer(session.easy.Get(), session);

    TransferSequence& sequence = session.Sequence();
    if (outcome != ReplyOutcome::Complete || !sequence.AllEntriesReceived()) {
        sequence.Abandon();
        const std::string transport = TransportFailureText(session);
        return StepOutcome::Of(StepOutcome::Kind::TransferFailed, 0, {},
                               sequence.CurrentEntry().path + (transport.empty() ? "" : "\n" + transport));
    }
    // A mismatching image was never placed (its box has been shown): the running launcher stays.
    if (sequence.HadDigestMismatch())
        return StepOutcome::Of(StepOutcome::Kind::NotPlaced);

    const bool receivedBeside = self.path == launcher.name;
    const std::filesystem::path received =
        LocalPath(configuration.localFolder, receivedBeside ? self.path + ".new" : self.path);
    const std::filesystem::path started = Install(received, launcher.file, receivedBeside);
    if (!configuration.restartAfterSelfUpdate)
        return {};

    session.easy.Free();
    std::string error;
    if (!platform::StartDetached(started, launcher.file.parent_path(), error))
        report.ShowBox(started.string() + "\n" + error, "Error", platform::MessageIcon::Error);
    // The front end that owns the process ends it when the run reports this.
    return StepOutcome::Of(StepOutcome::Kind::Restarting);
}

}  // namespace brightmoor::engine
