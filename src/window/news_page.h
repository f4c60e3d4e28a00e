#pragma once
// The news panel's page. Until the first page has loaded it behaves like any browser page (redirects
// and frames stay inside); from then on the panel keeps that page: a link is handed to the user's
// browser (web addresses only) and a pop-up is answered with an information box naming the panel's
// own address.

#include <QWebEnginePage>

#include "platform_qt/desktop_open.h"

namespace brightmoor::window {

class NewsPage final : public QWebEnginePage {
    Q_OBJECT

  public:
    NewsPage(QWebEngineProfile* profile, platform::UrlOpener openUrl, QObject* parent);

    bool NewsLoaded() const { return newsLoaded_; }

  Q_SIGNALS:
    // The page has loaded (the first time and at every later completion).
    void documentComplete();

  protected:
    // NewsBeforeNavigate.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // NewsNewWindow.
    QWebEnginePage* createWindow(WebWindowType type) override;

  private:
    // NewsDocumentComplete.
    void OnLoadFinished(bool ok);

    platform::UrlOpener openUrl_;
    bool newsLoaded_ = false;
};

}  // namespace brightmoor::window
