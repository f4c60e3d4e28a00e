#pragma once
// The launcher's window (MainForm): one frameless, translucent top-level window. It is the background
// layer itself, painting the skin's background picture with its per-pixel alpha, and it holds the
// foreground layer (MainFormFG) as a child of the same size. Both layers therefore always move
// together, and a click that misses the foreground's region lands here and drags the window.

#include <QImage>
#include <QWidget>

#include "window/launcher_environment.h"
#include "window/main_form_fg.h"

namespace brightmoor::window {

class TMainForm final : public QWidget {
    Q_OBJECT

  public:
    explicit TMainForm(const LauncherEnvironment& environment);

    TMainFormFG* MainFormFG() const { return foreground_; }
    const QImage& Premultiplied() const { return premultiplied_; }
    // Places the window in the middle of its screen.
    void ShowCentred();

  Q_SIGNALS:
    // The window paints its first frame (emitted while painting it); the slow parts of start-up follow.
    void firstFramePainted();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

  private:
    void FormCreate();
    void MakeDesktopShortcut(const std::string& name, const std::filesystem::path& folder,
                             const std::string& description);

    // Not const: FormCreate adds the application id, which the foreground layer takes with the rest.
    LauncherEnvironment environment_;
    QImage background_;  // the pack's picture -1, decoded once for both layers
    QImage premultiplied_;
    bool painted_ = false;
    TMainFormFG* foreground_ = nullptr;
};

}  // namespace brightmoor::window
