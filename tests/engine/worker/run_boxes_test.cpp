/*
 * Checks what ReportOutcome shows for each kind of step outcome, one table row per kind. Message
 * boxes go through a presenter swapped in for the test, which logs each box with the status tag
 * current at that moment, while the fake window logs the status text it is given. Comparing that
 * log and the final tag checks both the wording and the order, such as whether a box comes before
 * or after the status line is marked.
 */
#include "engine/run/run_boxes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/message_box.h"
#include "support/fake_window.h"

namespace brightmoor::engine {
namespace {

using testing::FakeWindow;
using Kind = StepOutcome::Kind;
using Log = std::vector<std::string>;

// Every outcome a step can end with, and what the player sees of it: the box (with the status tag the
// label holds while the box is open) and the window calls after it, in order.
TEST(ReportOutcome, ShowsEachOutcomeWithItsBoxAndStatus) {
    // One row: the outcome to report, the expected log entries in order, and the status tag
    // expected once reporting is over.
    struct Case {
        const char* name;
        StepOutcome outcome;
        Log shown;
        int tagAfter;
    };
    // In the folder rows the third argument is the path and the fourth is the caption. Code 40
    // with a message gives the caption "40", the message, then ": maps", shown as an error. Code
    // 13 with message id 0 gives just "maps" with no icon.
    const std::vector<Case> cases = {
        {"transfer failed",
         StepOutcome::Of(Kind::TransferFailed, 0, {}, "a.bin\nConnection refused"),
         {"box[tag 3] Unable to download...: a.bin\nConnection refused (error)",
          "status.text=Could not update files"},
         3},
        {"download failed",
         StepOutcome::Of(Kind::DownloadFailed, 0, {}, "Missing b.bin"),
         {"box[tag 3] Unable to download...: Missing b.bin (error)", "status.text=Could not update files"},
         3},
        {"refused",
         StepOutcome::Of(Kind::Refused, message::kListBadSignature),
         {"box[tag 3] Update refused: The list's signature does not match. (error)",
          "status.text=Could not update files"},
         3},
        // The folder's box has always come before the status line was marked.
        {"folder is a link",
         StepOutcome::Of(Kind::FolderMissing, message::kFolderIsLink, "maps", "40"),
         {"box[tag 8] 40: A folder on this path is a symbolic link; nothing is written through it: maps "
          "(error)",
          "status.text=Could not update files"},
         3},
        {"folder not made",
         StepOutcome::Of(Kind::FolderMissing, 0, "maps", "13"),
         {"box[tag 8] 13: maps (none)", "status.text=Could not update files"},
         3},
        {"not placed", StepOutcome::Of(Kind::NotPlaced), {"status.text=Could not update files"}, 3},
        {"all up to date",
         StepOutcome::Of(Kind::Complete, message::kAllUpToDate),
         {"status.text=All files are up to date, You may start the game"},
         7},
        {"exception",
         StepOutcome::Of(Kind::Exception, 0, {}, "Invalid MD5 in the list"),
         {"box[tag 8] Error: Invalid MD5 in the list (error)"},
         8},
        {"list unreadable", StepOutcome::Of(Kind::ListUnreadable), {}, 8},
        {"stopped", StepOutcome::Of(Kind::Stopped), {}, 8},
        {"restarting", StepOutcome::Of(Kind::Restarting), {}, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh window per row keeps one row's log and tag from carrying into the next.
        FakeWindow window;
        // Only this text is set here, so the refused row's box has a known sentence to show.
        window.texts[message::kListBadSignature] = "The list's signature does not match.";
        auto worker = window.MakeWorker();
        // The run was showing the list transfer when the step ended.
        window.status.SetTag(message::kDownloadingList);
        // The presenter stamps the tag at the moment the box opens, which is how a row tells tag 3
        // (already marked) from tag 8 (not yet marked). The previous presenter is kept so it can
        // be put back after the call.
        const auto previous = platform::SetMessagePresenter(
            [&window](const std::string& text, const std::string& caption, platform::MessageIcon icon) {
                window.log.entries.push_back("box[tag " + std::to_string(window.status.Tag()) + "] " +
                                             caption + ": " + text +
                                             (icon == platform::MessageIcon::Error ? " (error)" : " (none)"));
            });
        // Reporting runs on the calling thread, so the log is complete when this returns.
        ReportOutcome(worker->Report(), c.outcome);
        platform::SetMessagePresenter(previous);
        EXPECT_EQ(window.log.entries, c.shown);
        // Rows that show nothing, and the exception row, leave the tag at 8; the error rows end on
        // 3 and the up-to-date row on 7.
        EXPECT_EQ(window.status.Tag(), c.tagAfter);
    }
}

}  // namespace
}  // namespace brightmoor::engine
