#pragma once

namespace brightmoor::platform {

// Chromium refuses to start its sandbox as root, so a process running as root (containers, CI) turns
// it off; everyone else keeps it. Call before the application object exists.
void ConfigureWebEngineSandbox();

}  // namespace brightmoor::platform
