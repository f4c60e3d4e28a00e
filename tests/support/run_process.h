#pragma once
// Runs a program of ours the way a user would and collects what it printed.

#include <string>
#include <vector>

namespace brightmoor::testing {

struct ProcessResult {
    int exitCode = -1;   // -1 when the program was killed by a signal
    std::string output;  // standard output and standard error, interleaved
};

ProcessResult RunProcess(const std::vector<std::string>& argv);

}  // namespace brightmoor::testing
