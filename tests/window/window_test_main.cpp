#include <gtest/gtest.h>

#include <QApplication>

#include "platform_qt/web_engine_sandbox.h"

#if defined(__SANITIZE_ADDRESS__)
// Qt WebEngine's own Chromium code frees one of its objects with a sized delete of another size when a
// page goes away, and Chromium, D-Bus, fontconfig and the X libraries keep objects until after the
// process has ended (none of our frames; some of their stacks cannot even be unwound). For this one test
// program, AddressSanitizer's size check on delete and its leak report are off; every other check stays
// on, and leaks stay checked in every other test program, which covers the engine and the controls.
extern "C" const char* __asan_default_options() {
    return "new_delete_type_mismatch=0:detect_leaks=0";
}
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // Listing the tests (CTest does it at build time) needs no display.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    brightmoor::platform::ConfigureWebEngineSandbox();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
