#include "engine/run/run_boxes.h"

#include <string>

namespace brightmoor::engine {

using platform::MessageIcon;

void ShowEntryFailure(Reporter& reporter, const EntryFailure& failure) {
    const std::string error = std::to_string(failure.error);
    switch (failure.kind) {
        case EntryFailure::Kind::FolderIsLink:
            return reporter.ShowBox(
                message::ComposeMessage(reporter.MessageText(message::kFolderIsLink), failure.path), error,
                MessageIcon::Error);
        case EntryFailure::Kind::FileError:
            if (failure.firstOfSequence)
                return reporter.ShowBox(reporter.MessageText(message::kFileInUse), error, MessageIcon::Error);
            return reporter.ShowBox(failure.path, error, MessageIcon::None);
        case EntryFailure::Kind::WriteFailed:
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
