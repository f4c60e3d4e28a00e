// The same update through the launcher's window and through brightmoor-update: a release of about
// 300 MB of game-like content (a few large files and a folder of small ones) served over loopback by the
// in-process update server, brought into an empty folder by each side in turn. The window runs on Qt's
// offscreen platform with every window call through its event loop, as in the launcher. Reports the
// median times and their ratio.
//
//   window-bench [--megabytes N] [--rounds N]

#include <QApplication>
#include <QSignalSpy>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "game_content.h"
#include "platform_qt/web_engine_sandbox.h"
#include "program_info/standard_options.h"
#include "sample_summary.h"
#include "settings/settings_payload.h"
#include "support/launcher_settings.h"
#include "support/release_server.h"
#include "support/temp_folder.h"
#include "window/main_form.h"

namespace {

using brightmoor::bench::Median;

namespace fs = std::filesystem;
using namespace brightmoor;
using Clock = std::chrono::steady_clock;

// The large part is megabytes*9/10 in integer MB, split over four equal pak files; the rest goes
// to small files. For 300: large 270, each pak (270<<20)/4 = 70778880 bytes, small part 30 MiB.
std::vector<testing::ReleaseFile> MakeRelease(std::size_t megabytes) {
    bench::GameContent content(7);
    std::vector<testing::ReleaseFile> files;
    const std::size_t large = megabytes * 9 / 10;
    for (std::size_t i = 0; i < 4; ++i)
        files.push_back({"data\\pak" + std::to_string(i) + ".pak", content.Next((large << 20) / 4), 2.0});
    const std::size_t smallBytes = (megabytes << 20) - (large << 20);
    for (std::size_t i = 0, done = 0; done < smallBytes; ++i) {
        // Sizes step by 7919 modulo 200 KiB on top of 16 KiB, so they run from 16384 up to 221183
        // bytes (16384, 24303, …). The loop stops once the total reaches smallBytes, so the last
        // file can overshoot it.
        const std::size_t size = 16 * 1024 + (i * 7919) % (200 * 1024);
        files.push_back({"data\\small\\f" + std::to_string(i) + ".bin", content.Next(size), 3.0});
        done += size;
    }
    return files;
}

double RunTool(const std::string& server, const fs::path& dir) {
    const auto started = Clock::now();
    // The folder is single-quoted so a path with spaces reaches the tool as one argument. The
    // tool's output is dropped so it does not mix with the report.
    const std::string command = std::string(BRIGHTMOOR_UPDATE_PATH) + " --server " + server + " --dir '" +
                                dir.string() + "' --game-path 'system\\game' > /dev/null 2>&1";
    // A failure is only reported: the elapsed time is still returned and counted in the median.
    if (std::system(command.c_str()) != 0)
        std::fprintf(stderr, "window-bench: brightmoor-update failed\n");
    return std::chrono::duration<double>(Clock::now() - started).count();
}

double RunWindow(const platform::ResourceBundle& bundle, const fs::path& dir) {
    window::LauncherEnvironment environment;
    environment.resources = &bundle;
    environment.executable = dir / "Launcher";
    environment.newsPanel = false;
    environment.taskbar = false;
    // Timing starts before the form is built, so its construction is part of the window's time.
    const auto started = Clock::now();
    window::TMainForm form(environment);
    // The spy exists before show(), so a runFinished emitted during show() is still recorded.
    // wait() runs the event loop for up to 600000 ms (600 s).
    QSignalSpy finished(form.MainFormFG(), &window::TMainFormFG::runFinished);
    form.show();
    if (!finished.wait(600000))
        std::fprintf(stderr, "window-bench: the window's run did not end\n");
    return std::chrono::duration<double>(Clock::now() - started).count();
}

}  // namespace

constexpr const char* kUsage =
    "usage: window-bench [--megabytes N] [--rounds N]\n"
    "\n"
    "The same update through the launcher's window (Qt's offscreen platform, every call through its event\n"
    "loop) and through brightmoor-update, from a release served over loopback into an empty folder.\n"
    "Reports median times and their ratio.\n"
    "  --megabytes N  size of the release in megabytes (default 300)\n"
    "  --rounds N     rounds per side, alternating which goes first (default 3)\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "window-bench", kUsage))
        return 0;
    std::size_t megabytes = 300;
    int rounds = 3;
    // Options are read in pairs: an unknown flag skips its value and a trailing lone argument is
    // ignored. A non-numeric value gives 0.
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--megabytes") == 0)
            megabytes = std::strtoul(argv[i + 1], nullptr, 10);
        else if (std::strcmp(argv[i], "--rounds") == 0)
            rounds = std::atoi(argv[i + 1]);
    }
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    platform::ConfigureWebEngineSandbox();
    // The application is created after QT_QPA_PLATFORM is set. A value the caller already exported
    // is not overwritten and wins.
    QApplication application(argc, argv);

    std::fprintf(stderr, "publishing %zu MB...\n", megabytes);
    testing::ReleaseServer server;
    // The release is generated and published once, before any timing, so content generation counts
    // for neither side.
    server.Publish(MakeRelease(megabytes));

    platform::ResourceBundle bundle = platform::ResourceBundle::ReadFromFile(LAUNCHER_PATH);
    settings::SettingsTexts texts;
    texts.serverUrl = server.BaseUrl();
    texts.shortcutFlag = "1";
    texts.gamePath = "system\\game";
    // The window gets the same server and game path that RunTool passes on its command line, so
    // both sides fetch the same update.
    testing::StampSettings(bundle, texts);

    std::vector<double> tool, window;
    for (int round = 0; round < rounds; ++round) {
        for (int side = 0; side < 2; ++side) {
            // A new folder for every side of every round, so each update starts from empty.
            testing::TempFolder dir("window-bench");
            // Rounds alternate which side goes first.
            if ((side + round) % 2 == 0)
                tool.push_back(RunTool(server.BaseUrl(), dir.Path()));
            else
                window.push_back(RunWindow(bundle, dir.Path()));
        }
        // back() is this round's time for each side, since every round appends one to each.
        std::fprintf(stderr, "round %d: brightmoor-update %.2f s, window %.2f s\n", round + 1, tool.back(),
                     window.back());
    }
    // With an even number of rounds the median averages the two middle times.
    const double toolTime = Median(tool);
    const double windowTime = Median(window);
    std::printf(
        "%zu MB release, median of %d rounds\n  brightmoor-update: %.2f s\n  window:            %.2f s\n"
        "  ratio window / brightmoor-update: %.3f (goal <= 1.10)\n",
        megabytes, rounds, toolTime, windowTime, windowTime / toolTime);
    return 0;
}
