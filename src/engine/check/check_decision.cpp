#include "engine/check/check_decision.h"

namespace brightmoor::engine {

CheckAction CheckDecision(const File& entry, bool fileExists, bool quick, double storedStamp) {
    if (!fileExists)
        return CheckAction::Download;
    if (entry.once)
        return CheckAction::Keep;
    if (entry.critical || !quick)
        return CheckAction::CompareDigest;
    // A stamp that is not a number compares false either way round, so such an entry is fetched.
    return entry.TimestampValue() <= storedStamp ? CheckAction::Keep : CheckAction::Download;
}

}  // namespace brightmoor::engine
