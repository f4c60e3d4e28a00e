#include "platform_qt/web_engine_sandbox.h"

#include <unistd.h>

#include <QByteArray>
#include <QtGlobal>

namespace brightmoor::platform {

void ConfigureWebEngineSandbox() {
    if (::geteuid() != 0)
        return;
    QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-sandbox"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-sandbox").trimmed());
}

}  // namespace brightmoor::platform
