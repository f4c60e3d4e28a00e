#pragma once
// What a step of an update run ended with. Steps say what happened; the run shows it in one place
// (ReportOutcome), so every box and status line a step can end with comes from one table.

#include <string>

namespace brightmoor::engine {

struct StepOutcome {
    enum class Kind {
        GoOn,            // the step did its part; the run goes on
        Complete,        // the run's work is done; the status line shows message `message`
        TransferFailed,  // a transfer failed: the "Unable to download..." box says `detail`
        DownloadFailed,  // the same for a download of the game's files; the front end decides what follows
        Refused,         // the list was refused before anything was written: message `message` in a box
        FolderMissing,   // a folder the entries need (`path`) could not be made; `detail` is errno, and
                         // `message` kFolderIsLink when a symbolic link is in the way
        NotPlaced,       // entries arrived unlike the list (each has had its box) and were not placed
        ListUnreadable,  // the list could not be read; the parser has shown why
        Stopped,         // the run was asked to stop; nothing more is shown
        Restarting,      // a new launcher image has been started and this application is ending
        Exception,       // a step raised an error; `detail` is its text
    };

    Kind kind = Kind::GoOn;
    int message = 0;
    std::string path;
    std::string detail;

    bool GoesOn() const { return kind == Kind::GoOn; }

    static StepOutcome Of(Kind kind, int message = 0, std::string path = {}, std::string detail = {}) {
        return StepOutcome{kind, message, std::move(path), std::move(detail)};
    }
};

}  // namespace brightmoor::engine
