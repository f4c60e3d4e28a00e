// How soon the launcher is on screen, against the floor: a minimal Qt Widgets program showing one
// frameless window of the same size. Starts its own virtual display (Xvfb), then starts each program N
// times and measures, from the moment it is started, the time until its first top-level window is
// mapped and until that window shows painted pixels. Also reports the proportional set size (PSS) of
// the launcher and of its web helper processes once its update run has ended, with and without a news
// page.
//
//   startup-bench [--runs N] [--launcher FILE]   (another build of the launcher, to compare)

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "program_info/standard_options.h"
#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"
#include "support/launcher_settings.h"
#include "support/release_server.h"
#include "support/temp_folder.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace brightmoor;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double>(to - from).count();
}

// Starts `argv` with `extraEnvironment` added (NAME=value) and its output dropped; returns its pid.
pid_t Spawn(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnvironment,
            const fs::path& directory = {}) {
    std::vector<std::string> environment = extraEnvironment;
    for (char** entry = environ; *entry; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        const bool replaced = std::any_of(extraEnvironment.begin(), extraEnvironment.end(),
                                          [&](const std::string& e) { return e.rfind(name + "=", 0) == 0; });
        if (!replaced)
            environment.push_back(text);
    }
    std::vector<char*> args, env;
    for (const std::string& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const std::string& e : environment)
        env.push_back(const_cast<char*>(e.c_str()));
    env.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (!directory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, directory.c_str());
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), env.data()) != 0)
        pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Xvfb on a free display number, which it reports through a pipe once it accepts clients.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0)
            return;
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> argv = {"/usr/bin/Xvfb", "-displayfd", fd,          "-screen", "0",
                                         "1400x900x24",   "-br",        "-nolisten", "tcp",     "-noreset"};
        std::vector<char*> args;
        for (std::string& a : argv)
            args.push_back(a.data());
        args.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, args[0], &actions, nullptr, args.data(), environ) != 0)
            pid_ = -1;
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        // Xvfb writes the number and the line end separately and gives up when the second write finds
        // the pipe closed, so the pipe stays open as long as the display runs.
        readEnd_ = fds[0];
        std::string number;
        char c;
        while (pid_ > 0 && read(readEnd_, &c, 1) == 1 && c != '\n')
            number += c;
        if (!number.empty())
            name_ = ":" + number;
    }
    ~VirtualDisplay() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(readEnd_);
    }
    const std::string& Name() const { return name_; }

  private:
    pid_t pid_ = -1;
    int readEnd_ = -1;
    std::string name_;
};

struct StartTimes {
    double mapped = -1;   // first top-level window mapped
    double painted = -1;  // that window shows something other than the black root
};

// Watches the display for the first top-level window a started program maps, then samples the
// screen inside it until it is no longer the root's black: the program's first painted frame.
class Watcher {
  public:
    explicit Watcher(const std::string& display) {
        connection_ = xcb_connect(display.c_str(), nullptr);
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        root_ = screen->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
    }
    ~Watcher() { xcb_disconnect(connection_); }

    // Drops what the display reported about earlier programs.
    void Forget() {
        std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
        while (xcb_generic_event_t* event = xcb_poll_for_event(connection_))
            std::free(event);
    }

    StartTimes Measure(Clock::time_point started, double timeout) {
        StartTimes times;
        std::optional<xcb_window_t> window;
        while (Seconds(started, Clock::now()) < timeout) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                if ((event->response_type & 0x7F) == XCB_MAP_NOTIFY && !window) {
                    times.mapped = Seconds(started, Clock::now());
                    window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
                }
                std::free(event);
            }
            if (window) {
                if (Painted(*window)) {
                    times.painted = Seconds(started, Clock::now());
                    return times;
                }
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        }
        return times;
    }

  private:
    // A block at the window's centre and one near its top-left corner, read from the screen.
    bool Painted(xcb_window_t window) {
        std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr), &std::free);
        if (!geometry || geometry->width < 64 || geometry->height < 64)
            return false;
        const int points[2][2] = {
            {geometry->x + geometry->width / 2 - 16, geometry->y + geometry->height / 2 - 16},
            {geometry->x + 40, geometry->y + 40}};
        for (const auto& point : points) {
            std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
                xcb_get_image_reply(connection_,
                                    xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_,
                                                  static_cast<int16_t>(point[0]),
                                                  static_cast<int16_t>(point[1]), 32, 32, ~0u),
                                    nullptr),
                &std::free);
            if (!image)
                continue;
            const uint8_t* data = xcb_get_image_data(image.get());
            const int length = xcb_get_image_data_length(image.get());
            if (std::any_of(data, data + length, [](uint8_t byte) { return byte != 0; }))
                return true;
        }
        return false;
    }

    xcb_connection_t* connection_;
    xcb_window_t root_;
};

// The program and every process below it (the web engine's helpers).
std::vector<pid_t> Descendants(pid_t parent) {
    if (parent <= 1)
        return {};
    std::map<pid_t, pid_t> parents;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.empty() || !std::isdigit(static_cast<unsigned char>(name[0])))
            continue;
        std::ifstream stat(entry.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(line.substr(close + 2));
        char state;
        pid_t ppid = 0;
        rest >> state >> ppid;
        parents[std::stoi(name)] = ppid;
    }
    std::vector<pid_t> found;
    for (const auto& [pid, ppid] : parents) {
        for (pid_t up = ppid; up > 1; up = parents.count(up) ? parents[up] : 0)
            if (up == parent) {
                found.push_back(pid);
                break;
            }
    }
    return found;
}

// Proportional set size in MB (shared pages split between the processes that map them).
double PssMegabytes(pid_t pid) {
    std::ifstream rollup("/proc/" + std::to_string(pid) + "/smaps_rollup");
    std::string key;
    long kilobytes = 0;
    while (rollup >> key) {
        if (key == "Pss:") {
            rollup >> kilobytes;
            break;
        }
    }
    return kilobytes / 1000.0;
}

// Ends a program this benchmark started, and its helpers, each by its own id. Never with an id of 0 or
// below: kill() reads those as "a whole process group" or "every process there is".
void Stop(pid_t pid) {
    if (pid <= 1)
        return;
    const std::vector<pid_t> helpers = Descendants(pid);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    for (pid_t helper : helpers)
        if (helper > 1)
            kill(helper, SIGKILL);
}

struct Summary {
    double median, low, high;
};
Summary Summarise(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    if (values.empty())
        return {-1, -1, -1};
    return {values[values.size() / 2], values.front(), values.back()};
}

struct Side {
    std::vector<double> mapped, painted;
};

fs::path PrepareLauncher(const fs::path& built, const fs::path& folder, const std::string& serverUrl,
                         const std::string& newsUrl) {
    fs::create_directories(folder);
    const fs::path launcher = folder / "Brightmoor Launcher";
    fs::copy_file(built, launcher, fs::copy_options::overwrite_existing);
    // The news panel's module goes with the launcher, as a game ships it (a build without one has none).
    const fs::path newsModule = built.parent_path() / NEWS_MODULE_FILE;
    if (fs::exists(newsModule))
        fs::copy_file(newsModule, folder / NEWS_MODULE_FILE, fs::copy_options::overwrite_existing);
    settings::SettingsTexts texts;
    texts.newsUrl = newsUrl;
    texts.serverUrl = serverUrl;
    texts.shortcutFlag = "1";
    texts.gamePath = "system\\game";
    testing::WriteSettingsInto(launcher, texts);
    return launcher;
}

}  // namespace

constexpr const char* kUsage =
    "usage: startup-bench [--runs N] [--launcher FILE]\n"
    "\n"
    "How soon the launcher is on screen against the floor (startup-floor: a minimal Qt Widgets program with\n"
    "one frameless window of the same size), on a virtual display (Xvfb) the benchmark starts: time to the\n"
    "first mapped window and to the first painted frame, median and spread, as a ratio. Also the\n"
    "proportional set size of the launcher and its web helpers after a run, with and without a news page.\n"
    "  --runs N         starts of each program (default 5)\n"
    "  --launcher FILE  another build of the launcher, to compare\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "startup-bench", kUsage))
        return 0;
    int runs = 5;
    fs::path built = LAUNCHER_PATH;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--runs") == 0)
            runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::strcmp(argv[i], "--launcher") == 0)
            built = argv[i + 1];
    }

    VirtualDisplay display;
    if (display.Name().empty()) {
        std::fprintf(stderr, "startup-bench: Xvfb did not start\n");
        return 1;
    }
    testing::ReleaseServer server;
    server.Publish({{"system\\game", "#!/bin/sh\n", 2.0}, {"data\\readme.txt", "Brightmoor\n", 3.0}});
    server.AddPage("news.html",
                   "<html><body style='background:#1b2130;color:#ecd296'><h1>News</h1><p>One small page.</p>"
                   "</body></html>");
    testing::TempFolder temp("startup-bench");
    const std::vector<std::string> environment = {"DISPLAY=" + display.Name(), "QT_QPA_PLATFORM=xcb",
                                                  "HOME=" + temp.Path().string()};

    Watcher watcher(display.Name());
    Side launcher, floor;
    for (int run = 0; run < runs; ++run) {
        for (int side = 0; side < 2; ++side) {
            // Runs alternate which program goes first, so drift in the machine's load hits both.
            const bool isLauncher = (side + run) % 2 == 0;
            const fs::path folder = temp.Path() / ("game" + std::to_string(run));
            fs::create_directories(folder);
            const std::string program = isLauncher
                                            ? PrepareLauncher(built, folder, server.BaseUrl(), "").string()
                                            : STARTUP_FLOOR_PATH;
            watcher.Forget();
            const auto started = Clock::now();
            const pid_t pid = Spawn({program}, environment, folder);
            if (pid <= 0) {
                std::fprintf(stderr, "startup-bench: %s did not start\n", program.c_str());
                return 1;
            }
            const StartTimes times = watcher.Measure(started, 30.0);
            Stop(pid);
            Side& into = isLauncher ? launcher : floor;
            into.mapped.push_back(times.mapped);
            into.painted.push_back(times.painted);
            std::fprintf(stderr, "run %d %s: mapped %.3f s, painted %.3f s\n", run + 1,
                         isLauncher ? "launcher" : "floor", times.mapped, times.painted);
        }
    }

    std::printf("start-up on a virtual display, %d runs each (median, min-max)\n", runs);
    const auto line = [](const char* what, const Summary& l, const Summary& f) {
        std::printf("  %-14s launcher %.3f s (%.3f-%.3f)  floor %.3f s (%.3f-%.3f)  ratio %.2f\n", what,
                    l.median, l.low, l.high, f.median, f.low, f.high, l.median / f.median);
    };
    const Summary launcherMapped = Summarise(launcher.mapped), floorMapped = Summarise(floor.mapped);
    line("window mapped", launcherMapped, floorMapped);
    line("first paint", Summarise(launcher.painted), Summarise(floor.painted));
    std::printf("  goal: mapped <= 0.300 s and <= 1.5x the floor\n");

    // Memory once the run has ended (data.dat is written) and the news page had time to load.
    std::printf("resident memory after the run (PSS, MB)\n");
    for (const bool withNews : {false, true}) {
        const fs::path folder = temp.Path() / (withNews ? "memory-news" : "memory-plain");
        const fs::path program =
            PrepareLauncher(built, folder, server.BaseUrl(), withNews ? server.BaseUrl() + "news.html" : "");
        const pid_t pid = Spawn({program.string()}, environment, folder);
        if (pid <= 0) {
            std::fprintf(stderr, "startup-bench: %s did not start\n", program.c_str());
            return 1;
        }
        const auto started = Clock::now();
        while (!fs::exists(folder / "system" / "data.dat") && Seconds(started, Clock::now()) < 60)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::this_thread::sleep_for(std::chrono::seconds(3));
        double helpers = 0;
        const std::vector<pid_t> below = Descendants(pid);
        for (pid_t helper : below)
            helpers += PssMegabytes(helper);
        std::printf("  %-16s launcher %.1f MB, %zu helper processes %.1f MB, total %.1f MB\n",
                    withNews ? "with news page" : "without news", PssMegabytes(pid), below.size(), helpers,
                    PssMegabytes(pid) + helpers);
        Stop(pid);
    }
    return 0;
}
