/*
 * Turns what a step or a transfer entry ended with into boxes and status lines, all through the
 * Reporter. OutcomeBox and OutcomeStatus are plain lookups by outcome kind. ReportOutcome joins
 * them: it marks the status tag, shows the box, then queues the status text and waits until it is
 * shown. ShowEntryFailure raises one box per failed entry at once, with the error number as the
 * caption for most kinds.
 */
#include "engine/run/run_boxes.h"

#include <string>

namespace brightmoor::engine {

using platform::MessageIcon;
using Kind = StepOutcome::Kind;

namespace {

// Caption shared by both transfer failure kinds, whose text is the entry's path plus libcurl's
// reason.
constexpr const char* kUnableToDownload = "Unable to download...";

}  // namespace

std::optional<Box> OutcomeBox(const Reporter& reporter, const StepOutcome& outcome) {
    switch (outcome.kind) {
        case Kind::TransferFailed:
        case Kind::DownloadFailed:
            return Box{outcome.detail, kUnableToDownload, MessageIcon::Error};
        case Kind::Refused:
            return Box{reporter.MessageText(outcome.message), "Update refused", MessageIcon::Error};
        case Kind::FolderMissing:
            // With a symbolic link in the way, the path goes into the message text and errno
            // becomes the caption. Otherwise the bare path is shown with no icon.
            if (outcome.message == message::kFolderIsLink)
                return Box{
                    message::ComposeMessage(reporter.MessageText(message::kFolderIsLink), outcome.path),
                    outcome.detail, MessageIcon::Error};
            return Box{outcome.path, outcome.detail, MessageIcon::None};
        case Kind::Exception:
            return Box{outcome.detail, "Error", MessageIcon::Error};
        // These kinds raise no box: nothing failed, each entry or the parser has already shown its
        // own box, or nothing more should be shown.
        case Kind::GoOn:
        case Kind::Complete:
        case Kind::NotPlaced:
        case Kind::ListUnreadable:
        case Kind::Stopped:
        case Kind::Restarting:
            break;
    }
    return std::nullopt;
}

int OutcomeStatus(const StepOutcome& outcome) {
    switch (outcome.kind) {
        case Kind::Complete:
            return outcome.message;
        case Kind::TransferFailed:
        case Kind::DownloadFailed:
        case Kind::Refused:
        case Kind::FolderMissing:
        case Kind::NotPlaced:
            return message::kCouldNotUpdate;
        case Kind::GoOn:
        case Kind::ListUnreadable:
        case Kind::Stopped:
        case Kind::Restarting:
        case Kind::Exception:
            break;
    }
    return 0;
}

void ReportOutcome(Reporter& reporter, const StepOutcome& outcome) {
    const std::optional<Box> box = OutcomeBox(reporter, outcome);
    const int status = OutcomeStatus(outcome);
    // Example: Refused gives status 3 and a box, so tag 3 is set before the box opens.
    // FolderMissing skips this mark and gets its tag only from QueueStatus, after the box.
    // Complete raises no box, so it is marked only there.
    if (status != 0 && box && outcome.kind != Kind::FolderMissing)
        reporter.MarkStatus(status);
    if (box)
        reporter.ShowBox(box->text, box->caption, box->icon);
    if (status != 0) {
        // QueueStatus marks the tag again and queues the text. UpdateUI waits until the window
        // shows it.
        reporter.QueueStatus(status);
        reporter.UpdateUI();
    }
}

void ShowEntryFailure(Reporter& reporter, const EntryFailure& failure) {
    const std::string error = std::to_string(failure.error);
    switch (failure.kind) {
        case EntryFailure::Kind::FolderIsLink:
            return reporter.ShowBox(
                message::ComposeMessage(reporter.MessageText(message::kFolderIsLink), failure.path), error,
                MessageIcon::Error);
        case EntryFailure::Kind::FileError:
            // Only the first entry of a sequence gets the "file in use" message. Later entries
            // show their path with no icon.
            if (failure.firstOfSequence)
                return reporter.ShowBox(reporter.MessageText(message::kFileInUse), error, MessageIcon::Error);
            return reporter.ShowBox(failure.path, error, MessageIcon::None);
        case EntryFailure::Kind::WriteFailed:
            // Text compares the bytes written with the bytes that were to be written.
            return reporter.ShowBox("n = " + std::to_string(failure.written) +
                                        ", sizeof(buffer) - strm.avail_out = " + std::to_string(failure.size),
                                    error, MessageIcon::Error);
        case EntryFailure::Kind::Mismatch:
            return reporter.ShowBox("Hashes mismatch!", failure.path, MessageIcon::Error);
        case EntryFailure::Kind::Damaged:
            return reporter.ShowBox(failure.reply, "BZ_Error: " + error, MessageIcon::None);
    }
}

}  // namespace brightmoor::engine
