// The foreground layer's commands: close, minimise, start the game, full check, the link buttons.

#include <QUrl>

#include "platform/program_start.h"
#include "settings/settings.h"
#include "window/main_form_fg.h"

namespace brightmoor::window {

void TMainFormFG::ConnectCommands() {
    const FormControls& c = controls_;
    connect(c.CloseBtn, &skin::TImgBtn::clicked, this, &TMainFormFG::CloseBtnClick);
    connect(c.MinBtn, &skin::TImgBtn::clicked, this, &TMainFormFG::MinBtnClick);
    connect(c.StartBtn, &skin::TImgBtn::clicked, this, &TMainFormFG::StartBtnClick);
    connect(c.FullCheckBtn, &skin::TImgBtn::clicked, this, &TMainFormFG::FullCheckBtnClick);
    for (skin::TImgBtn* button : c.languageButtons)
        connect(button, &skin::TImgBtn::clicked, this, [this, button] { LanguageBtnClick(button); });
    const struct {
        skin::TImgBtn* button;
        const char* link;
    } links[] = {{c.ForumBtn, kForumLink},
                 {c.FbBtn, kFacebookLink},
                 {c.WebsiteBtn, kWebsiteLink},
                 {c.AccountBtn, kAccountLink},
                 {c.DiscordBtn, kDiscordLink}};
    for (const auto& [button, link] : links) {
        const QUrl address(QString::fromUtf8(link));
        connect(button, &skin::TImgBtn::clicked, this, [this, address] {
            if (environment_.openUrl && platform::IsWebAddress(address))
                environment_.openUrl(address);
        });
    }
}

// Ends the process where it stands, the worker included; nothing is destroyed first.
void TMainFormFG::CloseBtnClick() {
    environment_.exitProcess(0);
}

void TMainFormFG::MinBtnClick() {
    window()->showMinimized();
}

void TMainFormFG::StartBtnClick() {
    std::string gamePath = environment_.settings.gamePath;
    for (char& c : gamePath) {
        if (c == '\\')
            c = '/';
    }
    // The launcher neither waits for the game nor reports a start that failed.
    std::string ignored;
    platform::StartProgramFile(environment_.LauncherFolder() / gamePath, ignored);
    window()->close();
}

void TMainFormFG::FullCheckBtnClick() {
    controls_.StartBtn->SetEnabled(false);
    controls_.FullCheckBtn->SetEnabled(false);
    StartRun(true);
}

}  // namespace brightmoor::window
