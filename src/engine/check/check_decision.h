#pragma once
// What the local check does with one list entry, decided from the entry and what is known of its file
// before any content is read.

#include "engine/update_list/file_entry.h"

namespace brightmoor::engine {

enum class CheckAction {
    Download,       // the local copy is missing or older than the list's
    Keep,           // the local copy stays
    CompareDigest,  // keep the local copy only when its MD5 digest is the listed one
};

// `quick` compares the list's time stamp with `storedStamp` (the newest stamp already applied) instead of
// reading the file. A critical entry is always compared by digest, and a once entry is never replaced
// once its file exists. The local file's size never counts: the list's size is what the transfer brings.
CheckAction CheckDecision(const File& entry, bool fileExists, bool quick, double storedStamp);

}  // namespace brightmoor::engine
