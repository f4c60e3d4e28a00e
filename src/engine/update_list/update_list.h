#pragma once
// Reading `files.xml`, the list of every file the launcher keeps current.

#include <functional>
#include <string>
#include <string_view>

#include "engine/update_list/file_entry.h"
#include "platform/message_box.h"

namespace brightmoor::engine {

// Parses the list in `listBytes` (UTF-8, optional byte-order mark) into `set` and `self`.
// A list that is not well-formed, holds a "timestamp" node or names an unsafe path is refused with an
// "Error in XML file!" box (shown through `show`, as is the "Too long" warning of a path) and false; `set`
// and `self` are then left as they were. An invalid digest or time stamp raises UpdateListError with the text
// the run shows. Two entries whose paths differ only in letter case are one key of the set: the first is kept
// and the second dropped. `caseDuplicate`, when given, is told of each such pair (kept path, dropped path).
using CaseDuplicateReport = std::function<void(const std::string& kept, const std::string& dropped)>;
bool ParseUpdateList(std::string_view listBytes, FileSet& set, File& self,
                     const platform::MessagePresenter& show, const CaseDuplicateReport& caseDuplicate = {});

}  // namespace brightmoor::engine
