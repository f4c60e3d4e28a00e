/*
 * Sends taskbar progress as launcher-entry D-Bus signals on the session bus. Create gives an
 * object only when the session bus is connected. SetProgressValue turns counts into a clamped
 * fraction and skips a value already shown at the same thousandth, while SetProgressState shows or
 * hides the progress. Both build a property map for Send, which broadcasts one Update signal
 * carrying the application URI.
 */
#include "platform_qt/launcher_entry_taskbar.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariantMap>
#include <algorithm>

namespace brightmoor::platform {

namespace {
const QString kObjectPath = QStringLiteral("/com/brightmoor/launcher");
const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");
}  // namespace

std::unique_ptr<LauncherEntryTaskbar> LauncherEntryTaskbar::Create(const QString& desktopFileId) {
    if (!QDBusConnection::sessionBus().isConnected())
        return nullptr;
    return std::unique_ptr<LauncherEntryTaskbar>(
        new LauncherEntryTaskbar(QStringLiteral("application://") + desktopFileId));
}

void LauncherEntryTaskbar::SetProgressValue(std::int64_t completed, std::int64_t total) {
    // A zero or negative total gives 0.0, and 1500 completed of 1000 clamps to 1.0.
    const double fraction =
        total > 0 ? std::clamp(static_cast<double>(completed) / static_cast<double>(total), 0.0, 1.0) : 0.0;
    // Truncates, e.g. 0.4567 gives 456, so a change smaller than a thousandth sends nothing.
    const int permille = static_cast<int>(fraction * 1000.0);
    // After a hide, visible_ is false, so even an unchanged value is sent again to show the bar.
    if (permille == lastPermille_ && visible_)
        return;
    lastPermille_ = permille;
    visible_ = true;
    Send({{QStringLiteral("progress"), fraction}, {QStringLiteral("progress-visible"), true}});
}

void LauncherEntryTaskbar::SetProgressState(engine::TaskbarProgressState state) {
    // Every state other than Normal hides the progress.
    visible_ = state == engine::TaskbarProgressState::Normal;
    // Forgets the last value, so the next SetProgressValue always sends.
    lastPermille_ = -1;
    Send({{QStringLiteral("progress-visible"), visible_}});
}

void LauncherEntryTaskbar::Send(const QVariantMap& properties) {
    QDBusMessage signal = QDBusMessage::createSignal(kObjectPath, kInterface, QStringLiteral("Update"));
    signal << appUri_ << properties;
    // The result of send is not checked; a failed signal just goes unseen.
    QDBusConnection::sessionBus().send(signal);
}

}  // namespace brightmoor::platform
