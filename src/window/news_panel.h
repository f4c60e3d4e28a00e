#pragma once
// The news panel behind a seam. The panel needs the web engine, whose libraries outweigh the rest of the
// launcher many times over: linked into the launcher, the dynamic loader mapped and bound them and Qt set
// up an OpenGL context for them before the window could show. So the panel lives in a module of its own
// that the window loads after its first frame (news_module.h); without that module the launcher works on
// without news.

#include <QRect>
#include <QUrl>
#include <QtPlugin>
#include <functional>

#include "platform/message_box.h"
#include "platform_qt/desktop_open.h"

class QWidget;

namespace brightmoor::window {

// What the panel reports to the window. The module is a library of its own with its own copy of every
// process-wide value of ours, so what it shows or opens goes through these.
struct NewsPanelHooks {
    platform::UrlOpener openUrl;             // a link the user clicked once the first page is in
    platform::MessagePresenter showBox;      // the "NewWindow2" box
    std::function<void()> documentComplete;  // a page has completed loading (NewsDocumentComplete)
};

class NewsPanelFactory {
  public:
    virtual ~NewsPanelFactory() = default;
    // Creates the panel as a hidden child of `form` over `place` and starts loading `address`, fetched
    // anew (no cache). Deleting the returned widget frees everything the panel holds.
    virtual QWidget* CreateNewsPanel(QWidget* form, const QRect& place, const QUrl& address,
                                     NewsPanelHooks hooks) = 0;
};

}  // namespace brightmoor::window

// The interface's version travels in its name: a module built against another one is not taken.
#define BRIGHTMOOR_NEWS_PANEL_FACTORY_IID "org.brightmoor.launcher.NewsPanelFactory/1"
Q_DECLARE_INTERFACE(brightmoor::window::NewsPanelFactory, BRIGHTMOOR_NEWS_PANEL_FACTORY_IID)
