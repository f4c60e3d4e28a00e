#pragma once
// A monotonic tick counter for transfer speeds, in the shape the speed arithmetic expects: ticks and
// ticks per second as 64-bit integers.

#include <chrono>
#include <cstdint>

namespace brightmoor::engine {

inline std::int64_t ReadPerformanceCounter() {
    return std::chrono::steady_clock::now().time_since_epoch().count();
}

inline constexpr std::int64_t PerformanceCounterFrequency() {
    using Period = std::chrono::steady_clock::period;
    return Period::den / Period::num;
}

}  // namespace brightmoor::engine
