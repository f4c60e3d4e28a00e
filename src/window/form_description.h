#pragma once
// The window's controls as the launcher's form description lays them out: positions, sizes, tags,
// visibility and the pictures it carries. All hidden controls but the news panel's place lie right of
// x = 1180, outside the window.

#include <QFrame>
#include <QLabel>
#include <QWidget>
#include <vector>

#include "platform/resource_bundle.h"
#include "skin/al_progress_bar.h"
#include "skin/image_control.h"
#include "skin/img_btn.h"
#include "window/status_label.h"

namespace brightmoor::window {

inline constexpr int kFormWidth = 1180;
inline constexpr int kFormHeight = 710;

struct FormControls {
    skin::ImageControl* background = nullptr;
    skin::TALProgressBar* file_progress = nullptr;
    skin::TImgBtn* CloseBtn = nullptr;
    skin::TALProgressBar* total_progress = nullptr;
    skin::TImgBtn* MinBtn = nullptr;
    skin::TImgBtn* ForumBtn = nullptr;
    skin::TImgBtn* FbBtn = nullptr;
    TStatusLabel* downloadStatus = nullptr;
    skin::TImgBtn* StartBtn = nullptr;
    skin::TImgBtn* FullCheckBtn = nullptr;
    TStatusLabel* lblStatus = nullptr;
    // engBtn, secondlangBtn, ...: one button per row of kLanguages, in its order, tagged with its base.
    std::vector<skin::TImgBtn*> languageButtons;
    TStatusLabel* speedStatus = nullptr;
    TStatusLabel* fileProgress = nullptr;
    TStatusLabel* totalProgress = nullptr;
    skin::TImgBtn* WebsiteBtn = nullptr;
    skin::TImgBtn* AccountBtn = nullptr;
    skin::TImgBtn* DiscordBtn = nullptr;
    QFrame* Panel1 = nullptr;

    // Every control in creation order, which is also the stacking order (first lowest).
    std::vector<QWidget*> list;

    // The button of language base `base`; null when there is none.
    skin::TImgBtn* LanguageButton(int base) const;
};

// The integer each control carries, as the description gives it.
int ControlTag(const QWidget* control);

// Creates the controls on `form`. The pictures the description carries come from `resources` (named
// raw-data resources such as CLOSE_UP); a missing one raises std::runtime_error.
FormControls CreateFormControls(QWidget* form, const platform::ResourceBundle& resources);

// The launcher's icon, kept among the resources as ICON.
QImage LauncherIcon(const platform::ResourceBundle& resources);

}  // namespace brightmoor::window
