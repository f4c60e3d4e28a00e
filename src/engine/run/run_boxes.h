#pragma once
// The boxes an update run raises, with the texts and captions players and operators already know. Steps
// say what happened; these functions are the one place that turns it into a box.

#include "engine/run/reporter.h"
#include "engine/transfer/transfer_sequence.h"

namespace brightmoor::engine {

// An entry of a transfer sequence that could not be taken, shown at the moment it happens.
void ShowEntryFailure(Reporter& reporter, const EntryFailure& failure);

}  // namespace brightmoor::engine
