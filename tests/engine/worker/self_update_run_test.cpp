// A run that replaces the launcher's own image and starts it: the run says so and leaves ending the
// process to its front end.

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>

#include "engine/worker/update_run.h"
#include "platform/process.h"
#include "support/fake_window.h"
#include "support/release_server.h"
#include "support/temp_folder.h"

namespace brightmoor::engine {
namespace {

namespace fs = std::filesystem;

TEST(SelfUpdateRun, ANewLauncherStartedEndsTheRunAsSelfReplacedWithoutAskingForTheExit) {
    testing::TempFolder game;
    testing::ReleaseServer server;
    const std::string newImage = "#!/bin/sh\nexit 0\n";
    server.Publish({{"data.txt", "data", 1.0}}, testing::ReleaseFile{"launcher", newImage});
    testing::WriteFile(game / "launcher", "#!/bin/sh\necho old launcher\n");
    fs::permissions(game / "launcher", fs::perms(0755));

    // Without a handler an exit request ends this test process at once; with one it is only counted.
    std::atomic<int> exitRequests{0};
    const auto previous = platform::SetApplicationExitRequest([&exitRequests] { ++exitRequests; });

    testing::FakeWindow window;
    RunConfiguration configuration;
    configuration.settings = window.Settings(server.BaseUrl());
    configuration.localFolder = game.Path();
    configuration.launcherFile = game / "launcher";
    configuration.ownExecutableName = "launcher";
    configuration.restartAfterSelfUpdate = true;
    TDownloaderThread::RunEnd end = TDownloaderThread::RunEnd::NotRun;
    {
        TDownloaderThread worker(true, std::move(configuration), window.taskbar, window.lastAppliedStamp,
                                 window.windowThread, [&end](TDownloaderThread& self) {
                                     RunUpdate(self);
                                     end = self.runEnd;
                                 });
        worker.Start();
        worker.WaitFor();
    }
    platform::SetApplicationExitRequest(previous);

    EXPECT_EQ(end, TDownloaderThread::RunEnd::SelfReplaced);
    EXPECT_EQ(exitRequests, 0);
    EXPECT_EQ(testing::ReadFile(game / "launcher"), newImage);
}

}  // namespace
}  // namespace brightmoor::engine
