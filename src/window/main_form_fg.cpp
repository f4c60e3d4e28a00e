#include "window/main_form_fg.h"

#include <QMouseEvent>
#include <QWindow>

#include "engine/run/quiet_controls.h"
#include "engine/worker/update_run.h"
#include "platform/message_box.h"
#include "platform/process.h"
#include "platform_qt/launcher_entry_taskbar.h"
#include "settings/settings.h"
#include "window/languages.h"
#include "window/news_module.h"
#include "window/window_shape.h"

namespace brightmoor::window {

TMainFormFG::TMainFormFG(QWidget* mainForm, const LauncherEnvironment& environment, const QImage& background)
    : QWidget(mainForm), environment_(environment), background_(background) {
    setObjectName(QStringLiteral("MainFormFG"));
    setGeometry(0, 0, kFormWidth, kFormHeight);
    // The skin's plaque colour stands for the button face behind the status labels.
    QPalette skinPalette = palette();
    skinPalette.setColor(QPalette::Button, QColor(229, 223, 210));
    setPalette(skinPalette);
    controls_ = CreateFormControls(this, *environment_.resources);
    ConnectCommands();
    FormCreate();
}

TMainFormFG::~TMainFormFG() {
    worker_.reset();
    delete newsBrowser_;
}

void TMainFormFG::FormCreate() {
    const platform::ResourceBundle& resources = *environment_.resources;
    pack_.load(resources, platform::ResourceKey::RawData(1));
    RegisterEmbeddedFonts(resources, environment_.showBox, environment_.exitProcess);
    // Before the first frame, so the window never shows the other language first.
    langBase_ = pendingLangBase_ = environment_.languageBase;
    ApplyLanguage({});
    BuildRegion();
    // The colour key has no counterpart: no control picture uses pure white, so the region alone
    // gives the same pixels.
    if (environment_.taskbar) {
        taskbarObject_ = platform::LauncherEntryTaskbar::Create(
            QString::fromStdString(environment_.applicationId) + QStringLiteral(".desktop"));
        taskbar_ = taskbarObject_.get();
        if (taskbar_)
            taskbar_->SetProgressState(engine::TaskbarProgressState::NoProgress);
    }
    controls_.StartBtn->SetEnabled(false);
    controls_.FullCheckBtn->SetEnabled(false);
    BuildDragMask();
    // The news panel comes after the window's first frame (AfterFirstPaint): creating the web view and
    // its profile takes longer than everything above together, and the player waits on it for nothing.
    if (environment_.firstRun)
        StartRun(false);
}

void TMainFormFG::AfterFirstPaint() {
    // Without an address there is nothing to show, and the panel would stay hidden over the skin's art:
    // the web engine (its helper processes, tens of MB) is not started at all.
    const QUrl address(QString::fromStdString(environment_.settings.newsUrl));
    if (environment_.newsPanel && !newsBrowser_ && !address.isEmpty())
        CreateNewsPanel(address);
}

namespace {

std::vector<ControlShape> Shapes(const FormControls& controls) {
    std::vector<ControlShape> shapes;
    for (QWidget* control : controls.list) {
        ControlShape shape;
        shape.bounds = control->geometry();
        shape.visible = !control->isHidden();
        shape.isBackground = control == controls.background;
        shape.tag = ControlTag(control);
        if (auto* button = qobject_cast<skin::TImgBtn*>(control)) {
            shape.isImageButton = true;
            shape.picture = button->Picture();
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

}  // namespace

void TMainFormFG::BuildRegion() {
    controls_.background->SetPicture(background_.isNull() ? pack_.get(-1) : background_);
    setMask(BuildWindowRegion(controls_.Panel1->geometry(), Shapes(controls_)));
}

void TMainFormFG::BuildDragMask() {
    dragMask_ = window::BuildDragMask(size(), Shapes(controls_));
}

void TMainFormFG::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton)
        return QWidget::mousePressEvent(event);
    const HitAnswer answer = WMNCHitTest(isEnabled(), true, dragMask_, event->position().toPoint());
    lastHitDrag_ = answer == HitAnswer::Caption;
    if (lastHitDrag_ && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
    event->accept();
}

void TMainFormFG::CreateNewsPanel(const QUrl& address) {
    NewsPanelFactory* factory = LoadNewsPanelModule(environment_.newsModules);
    if (!factory)
        return;
    newsLoaded_ = false;
    NewsPanelHooks hooks;
    hooks.openUrl = environment_.openUrl;
    hooks.showBox = environment_.showBox;
    hooks.documentComplete = [this] { NewsDocumentComplete(); };
    newsBrowser_ = factory->CreateNewsPanel(this, controls_.Panel1->geometry(), address, std::move(hooks));
}

void TMainFormFG::NewsDocumentComplete() {
    newsLoaded_ = true;
    newsBrowser_->show();
    controls_.Panel1->lower();
    newsBrowser_->raise();
    update();
}

engine::DownloadSettings TMainFormFG::MakeDownloadSettings(bool fullCheck) {
    const settings::Settings& loaded = environment_.settings;
    engine::DownloadSettings settings;
    settings.serverUrl = loaded.serverUrl;
    settings.gamePath = loaded.gamePath;
    settings.fullCheck = fullCheck;
    settings.publicKey = loaded.publicKey;
    engine::WireControls(settings,
                         {controls_.lblStatus, controls_.downloadStatus, controls_.speedStatus,
                          controls_.file_progress, controls_.total_progress, controls_.StartBtn,
                          controls_.FullCheckBtn},
                         &langStrings_);
    return settings;
}

void TMainFormFG::StartRun(bool fullCheck) {
    // The body tells the window when the run is over, so that a language switch asked for meanwhile
    // can rewrite the texts the worker was reading.
    auto body = [this](engine::TDownloaderThread& worker) {
        engine::RunUpdate(worker);
        // A download that failed has been reported; the launcher then ends, as it always has.
        if (worker.runEnd == engine::TDownloaderThread::RunEnd::DownloadFailed)
            return environment_.exitProcess(0);
        // The new launcher has been started: this one ends in its own time, as the event loop returns.
        if (worker.runEnd == engine::TDownloaderThread::RunEnd::SelfReplaced)
            platform::RequestApplicationExit();
        if (!worker.Terminated())
            windowThread_.Queue([this, finished = &worker] { RunEnded(finished); });
    };
    engine::RunConfiguration configuration;
    configuration.settings = MakeDownloadSettings(fullCheck);
    // Without a usable address the launcher cannot work at all: it ends before any run starts.
    if (!engine::ServerAddressUsable(configuration.settings.serverUrl)) {
        environment_.showBox(engine::kServerAddressText, "Error", platform::MessageIcon::Error);
        return environment_.exitProcess(1);
    }
    configuration.localFolder = environment_.LauncherFolder();
    configuration.launcherFile = environment_.executable;
    configuration.ownExecutableName = environment_.executable.filename().string();
    auto worker = std::make_unique<engine::TDownloaderThread>(true, std::move(configuration), taskbar_,
                                                              lastAppliedStamp_, windowThread_, body);
    // The earlier worker has finished: the buttons that start a run come back only at a run's end.
    worker_ = std::move(worker);
    runActive_ = true;
    worker_->Start();
}

void TMainFormFG::RunEnded(const engine::TDownloaderThread* worker) {
    if (worker != worker_.get())
        return;
    runActive_ = false;
    if (pendingLangBase_ != langBase_)
        SwitchLanguage(pendingLangBase_);
    Q_EMIT runFinished();
}

}  // namespace brightmoor::window
