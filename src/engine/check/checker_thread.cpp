#include "engine/check/checker_thread.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "engine/check/check_decision.h"
#include "engine/check/digest_lanes.h"
#include "engine/check/md5_lanes.h"
#include "engine/transfer/file_digest.h"
#include "engine/transfer/md5_context.h"
#include "engine/transfer/staged_file.h"

namespace brightmoor::engine {

TCheckerThread::TCheckerThread(const RunContext& run, std::mutex& mutex, std::size_t& nextEntry,
                               DownloadList& list, bool quick, double storedStamp)
    : report_(run.report),
      runStop_(run.stop),
      localFolder_(run.configuration.localFolder),
      mutex_(mutex),
      nextEntry_(nextEntry),
      list_(list),
      digestMode_(run.configuration.digestMode),
      quick_(quick),
      storedStamp_(storedStamp) {
    Start();
}

TCheckerThread::~TCheckerThread() {
    StopAndWait();
}

// A window that deletes the worker mid-check waits for it, and the worker waits for its checkers: they
// stop taking entries rather than work through the rest of a full check first.
bool TCheckerThread::StopRequested() const {
    return Terminated() || runStop_.stop_requested();
}

bool TCheckerThread::TakeEntry(std::size_t& index) {
    std::lock_guard lock(mutex_);
    if (StopRequested())
        return false;
    index = nextEntry_;
    // The end marker is known by its place, the last one, so nothing the list holds can end the check early.
    const bool endMarker = index + 1 >= list_.size();
    if (!endMarker)
        nextEntry_ = index + 1;
    positionToShow_ = static_cast<std::int64_t>(index);
    // Queued under the mutex, so the window receives the positions in the order the entries were taken.
    // Only the bar moves: the taskbar button follows the downloads, not the check.
    report_.QueueCheckPosition(positionToShow_);
    return !endMarker;
}

void TCheckerThread::Execute() {
    if (digestMode_ == DigestMode::SideBySide && Md5Lanes::Supported()) {
        DigestLanes lanes;
        DigestSideBySide(lanes);
        return;
    }
    std::size_t index = 0;
    while (TakeEntry(index)) {
        File& entry = list_[index];
        const int descriptor = Decide(entry);
        if (descriptor >= 0)
            DigestOneAtATime(entry, descriptor);
    }
}

// The checker keeps taking entries while it has a free lane, and steps the lanes in between, so up to
// eight of its files are digested at once.
void TCheckerThread::DigestSideBySide(DigestLanes& lanes) {
    bool more = true;
    for (;;) {
        std::size_t index = 0;
        while (more && !lanes.Full()) {
            if (!TakeEntry(index)) {
                more = false;
                break;
            }
            const int descriptor = Decide(list_[index]);
            if (descriptor >= 0)
                lanes.Add(list_[index], descriptor);
        }
        if (lanes.Empty())
            return;
        // Files in the lanes stay to be downloaded: the run that asked to stop will not download them.
        if (StopRequested()) {
            lanes.Abandon();
            return;
        }
        lanes.Step();
    }
}

int TCheckerThread::Decide(File& entry) {
    const std::filesystem::path path = LocalPath(localFolder_, entry.path);
    struct stat status {};
    const bool exists = ::stat(path.c_str(), &status) == 0;  // a link counts as its target
    switch (CheckDecision(entry, exists, quick_, storedStamp_)) {
        case CheckAction::Download:
            return -1;
        case CheckAction::Keep:
            entry.size = 0;
            return -1;
        case CheckAction::CompareDigest:
            break;
    }
    // The bar shows the entry whose digest is being computed (the latest one begun, side by side).
    if (!report_.ShowCheckPosition(positionToShow_))
        return -1;
    return OpenForDigest(path, report_.Boxes());
}

void TCheckerThread::DigestOneAtATime(File& entry, int descriptor) {
    if (!block_)
        block_ = std::make_unique<char[]>(kBlockSize);
    Md5Context& context = md5_;
    context.Init();
    for (;;) {
        const ssize_t got = ::read(descriptor, block_.get(), kBlockSize);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        context.Update(block_.get(), static_cast<std::size_t>(got));
    }
    ::close(descriptor);
    if (context.Final() == entry.hash)
        entry.size = 0;
}

}  // namespace brightmoor::engine
