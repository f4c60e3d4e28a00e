#pragma once
// A launcher window built in the test process from the real launcher's resources, with settings of the
// test's choosing, in a launcher folder whose path holds spaces. What the window hands to the desktop
// (addresses) and its message boxes are recorded.

#include <QUrl>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"
#include "support/message_capture.h"
#include "support/temp_folder.h"
#include "window/main_form.h"

namespace brightmoor::testing {

class WindowFixture {
  public:
    WindowFixture();

    // Builds the window; the launcher file is FOLDER/Launcher, FOLDER = the temporary folder + "/my game".
    window::TMainForm& Make(const settings::SettingsTexts& texts, bool newsPanel = false,
                            bool firstRun = false);
    // The same with the stored (scrambled) settings resource given byte for byte; none when empty.
    window::TMainForm& MakeWithStoredSettings(std::vector<std::uint8_t> stored);
    window::TMainFormFG& Foreground() { return *form->MainFormFG(); }
    std::filesystem::path LauncherFolder() const { return launcherFolder; }

    std::vector<QUrl> Opened() {
        std::lock_guard lock(mutex);
        return opened;
    }

    TempFolder temp;
    std::filesystem::path launcherFolder;
    std::filesystem::path desktopFolder;
    std::filesystem::path applicationsFolder;  // made by the window when it installs the entry
    platform::ResourceBundle bundle;
    MessageCapture boxes;
    std::unique_ptr<window::TMainForm> form;
    int languageBase = 0;                                 // the language the window starts in
    std::filesystem::path newsModule = NEWS_MODULE_PATH;  // the news panel's module, this build's
    window::ExitAction exitProcess;                       // empty: the process really ends

  private:
    window::TMainForm& Build(bool newsPanel, bool firstRun);

    std::mutex mutex;
    std::vector<QUrl> opened;
};

// Settings with an address nothing listens on, no shortcut and a game in a sub-folder.
settings::SettingsTexts QuietSettings();

}  // namespace brightmoor::testing
