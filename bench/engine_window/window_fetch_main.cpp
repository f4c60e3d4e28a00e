// transfer-bench's fetch with the window in the loop: the transfer runs on a worker thread and every
// window update travels through Qt's event loop (offscreen platform), as it does in the launcher.
// transfer-bench --window-child <this program> compares it with the inline fetch.

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "program_info/standard_options.h"
#include "fetch_child.h"
#include "platform_qt/qt_window_thread.h"

constexpr const char* kUsage =
    "usage: transfer-bench-window --fetch URL OUT_FILE MD5\n"
    "\n"
    "The child of transfer-bench --window-child: fetches one object with the engine while every window call\n"
    "goes through a Qt event loop, as in the launcher. Not meant to be run by hand.\n";

int main(int argc, char** argv) {
    if (brightmoor::program_info::AnswerStandardOption(argc, argv, "transfer-bench-window", kUsage))
        return 0;
    if (argc != 5 || std::strcmp(argv[1], "--fetch") != 0)
        return 2;
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication application(argc, argv);
    QLabel context;
    brightmoor::platform::QtWindowThread windowThread(&context);
    int result = 1;
    std::thread worker([&] {
        result = brightmoor::bench::FetchWithEngine(argv[2], argv[3], argv[4], &windowThread);
        QMetaObject::invokeMethod(&context, [] { QApplication::quit(); }, Qt::QueuedConnection);
    });
    QApplication::exec();
    worker.join();
    return result;
}
