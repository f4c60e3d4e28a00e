#include "window/main_form.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <exception>

#include "platform_qt/application_id.h"
#include "platform_qt/desktop_shortcut.h"
#include "settings/settings.h"
#include "skin/png_pack.h"
#include "window/form_description.h"
#include "window/window_shape.h"

namespace brightmoor::window {

TMainForm::TMainForm(const LauncherEnvironment& environment) : environment_(environment) {
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Brightmoor"));
    setWindowFlag(Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    FormCreate();
    foreground_ = new TMainFormFG(this, environment_, background_);
}

void TMainForm::FormCreate() {
    const platform::ResourceBundle& resources = *environment_.resources;
    try {
        environment_.settings = settings::LoadSettingsFrom(resources, environment_.LauncherFolder());
    } catch (const std::exception&) {
        // The settings code has shown what is wrong.
        return environment_.exitProcess(1);
    }
    const settings::Settings& loaded = environment_.settings;
    environment_.applicationId = platform::ApplicationId(loaded.shortcutName, environment_.LauncherFolder());
    platform::UseApplicationId(environment_.applicationId);
    setWindowIcon(QPixmap::fromImage(LauncherIcon(resources)));
    if (!loaded.skipShortcut)
        MakeDesktopShortcut(loaded.shortcutName, environment_.LauncherFolder(), "Play Brightmoor");

    skin::TPngPack pack;
    pack.load(resources, platform::ResourceKey::RawData(1));
    background_ = pack.get(-1);
    const QImage& picture = background_;
    setFixedSize(picture.size());
    premultiplied_ = Premultiply(picture);
    // Pixels of alpha 0 take no clicks, and the window keeps its shape without a compositor too.
    setMask(OpaqueRegion(picture));
}

void TMainForm::MakeDesktopShortcut(const std::string& name, const std::filesystem::path& folder,
                                    const std::string& description) {
    if (!platform::IsAcceptableShortcutName(name))
        return;
    const std::string& id = environment_.applicationId;
    platform::DesktopShortcut shortcut{environment_.executable, name, folder, description, {}};
    // Named by the application id: each game's launcher carries its own icon.
    const std::filesystem::path icon =
        environment_.iconFile.empty() ? platform::UserIconFile(id) : environment_.iconFile;
    if (platform::WriteIconOnce(LauncherIcon(*environment_.resources), icon))
        shortcut.icon = icon;
    const std::filesystem::path desktop =
        environment_.desktopFolder ? environment_.desktopFolder() : platform::UserDesktopFolder();
    // As with the system's own shortcut, a failed save is not reported.
    platform::CreateDesktopIcon(shortcut, desktop);
    // No dock reads the desktop folder: the taskbar progress shows on the item of an installed
    // application whose entry matches the window.
    const std::filesystem::path applications = environment_.applicationsFolder
                                                   ? environment_.applicationsFolder()
                                                   : platform::UserApplicationsFolder();
    platform::InstallApplicationEntry(shortcut, id, applications);
}

void TMainForm::ShowCentred() {
    if (QScreen* screen = this->screen()) {
        const QRect area = screen->availableGeometry();
        move(area.center() - rect().center());
    }
    show();
}

void TMainForm::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(0, 0, premultiplied_);
    if (!painted_) {
        painted_ = true;
        Q_EMIT firstFramePainted();
        // Queued: it runs once this frame (the foreground's controls are painted in the same pass) has
        // been handed to the display.
        QMetaObject::invokeMethod(foreground_, &TMainFormFG::AfterFirstPaint, Qt::QueuedConnection);
    }
}

void TMainForm::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton &&
        WMNCHitTest(isEnabled(), false, {}, event->position().toPoint()) == HitAnswer::Caption &&
        windowHandle())
        windowHandle()->startSystemMove();
    event->accept();
}

}  // namespace brightmoor::window
