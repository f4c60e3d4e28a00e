#pragma once
// The foreground layer (MainFormFG): a child of the launcher's window, of the same size, carrying every
// control and the news panel, clipped to the region its controls make. It owns the update worker, the
// image pack, the current language's texts, the taskbar progress and the drag mask.

#include <QImage>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "engine/worker/downloader_thread.h"
#include "platform_qt/qt_window_thread.h"
#include "skin/png_pack.h"
#include "window/form_description.h"
#include "window/languages.h"
#include "window/launcher_environment.h"

namespace brightmoor::window {

class TMainFormFG final : public QWidget {
    Q_OBJECT

  public:
    // `background` is the pack's picture -1 as the main window decoded it (decoding it again took a
    // tenth of the launcher's time to its first frame); null: the foreground decodes its own.
    TMainFormFG(QWidget* mainForm, const LauncherEnvironment& environment, const QImage& background = {});
    // Deletes the worker first (it waits for the run to stop), while the controls it uses still exist.
    ~TMainFormFG() override;

    const FormControls& Controls() const { return controls_; }
    const QImage& DragMask() const { return dragMask_; }
    const std::vector<std::string>& LangStrings() const { return langStrings_; }
    int LangBase() const { return langBase_; }
    bool RunActive() const { return runActive_; }
    engine::TDownloaderThread* Worker() const { return worker_.get(); }
    // The news panel's view: null until it is created after the first frame, and without its module.
    QWidget* NewsBrowser() const { return newsBrowser_; }
    bool NewsLoaded() const { return newsLoaded_; }
    bool LastHitDrag() const { return lastHitDrag_; }

    // Texts, label fonts, the two progress captions and the localised button faces of `langBase`;
    // `argument` follows the status message when the status label shows one with a path.
    void ApplyLanguage(const std::string& argument);
    // The language buttons' common body, with the button's tag as the new language base. While a run is
    // under way the worker reads the texts, so the switch waits for the run's end.
    void SwitchLanguage(int base);

    // Called once the window's first frame is on screen: starts what the window does not need to show
    // itself (the news panel, whose module is loaded only now).
    void AfterFirstPaint();

    // Command handlers.
    void CloseBtnClick();
    void MinBtnClick();
    void StartBtnClick();
    void FullCheckBtnClick();
    // Every language button: switches to the language its tag names.
    void LanguageBtnClick(const skin::TImgBtn* button) { SwitchLanguage(ControlTag(button)); }
    void engBtnClick() { LanguageBtnClick(controls_.LanguageButton(kEnglishBase)); }
    void secondlangBtnClick() { LanguageBtnClick(controls_.LanguageButton(kSecondLanguageBase)); }

    // The five link buttons' addresses; all empty, and the buttons hidden.
    static constexpr const char* kForumLink = "";
    static constexpr const char* kFacebookLink = "";
    static constexpr const char* kWebsiteLink = "";
    static constexpr const char* kAccountLink = "";
    static constexpr const char* kDiscordLink = "";

  Q_SIGNALS:
    // A run has ended (its last window call is done); the benchmark and tests wait for it.
    void runFinished();

  protected:
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void FormCreate();
    void BuildRegion();
    void BuildDragMask();
    void CreateNewsPanel(const QUrl& address);
    void NewsDocumentComplete();
    engine::DownloadSettings MakeDownloadSettings(bool fullCheck);
    void StartRun(bool fullCheck);
    void RunEnded(const engine::TDownloaderThread* worker);
    void ConnectCommands();

    const LauncherEnvironment environment_;
    const QImage background_;
    // Newest list time stamp applied, read at start and advanced by each run that completes.
    double lastAppliedStamp_ = environment_.settings.lastAppliedStamp;
    FormControls controls_;
    skin::TPngPack pack_;
    std::vector<std::string> langStrings_;
    int langBase_ = 0;
    int pendingLangBase_ = 0;
    QImage dragMask_;
    bool lastHitDrag_ = false;
    std::unique_ptr<engine::Taskbar> taskbarObject_;
    engine::Taskbar* taskbar_ = nullptr;  // the worker reads it at each use
    platform::QtWindowThread windowThread_{this};
    std::unique_ptr<engine::TDownloaderThread> worker_;
    bool runActive_ = false;
    QWidget* newsBrowser_ = nullptr;  // made by the news panel's module, which frees the rest with it
    bool newsLoaded_ = false;
};

}  // namespace brightmoor::window
