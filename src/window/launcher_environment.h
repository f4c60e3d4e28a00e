#pragma once
// What the window takes from the world around it. main() fills it from the running executable and the
// desktop; tests and the benchmark hand in a launcher file of their own and record what goes out.

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/message_box.h"
#include "platform/process.h"
#include "platform/resource_bundle.h"
#include "platform_qt/desktop_open.h"
#include "settings/settings.h"

namespace brightmoor::window {

// Ends the launcher with an exit code. The real one does not return; one that does (a test's) leaves
// the caller to stop what it was doing.
using ExitAction = std::function<void(int code)>;

struct LauncherEnvironment {
    const platform::ResourceBundle* resources = nullptr;  // the launcher's own resources
    std::filesystem::path executable;                     // the launcher's own file
    platform::UrlOpener openUrl = platform::OpenWithDesktop;
    // How the window shows a box and ends the process; tests record both instead.
    platform::MessagePresenter showBox = platform::ShowMessageBox;
    ExitAction exitProcess = platform::ExitProcess;
    std::function<std::filesystem::path()> desktopFolder;       // empty: the user's desktop folder
    std::filesystem::path iconFile;                             // empty: the user's icon theme folder
    std::function<std::filesystem::path()> applicationsFolder;  // empty: the user's applications folder
    bool newsPanel = true;  // the web engine is heavy; tests of other parts skip it
    // Where the news panel's module may be, in order (news_module.h); main() gives the launcher's
    // own places. None that loads: no news panel.
    std::vector<std::filesystem::path> newsModules;
    bool taskbar = true;   // taskbar progress over the session bus
    bool firstRun = true;  // start the update run at creation
    // The language the window starts in (0 English, 100 the second language); main() takes it from the
    // player's locale. The language buttons switch it afterwards.
    int languageBase = 0;
    // The desktop's name for this launcher (see platform_qt/application_id.h); the background window
    // fills it from the settings it loads.
    std::string applicationId;
    // The launcher's settings; the background window loads them before it makes the foreground form,
    // which reads them from here instead of from anything process-wide.
    settings::Settings settings;

    std::filesystem::path LauncherFolder() const { return executable.parent_path(); }
};

}  // namespace brightmoor::window
