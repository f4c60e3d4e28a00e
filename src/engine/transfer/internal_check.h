#pragma once
// Library calls that cannot fail with valid input (digest and decoder set-up, compression into a buffer
// of the documented bound) are checked like assertions: a failure means a broken build or exhausted
// memory, and the program stops with the failed expression rather than writing wrong files.

#include <string>

#include "platform/message_box.h"

namespace brightmoor::engine {

// Where a failed check shows its text before the program stops. A check can fail on any thread and
// inside a library callback, where no reporter is at hand and no error can be returned, so this is the
// one box the front end hands over once, at start, before any thread runs. Without one (the operator
// tools) the text goes to stderr as "Error: <text>".
using InternalCheckPresenter = void (*)(const std::string& text, const std::string& caption,
                                        platform::MessageIcon icon);
void SetInternalCheckPresenter(InternalCheckPresenter presenter);

[[noreturn]] void FailInternalCheck(const char* expression, const char* source, int line);

}  // namespace brightmoor::engine

#define BRIGHTMOOR_CHECK(expression)                                                  \
    do {                                                                              \
        if (!(expression))                                                            \
            ::brightmoor::engine::FailInternalCheck(#expression, __FILE__, __LINE__); \
    } while (false)
