// The launcher's entry point: the application object, the platform's Qt pieces, the window, the loop.

#include <QApplication>
#include <QMessageBox>
#include <exception>

#include "platform/own_executable.h"
#include "platform/process.h"
#include "platform_qt/qt_message_boxes.h"
#include "platform_qt/web_engine_sandbox.h"
#include "window/main_form.h"

namespace {

using namespace brightmoor;

void ShowError(const QString& text) {
    QMessageBox::critical(nullptr, QStringLiteral("Brightmoor"), text);
}

}  // namespace

int main(int argc, char** argv) {
    platform::ConfigureWebEngineSandbox();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication application(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral("brightmoor-launcher"));
    platform::InstallQtMessageBoxes(&application);
    platform::SetApplicationExitRequest([&application] {
        QMetaObject::invokeMethod(&application, &QApplication::quit, Qt::QueuedConnection);
    });

    try {
        window::LauncherEnvironment environment;
        environment.resources = &platform::OwnResources();
        environment.executable = platform::OwnExecutablePath();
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
