// The launcher's entry point. Today it reads its embedded settings and the stamp of the last applied
// update and says what it found; the window and the update run are wired in here as they arrive.

#include <cstdio>
#include <exception>

#include "platform/process.h"
#include "platform/resource_bundle.h"
#include "settings/settings.h"

int main() {
    namespace settings = brightmoor::settings;
    try {
        settings::LoadSettings();
    } catch (const brightmoor::platform::ResourceError& error) {
        std::fprintf(stderr, "Error: the launcher's resources are damaged: %s\n", error.what());
        brightmoor::platform::ExitProcess(1);
    } catch (const std::exception&) {
        // The settings code has shown its box already.
        brightmoor::platform::ExitProcess(1);
    }
    const auto& loaded = settings::ProcessSettings();
    std::printf("Settings loaded.\n  server: %s\n  game:   %s\n  news:   %s\n  last applied stamp: %.17g\n",
                loaded.serverUrl.c_str(), loaded.gamePath.c_str(), loaded.newsUrl.c_str(),
                loaded.lastAppliedStamp);
    return 0;
}
