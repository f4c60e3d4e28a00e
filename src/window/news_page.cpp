#include "window/news_page.h"

#include <QMetaObject>

#include "platform/message_box.h"

namespace brightmoor::window {

NewsPage::NewsPage(QWebEngineProfile* profile, platform::UrlOpener openUrl, QObject* parent)
    : QWebEnginePage(profile, parent), openUrl_(std::move(openUrl)) {
    connect(this, &QWebEnginePage::loadFinished, this, &NewsPage::OnLoadFinished);
}

void NewsPage::OnLoadFinished(bool ok) {
    // A page that failed to load (no server, an error) is not shown: the skin's art stays in its place.
    if (!ok)
        return;
    newsLoaded_ = true;
    Q_EMIT documentComplete();
}

bool NewsPage::acceptNavigationRequest(const QUrl& url, NavigationType, bool) {
    if (!newsLoaded_)
        return true;
    if (platform::IsWebAddress(url) && openUrl_)
        openUrl_(url);
    return false;
}

QWebEnginePage* NewsPage::createWindow(WebWindowType) {
    if (!newsLoaded_)
        return nullptr;
    // The box waits for the user; shown from inside the engine's callback it would run a nested event
    // loop there, so it comes right after.
    const std::string address = url().toString().toStdString();
    QMetaObject::invokeMethod(
        this,
        [address] { platform::ShowMessageBox(address, "NewWindow2", platform::MessageIcon::Information); },
        Qt::QueuedConnection);
    return nullptr;
}

}  // namespace brightmoor::window
