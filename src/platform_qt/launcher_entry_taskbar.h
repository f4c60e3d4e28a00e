#pragma once
// Taskbar progress on Linux desktops: the launcher-entry D-Bus signal (com.canonical.Unity.LauncherEntry)
// that KDE's task manager, Dash to Dock and Plank show on the application's button.

#include <QString>
#include <memory>

#include "engine/run/controls.h"

namespace brightmoor::platform {

class LauncherEntryTaskbar final : public engine::Taskbar {
  public:
    // Null when there is no session bus (no desktop): the worker then shows no taskbar progress.
    // `desktopFileId` names the application's installed desktop entry, "<application id>.desktop".
    static std::unique_ptr<LauncherEntryTaskbar> Create(const QString& desktopFileId);

    void SetProgressValue(std::int64_t completed, std::int64_t total) override;
    void SetProgressState(engine::TaskbarProgressState state) override;

  private:
    explicit LauncherEntryTaskbar(QString appUri) : appUri_(std::move(appUri)) {}
    void Send(const QVariantMap& properties);

    QString appUri_;
    // The value last sent, in thousandths; the worker reports every received chunk, and one signal per
    // visible step is all a taskbar button can show.
    int lastPermille_ = -1;
    bool visible_ = false;
};

}  // namespace brightmoor::platform
