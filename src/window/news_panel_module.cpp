// The news panel's module: the web view, its page and its profile, created for the window through
// NewsPanelFactory. Only this module and the page link the web engine.

#include <QObject>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include "window/news_page.h"
#include "window/news_panel.h"

namespace brightmoor::window {

class NewsPanelModule final : public QObject, public NewsPanelFactory {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID BRIGHTMOOR_NEWS_PANEL_FACTORY_IID)
    Q_INTERFACES(brightmoor::window::NewsPanelFactory)

  public:
    QWidget* CreateNewsPanel(QWidget* form, const QRect& place, const QUrl& address,
                             NewsPanelHooks hooks) override {
        // Off the record and without an HTTP cache: the news page is fetched anew at every start.
        auto* profile = new QWebEngineProfile();
        profile->setHttpCacheType(QWebEngineProfile::NoCache);
        auto* page = new NewsPage(profile, std::move(hooks.openUrl), std::move(hooks.showBox), nullptr);
        auto* view = new QWebEngineView(form);
        view->setPage(page);
        view->setGeometry(place);
        view->hide();
        // The page and then its profile go right after the view: a profile must outlive its pages.
        connect(view, &QObject::destroyed, profile, [page, profile] {
            delete page;
            delete profile;
        });
        connect(page, &NewsPage::documentComplete, view, std::move(hooks.documentComplete));
        page->load(address);
        return view;
    }
};

}  // namespace brightmoor::window

#include "news_panel_module.moc"
