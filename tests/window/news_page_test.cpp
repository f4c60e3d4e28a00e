// The news panel's page against a local page: before the first load everything stays inside, after it
// links go to the desktop's browser and pop-ups get the information box.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>

#include "support/local_server.h"
#include "support/message_capture.h"
#include "window/news_page.h"

namespace brightmoor::window {
namespace {

class NewsPageTest : public ::testing::Test {
  protected:
    NewsPageTest() {
        server.Routes().Get("/start", [](const httplib::Request&, httplib::Response& response) {
            response.set_redirect("/news");
        });
        server.Routes().Get("/news", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body><a id='l' href='/elsewhere'>link</a></body></html>",
                                 "text/html");
        });
        server.Routes().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body>elsewhere</body></html>", "text/html");
        });
        profile.setHttpCacheType(QWebEngineProfile::NoCache);
    }
    ~NewsPageTest() override { page.reset(); }

    // Loads the start page (which redirects) and waits until the panel counts as loaded.
    void LoadNews() {
        QSignalSpy complete(page.get(), &NewsPage::documentComplete);
        page->load(QUrl(QString::fromStdString(server.BaseUrl() + "start")));
        ASSERT_TRUE(complete.wait(30000));
    }
    void RunScript(const QString& script) {
        bool done = false;
        page->runJavaScript(script, [&](const QVariant&) { done = true; });
        ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    }

    testing::LocalServer server;
    testing::MessageCapture boxes;
    std::vector<QUrl> opened;
    QWebEngineProfile profile;
    std::unique_ptr<NewsPage> page = std::make_unique<NewsPage>(
        &profile, [this](const QUrl& url) { opened.push_back(url); }, nullptr);
};

TEST_F(NewsPageTest, RedirectStaysInsideAndALinkAfterLoadGoesToTheDesktop) {
    LoadNews();
    const QUrl news(QString::fromStdString(server.BaseUrl() + "news"));
    EXPECT_EQ(page->url(), news) << "the redirect before the first load stayed in the panel";
    EXPECT_TRUE(opened.empty());

    RunScript(QStringLiteral("document.getElementById('l').click()"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !opened.empty(); }, 10000));
    EXPECT_EQ(opened.front(), QUrl(QString::fromStdString(server.BaseUrl() + "elsewhere")));
    QTest::qWait(200);
    EXPECT_EQ(page->url(), news) << "the panel keeps its page";

    // Not a web address: dropped, not handed on.
    opened.clear();
    RunScript(QStringLiteral("location.href = 'file:///etc/passwd'"));
    QTest::qWait(300);
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(page->url(), news);
}

TEST_F(NewsPageTest, PopUpAfterLoadShowsTheBoxWithThePanelsAddress) {
    LoadNews();
    RunScript(QStringLiteral("window.open('/elsewhere')"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, 10000));
    const testing::ShownBox box = boxes.Boxes().front();
    EXPECT_EQ(box.caption, "NewWindow2");
    EXPECT_EQ(box.text, server.BaseUrl() + "news");
    EXPECT_EQ(box.icon, platform::MessageIcon::Information);
}

}  // namespace
}  // namespace brightmoor::window
