// The launcher's entry point: the application object, the platform's Qt pieces, the window, the loop.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <string>

#include "engine/transfer/internal_check.h"
#include "platform/message_box.h"
#include "platform/own_executable.h"
#include "platform/process.h"
#include "platform_qt/qt_message_boxes.h"
#include "platform_qt/web_engine_sandbox.h"
#include "window/languages.h"
#include "window/main_form.h"
#include "window/news_module.h"

namespace {

using namespace brightmoor;

void ShowError(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Brightmoor"), text);
}

// The bundle is read before anything else: without it there are no settings, skin or texts. A damaged
// one is a start-up failure (exit code 1), said on stderr and, where there is a display, in a box.
const platform::ResourceBundle& OwnResourcesOrExit(int argc, char** argv) {
    try {
        return platform::OwnResources();
    } catch (const platform::ResourceError& error) {
        const std::string text = std::string("the launcher's resources are damaged: ") + error.what();
        std::fprintf(stderr, "Error: %s\n", text.c_str());
        if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
            QApplication application(argc, argv);
            ShowError(QString::fromStdString(text));
        }
        platform::ExitProcess(1);
    }
}

}  // namespace

int main(int argc, char** argv) {
    const platform::ResourceBundle& resources = OwnResourcesOrExit(argc, argv);
    platform::ConfigureWebEngineSandbox();
    platform::LimitWebEngineProcesses();
    QApplication application(argc, argv);
    platform::InstallQtMessageBoxes(&application);
    engine::SetInternalCheckPresenter(platform::ShowMessageBox);
    platform::SetApplicationExitRequest([&application] {
        QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
    });

    try {
        window::LauncherEnvironment environment;
        environment.resources = &resources;
        environment.executable = platform::OwnExecutablePath();
        environment.newsModules = window::NewsModuleCandidates(environment.executable);
        environment.languageBase = window::PlayersLanguageBase();
        window::TMainForm mainForm(environment);
        mainForm.ShowCentred();
        QApplication::exec();
    } catch (const std::exception& error) {
        ShowError(QString::fromStdString(error.what()));
    } catch (...) {
        ShowError(QString());
    }
    return 0;
}
