// Widgets need an application object; the offscreen platform lets them run without a display.

#include <gtest/gtest.h>

#include <QApplication>

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    // The pack's exit tests re-run this program for each child instead of forking a process that
    // already holds Qt's state. A child only loads a pack, which needs no application object, and Qt's
    // start-up warnings would mix into the output the test checks.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    if (!GTEST_FLAG_GET(internal_run_death_test).empty())
        return RUN_ALL_TESTS();
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
