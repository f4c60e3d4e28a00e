/*
 * Builds a TMainForm inside the test process from the real launcher's resource bundle, read from
 * LAUNCHER_PATH, after stamping chosen settings into the bundle or replacing or removing the
 * stored settings resource. The constructor creates the launcher and desktop folders under the
 * temporary folder; Make and MakeWithStoredSettings change the bundle and then call Build, which
 * fills a LauncherEnvironment that points at those folders and replaces any form built before.
 * Addresses the window opens are appended under the mutex that Opened() also takes.
 */
#include "window_fixture.h"

#include <fstream>

#include "support/launcher_settings.h"

namespace brightmoor::testing {

WindowFixture::WindowFixture()
    : launcherFolder(temp.Path() / "my game"),
      desktopFolder(temp.Path() / "Desktop"),
      applicationsFolder(temp.Path() / "applications"),
      bundle(platform::ResourceBundle::ReadFromFile(LAUNCHER_PATH)) {
    std::filesystem::create_directories(launcherFolder);
    std::filesystem::create_directories(desktopFolder);
}

window::TMainForm& WindowFixture::MakeWithStoredSettings(std::vector<std::uint8_t> stored) {
    const auto key = platform::ResourceKey::RawData(settings::kSettingsResourceId);
    // An empty vector removes the settings resource altogether rather than storing zero bytes,
    // which gives the "no settings" start.
    if (stored.empty())
        bundle.Remove(key);
    else
        bundle.Set(key, std::move(stored));
    return Build(false, false);
}

window::TMainForm& WindowFixture::Make(const settings::SettingsTexts& texts, bool newsPanel, bool firstRun) {
    StampSettings(bundle, texts);
    return Build(newsPanel, firstRun);
}

window::TMainForm& WindowFixture::Build(bool newsPanel, bool firstRun) {
    window::LauncherEnvironment environment;
    environment.resources = &bundle;
    environment.executable = launcherFolder / "Launcher";
    // Writes a small file at the executable path before the form is built.
    std::ofstream(environment.executable) << "launcher";
    environment.openUrl = [this](const QUrl& url) {
        std::lock_guard lock(mutex);
        opened.push_back(url);
    };
    environment.desktopFolder = [this] { return desktopFolder; };
    environment.applicationsFolder = [this] { return applicationsFolder; };
    environment.iconFile = temp.Path() / "icons" / "brightmoor-launcher.png";
    environment.newsPanel = newsPanel;
    environment.newsModules = {newsModule};
    environment.taskbar = false;
    environment.firstRun = firstRun;
    environment.languageBase = languageBase;
    // Only a set action replaces the environment's own; an empty one leaves the default in place.
    if (exitProcess)
        environment.exitProcess = exitProcess;
    form = std::make_unique<window::TMainForm>(environment);
    return *form;
}

settings::SettingsTexts QuietSettings() {
    settings::SettingsTexts texts;
    // Port 9 on loopback, where nothing listens, so a started run fails quickly; "1" for
    // shortcutFlag writes no shortcut.
    texts.serverUrl = "http://127.0.0.1:9/";
    texts.shortcutFlag = "1";
    texts.secondFlag = "1";
    texts.gamePath = "bin\\game";
    return texts;
}

}  // namespace brightmoor::testing
