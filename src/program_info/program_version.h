#pragma once

namespace brightmoor::program_info {

// "0.1.0", or "0.1.0+git.8e0ba52.dirty" when built from a checkout (a Debian-style version, so that
// packages and manual pages can carry it as it is). One definition for every program.
extern const char* const kProgramVersion;

}  // namespace brightmoor::program_info
