#pragma once
// Finding and loading the news panel's module (see news_panel.h).

#include <filesystem>
#include <vector>

#include "window/news_panel.h"

namespace brightmoor::window {

// Where the launcher looks for the module, in this order: beside the launcher's own file (a game ships
// it there with its copy of the launcher), then the library folder of the installed package.
std::vector<std::filesystem::path> NewsModuleCandidates(const std::filesystem::path& launcherFile);

// The panel factory of the first candidate that loads, or null when none does; that is said in one line
// on stderr, and the window goes on without its news panel.
NewsPanelFactory* LoadNewsPanelModule(const std::vector<std::filesystem::path>& candidates);

}  // namespace brightmoor::window
