#pragma once
// Library calls that cannot fail with valid input (digest and decoder set-up, compression into a buffer
// of the documented bound) are checked like assertions: a failure means a broken build or exhausted
// memory, and the program stops with the failed expression rather than writing wrong files.

namespace brightmoor::engine {

[[noreturn]] void FailInternalCheck(const char* expression, const char* source, int line);

}  // namespace brightmoor::engine

#define BRIGHTMOOR_CHECK(expression)                                                  \
    do {                                                                              \
        if (!(expression))                                                            \
            ::brightmoor::engine::FailInternalCheck(#expression, __FILE__, __LINE__); \
    } while (false)
