#pragma once

#include <string>
#include <vector>

namespace brightmoor::bench {

// One child program's run: its wall time and its own peak resident memory.
struct ChildRun {
    double seconds = 0;
    // The highest VmHWM seen in the child or any of its descendants after the child's exec, so a tool
    // started through `sh -c` is measured too; 0 when it ended before the first sample.
    long peakKilobytes = 0;
};

struct ChildOptions {
    // The child's standard output goes to /dev/null (its status lines are not the report's).
    bool discardOutput = false;
    // Reads the child's memory from /proc while it runs; off where only the time counts, so a side
    // timed in-process is not compared with a child that shares the cores with the sampling.
    bool samplePeak = true;
};

// Runs `argv` (argv[0] is a path, not looked up in PATH) and waits for it. Throws std::runtime_error
// when it cannot be started or does not exit with code 0.
ChildRun RunChild(const std::vector<std::string>& argv, const ChildOptions& options = {});

}  // namespace brightmoor::bench
