#pragma once
// Switches for the web engine (Chromium) behind the news panel. They travel in the environment variable
// QTWEBENGINE_CHROMIUM_FLAGS, so both calls come before the application object exists; flags the user
// set there already are kept.

namespace brightmoor::platform {

// Chromium refuses to start its sandbox as root, so a process running as root (containers, CI) turns
// it off; everyone else keeps it. Without the sandbox the two zygote processes (which exist to hand out
// sandboxed renderers) serve no purpose, so they go too (about 10 MB less in all, measured).
void ConfigureWebEngineSandbox();

// The panel shows one small page: one renderer process at most, even for a page with frames from other
// sites. (Qt already runs the GPU work inside the launcher's own process and keeps no disk cache for
// the panel's profile.)
void LimitWebEngineProcesses();

}  // namespace brightmoor::platform
