#pragma once
// Real message boxes for the launcher's window: without an owner window, shown on the window thread,
// blocking whichever thread asked until the user closes them.

#include <QObject>

namespace brightmoor::platform {

// Installs the presenter; `windowThreadContext` is any object that lives on the window thread.
void InstallQtMessageBoxes(QObject* windowThreadContext);

}  // namespace brightmoor::platform
