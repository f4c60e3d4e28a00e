#pragma once

#include <string_view>

namespace brightmoor::program_info {

// Answers `--version` and `--help` (or `-h`) given as the first argument, on stdout, so that every
// program, benchmarks included, can be asked what it is and how it is called without starting work.
// Returns true when it answered; the caller then exits with 0.
bool AnswerStandardOption(int argc, char** argv, std::string_view programName, std::string_view usage);

}  // namespace brightmoor::program_info
