#include "window/news_page.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QWebEngineSettings>
#include <QWebEngineView>
#include <QWidget>

namespace brightmoor::window {

NewsPage::NewsPage(QWebEngineProfile* profile, platform::UrlOpener openUrl,
                   platform::MessagePresenter showBox, QObject* parent)
    : QWebEnginePage(profile, parent), openUrl_(std::move(openUrl)), showBox_(std::move(showBox)) {
    connect(this, &QWebEnginePage::loadFinished, this, &NewsPage::OnLoadFinished);
    // A page may open a window only from a click: the engine's pop-up blocker then drops every
    // window.open that no user action started, before it reaches createWindow.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    // The engine reports a script's `location.href = ...` after load as a link click too, so a click
    // is also judged by the user's own input on the panel (see UserJustActed).
    QCoreApplication::instance()->installEventFilter(this);
}

bool NewsPage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::KeyPress:
        case QEvent::TouchEnd: {
            const auto* widget = qobject_cast<const QWidget*>(watched);
            const QWebEngineView* view = QWebEngineView::forPage(this);
            if (widget && view && (widget == view || view->isAncestorOf(widget)))
                lastUserInput_.start();
            break;
        }
        default:
            break;
    }
    return QWebEnginePage::eventFilter(watched, event);
}

bool NewsPage::UserJustActed() {
    // A link click reaches us within a few milliseconds of the input that made it; two seconds leave
    // room for a slow machine. Each input lets one navigation through, so a script cannot ride on a
    // click to open the browser again and again.
    constexpr qint64 kClickReachesUsWithinMs = 2000;
    const bool acted = lastUserInput_.isValid() && lastUserInput_.elapsed() <= kClickReachesUsWithinMs;
    lastUserInput_.invalidate();
    return acted;
}

void NewsPage::OnLoadFinished(bool ok) {
    // A page that failed to load (no server, an error) is not shown: the skin's art stays in its place.
    if (!ok)
        return;
    newsLoaded_ = true;
    Q_EMIT documentComplete();
}

bool NewsPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool) {
    if (!newsLoaded_)
        return true;
    // Only what the user started by clicking a link goes to the browser, in the page or in a frame; a
    // script's navigation or a frame a script added would otherwise open the browser unasked.
    if (type == NavigationTypeLinkClicked && UserJustActed() && platform::IsWebAddress(url) && openUrl_)
        openUrl_(url);
    return false;
}

QWebEnginePage* NewsPage::createWindow(WebWindowType) {
    if (!newsLoaded_)
        return nullptr;
    // The box waits for the user; shown from inside the engine's callback it would run a nested event
    // loop there, so it comes right after.
    // One box at a time: a page that opens windows in a loop must not stack boxes on the player.
    if (newWindowBoxPending_)
        return nullptr;
    newWindowBoxPending_ = true;
    const std::string address = url().toString().toStdString();
    QMetaObject::invokeMethod(
        this,
        [this, address] {
            if (showBox_)
                showBox_(address, "NewWindow2", platform::MessageIcon::Information);
            newWindowBoxPending_ = false;
        },
        Qt::QueuedConnection);
    return nullptr;
}

}  // namespace brightmoor::window
