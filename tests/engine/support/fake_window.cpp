/*
 * Builds the message table and download settings that tie a FakeWindow's controls to a worker,
 * then constructs TDownloaderThread workers over that window's taskbar, stamp and recording window
 * thread, so every worker a test makes through it reports into the window's shared log.
 */
#include "fake_window.h"

namespace brightmoor::testing {

std::vector<std::string> EnglishMessages() {
    // Twenty-five slots indexed by message number; every slot not set below stays an empty string.
    std::vector<std::string> texts(25);
    texts[1] = "Checking files, please wait...";
    texts[3] = "Could not update files";
    texts[4] = "Downloading ";
    texts[6] = "Download complete, You may start the game";
    texts[7] = "All files are up to date, You may start the game";
    texts[8] = "Downloading updates list";
    texts[16] = "The file is in use by another program.";
    texts[17] = "Path is case-sensitive - try to correct it.";
    texts[24] = "A folder on this path is a symbolic link; nothing is written through it: ";
    return texts;
}

engine::DownloadSettings FakeWindow::Settings(const std::string& serverUrl) {
    engine::DownloadSettings settings;
    settings.serverUrl = serverUrl;
    settings.gamePath = "game.exe";
    // The seven controls and the text table are handed over by address, so the FakeWindow must
    // outlive these settings and any worker built from them.
    engine::WireControls(settings, {&status, &transfer, &speed, &fileBar, &totalBar, &start, &check}, &texts);
    return settings;
}

std::unique_ptr<engine::TDownloaderThread> FakeWindow::MakeWorker(const std::string& serverUrl,
                                                                  engine::TDownloaderThread::RunBody body) {
    return std::make_unique<engine::TDownloaderThread>(true, Settings(serverUrl), taskbar, lastAppliedStamp,
                                                       windowThread, std::move(body));
}

}  // namespace brightmoor::testing
