/*
 * Installs a message presenter that shows each requested message as a Qt box on the window thread.
 * The presenter holds a QtWindowThread built on the given context object and hands every request
 * to its Synchronize, along with the calling thread's stop token.
 */
#include "platform_qt/qt_message_boxes.h"

#include <QMessageBox>
#include <QString>

#include "platform/message_box.h"
#include "platform/thread.h"
#include "platform_qt/qt_window_thread.h"

namespace brightmoor::platform {
namespace {

// Error, Warning and Information map to Qt's icons; None and any other value give no icon.
QMessageBox::Icon ToQtIcon(MessageIcon icon) {
    switch (icon) {
        case MessageIcon::Error:
            return QMessageBox::Critical;
        case MessageIcon::Warning:
            return QMessageBox::Warning;
        case MessageIcon::Information:
            return QMessageBox::Information;
        case MessageIcon::None:
            break;
    }
    return QMessageBox::NoIcon;
}

}  // namespace

void InstallQtMessageBoxes(QObject* windowThreadContext) {
    // Captured by the presenter, so the helper lives as long as the installed presenter.
    auto windowThread = std::make_shared<QtWindowThread>(windowThreadContext);
    SetMessagePresenter(
        [windowThread](const std::string& text, const std::string& caption, MessageIcon icon) {
            // A box asked for by a worker that the window is deleting is dropped, as its other calls are.
            windowThread->Synchronize(
                [&] {
                    QMessageBox box(ToQtIcon(icon), QString::fromStdString(caption),
                                    QString::fromStdString(text), QMessageBox::Ok);
                    // exec runs its own event loop until the user closes the box.
                    box.exec();
                },
                Thread::CurrentStopToken());
        });
}

}  // namespace brightmoor::platform
