#pragma once
// The news panel's page. Until the first page has loaded it behaves like any browser page (redirects
// and frames stay inside); from then on the panel keeps that page: a link the user clicks is handed to
// the user's browser (web addresses only), any other navigation is dropped, and a pop-up that a click
// started is answered with one information box naming the panel's own address.

#include <QElapsedTimer>
#include <QWebEnginePage>

#include "platform/message_box.h"
#include "platform_qt/desktop_open.h"

namespace brightmoor::window {

class NewsPage final : public QWebEnginePage {
    Q_OBJECT

  public:
    // `showBox` shows the "NewWindow2" box (the page may live in a module of its own, see news_panel.h).
    NewsPage(QWebEngineProfile* profile, platform::UrlOpener openUrl, platform::MessagePresenter showBox,
             QObject* parent);

    bool NewsLoaded() const { return newsLoaded_; }

  Q_SIGNALS:
    // The page has loaded (the first time and at every later completion).
    void documentComplete();

  protected:
    // NewsBeforeNavigate.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // NewsNewWindow.
    QWebEnginePage* createWindow(WebWindowType type) override;

    // Notes the user's input on the panel's view.
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // NewsDocumentComplete.
    void OnLoadFinished(bool ok);
    // True when the user clicked or typed on the panel just now; takes that input up.
    bool UserJustActed();

    platform::UrlOpener openUrl_;
    platform::MessagePresenter showBox_;
    bool newsLoaded_ = false;
    bool newWindowBoxPending_ = false;  // a "NewWindow2" box is queued or open
    QElapsedTimer lastUserInput_;       // since the user's last input on the panel; invalid once used
};

}  // namespace brightmoor::window
