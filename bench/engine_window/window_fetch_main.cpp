// transfer-bench's fetch with the window in the loop: the transfer runs on a worker thread and every
// window update travels through Qt's event loop (offscreen platform), as it does in the launcher.
// transfer-bench --window-child <this program> compares it with the inline fetch.

#include <QApplication>
#include <QLabel>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fetch_child.h"
#include "platform_qt/qt_window_thread.h"

int main(int argc, char** argv) {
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
