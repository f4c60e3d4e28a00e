#pragma once
// The boxes an update run raises, with the texts and captions players and operators already know. Steps
// say what happened; these functions are the one place that turns it into boxes and status lines.

#include <optional>
#include <string>

#include "engine/run/reporter.h"
#include "engine/run/step_outcome.h"
#include "engine/transfer/transfer_sequence.h"

namespace brightmoor::engine {

struct Box {
    std::string text;
    std::string caption;
    platform::MessageIcon icon;
    bool operator==(const Box&) const = default;
};

// The box an outcome raises, if any; message texts come from `reporter`'s language.
std::optional<Box> OutcomeBox(const Reporter& reporter, const StepOutcome& outcome);
// The status message an outcome leaves on the status line, or 0 to leave the line as it is.
int OutcomeStatus(const StepOutcome& outcome);

// Shows `outcome`: its box, and the status line it leaves. A failure marks the status line before its
// box (a language switched while the box is open rewrites the right text), except a missing folder,
// whose box comes first, as it always has.
void ReportOutcome(Reporter& reporter, const StepOutcome& outcome);

// An entry of a transfer sequence that could not be taken, shown at the moment it happens.
void ShowEntryFailure(Reporter& reporter, const EntryFailure& failure);

}  // namespace brightmoor::engine
