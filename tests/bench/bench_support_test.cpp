#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

#include "child_run.h"
#include "sample_summary.h"

namespace brightmoor::bench {
namespace {

constexpr long kMegabyte = 1024;  // in kilobytes, as VmHWM counts

// wait4's maxrss counts what the child shared with us between fork and exec: a benchmark that holds a
// large object would be charged for it in every child.
TEST(RunChild, PeakMemoryIsTheChildsOwnNotWhatItSharedBeforeExec) {
    constexpr std::size_t kHeld = 128u << 20;
    const auto held = std::make_unique<char[]>(kHeld);
    std::memset(held.get(), 1, kHeld);
    const ChildRun run = RunChild({"/bin/sh", "-c", "sleep 0.2"});
    EXPECT_GT(run.peakKilobytes, 0);
    EXPECT_LT(run.peakKilobytes, 32 * kMegabyte);
    EXPECT_GT(run.seconds, 0.15);
}

// A shell forks the tool rather than exec it: the tool's memory is in a descendant.
TEST(RunChild, PeakMemoryCountsWhatTheChildStarts) {
    // sort holds the whole input until its reader, asleep at first, lets it write: the peak lasts long
    // enough to be sampled.
    const ChildRun run =
        RunChild({"/bin/sh", "-c", "head -c 48000000 /dev/zero | sort | (sleep 0.2; cat > /dev/null)"});
    EXPECT_GT(run.peakKilobytes, 40 * kMegabyte);
}

TEST(RunChild, FailuresAreRaised) {
    EXPECT_THROW(RunChild({"/bin/sh", "-c", "exit 3"}), std::runtime_error);
    EXPECT_THROW(RunChild({"/nonexistent/program"}), std::runtime_error);
    EXPECT_NO_THROW(RunChild({"/bin/true"}, {.discardOutput = true, .samplePeak = false}));
}

TEST(Summarize, MedianAndSpread) {
    struct Case {
        const char* name;
        std::vector<double> values;
        SampleSummary expected;
    };
    const Case cases[] = {
        {"empty", {}, {0, 0, 0}},
        {"one", {2.5}, {2.5, 2.5, 2.5}},
        {"odd, unsorted", {3, 1, 2}, {2, 1, 3}},
        {"even takes the middle two's mean", {4, 1, 3, 2}, {2.5, 1, 4}},
    };
    for (const Case& c : cases) {
        const SampleSummary summary = Summarize(c.values);
        EXPECT_DOUBLE_EQ(summary.median, c.expected.median) << c.name;
        EXPECT_DOUBLE_EQ(summary.min, c.expected.min) << c.name;
        EXPECT_DOUBLE_EQ(summary.max, c.expected.max) << c.name;
    }
    EXPECT_EQ(SpreadText({1.234, 0.5, 2}), "0.50-2.00");
}

}  // namespace
}  // namespace brightmoor::bench
