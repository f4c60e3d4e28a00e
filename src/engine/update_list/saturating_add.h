#pragma once
// Sums of list sizes. A size is whatever the list says, up to the largest 64-bit value and down to the
// smallest, so a plain sum of a few hostile entries could wrap round and turn a huge download into a small
// or negative one; the sum stops at the limit instead.

#include <cstdint>
#include <limits>

namespace brightmoor::engine {

constexpr std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) {
    std::int64_t sum = 0;
    if (!__builtin_add_overflow(a, b, &sum))
        return sum;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace brightmoor::engine
