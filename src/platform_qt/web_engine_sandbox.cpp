/*
 * Adds Chromium switches to the QTWEBENGINE_CHROMIUM_FLAGS environment variable, each one only
 * when the variable does not already hold it.
 */
#include "platform_qt/web_engine_sandbox.h"

#include <unistd.h>

#include <QByteArray>
#include <QList>
#include <QtGlobal>

namespace brightmoor::platform {
namespace {

void AddChromiumFlag(const QByteArray& flag) {
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    // With no "=", indexOf gives -1 and left(-1) keeps the whole flag; a user's
    // "--renderer-process-limit=4" matches by name and is kept.
    const QByteArray name = flag.left(flag.indexOf('='));
    for (const QByteArray& present : flags.split(' '))
        if (present == flag || present.startsWith(name + '='))
            return;
    // trimmed drops the leading space that an empty variable would leave.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + ' ' + flag).trimmed());
}

}  // namespace

void ConfigureWebEngineSandbox() {
    // Only an effective user id of 0 turns the sandbox off.
    if (::geteuid() != 0)
        return;
    AddChromiumFlag("--no-sandbox");
    AddChromiumFlag("--no-zygote");
}

void LimitWebEngineProcesses() {
    AddChromiumFlag("--renderer-process-limit=1");
}

}  // namespace brightmoor::platform
