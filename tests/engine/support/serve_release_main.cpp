// serve-release: serves every file below a folder as a release of the in-process update server on a
// free port of 127.0.0.1, with a news page beside it, until it is stopped. Prints the base address.
//
//   serve-release RELEASE_FOLDER NEWS_HTML

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <thread>

#include "support/release_server.h"
#include "support/temp_folder.h"

namespace {
volatile std::sig_atomic_t stopRequested = 0;
}

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    if (argc != 3) {
        std::fputs("usage: serve-release RELEASE_FOLDER NEWS_HTML\n", stderr);
        return 2;
    }
    std::vector<brightmoor::testing::ReleaseFile> files;
    double stamp = 1.0;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(argv[1])) {
        if (!entry.is_regular_file())
            continue;
        std::string path = fs::relative(entry.path(), argv[1]).string();
        for (char& c : path) {
            if (c == '/')
                c = '\\';
        }
        files.push_back({path, brightmoor::testing::ReadFile(entry.path()), stamp++});
    }
    brightmoor::testing::ReleaseServer server;
    server.Publish(files);
    server.AddPage("news.html", brightmoor::testing::ReadFile(argv[2]));
    std::signal(SIGTERM, [](int) { stopRequested = 1; });
    std::signal(SIGINT, [](int) { stopRequested = 1; });
    std::printf("%s\n", server.BaseUrl().c_str());
    std::fflush(stdout);
    while (!stopRequested)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return 0;
}
