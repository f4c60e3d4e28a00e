// The news panel's page against a local page: before the first load everything stays inside, after it
// links go to the desktop's browser and pop-ups get the information box.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QSignalSpy>
#include <QTest>
#include <QWebEngineProfile>
#include <QWebEngineView>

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
            // A link over the top half and a button that opens a pop-up over the bottom half, each big
            // enough to be hit by a click at a fixed point.
            response.set_content(
                "<html><body style='margin:0'>"
                "<a id='l' href='/elsewhere' style='display:block;height:150px'>link</a>"
                "<button style='display:block;width:400px;height:150px' "
                "onclick='for (let i = 0; i < 5; ++i) window.open(\"/elsewhere\")'>pop-up</button>"
                "</body></html>",
                "text/html");
        });
        server.Routes().Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("<html><body>elsewhere</body></html>", "text/html");
        });
        profile.setHttpCacheType(QWebEngineProfile::NoCache);
    }
    ~NewsPageTest() override {
        view.setPage(nullptr);
        page.reset();
    }

    // Loads the start page (which redirects) in a shown view and waits until the panel counts as loaded.
    void LoadNews() {
        view.setPage(page.get());
        view.resize(400, 300);
        view.show();
        QSignalSpy complete(page.get(), &NewsPage::documentComplete);
        page->load(QUrl(QString::fromStdString(server.BaseUrl() + "start")));
        ASSERT_TRUE(complete.wait(30000));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
        // The first frame must be drawn before input reaches the page.
        QTest::qWait(300);
    }
    // The user's own click, as the view's input widget receives it.
    void ClickAt(QPoint point) { QTest::mouseClick(view.focusProxy(), Qt::LeftButton, {}, point); }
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
        &profile, [this](const QUrl& url) { opened.push_back(url); }, platform::ShowMessageBox, nullptr);
    QWebEngineView view;
};

TEST_F(NewsPageTest, RedirectStaysInsideAndALinkAfterLoadGoesToTheDesktop) {
    LoadNews();
    const QUrl news(QString::fromStdString(server.BaseUrl() + "news"));
    EXPECT_EQ(page->url(), news) << "the redirect before the first load stayed in the panel";
    EXPECT_TRUE(opened.empty());

    ClickAt(QPoint(100, 75));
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
    ClickAt(QPoint(100, 225));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, 10000));
    const testing::ShownBox box = boxes.Boxes().front();
    EXPECT_EQ(box.caption, "NewWindow2");
    EXPECT_EQ(box.text, server.BaseUrl() + "news");
    EXPECT_EQ(box.icon, platform::MessageIcon::Information);
}

// After the page has loaded, what a script does on its own reaches neither the browser nor a box: a
// navigation, a frame it adds, pop-ups without a click.
TEST_F(NewsPageTest, WhatAScriptStartsWithoutAClickGoesNowhere) {
    LoadNews();
    const QUrl news(QString::fromStdString(server.BaseUrl() + "news"));
    RunScript(QStringLiteral("location.href = '/elsewhere'"));
    RunScript(
        QStringLiteral("const f = document.createElement('iframe'); f.src = '/elsewhere';"
                       "document.body.appendChild(f)"));
    RunScript(QStringLiteral("for (let i = 0; i < 3; ++i) window.open('/elsewhere')"));
    QTest::qWait(1000);
    EXPECT_TRUE(opened.empty()) << opened.front().toString().toStdString();
    EXPECT_TRUE(boxes.Boxes().empty());
    EXPECT_EQ(page->url(), news);
}

// The click on a link that a script imitates is no click of the user's; a pop-up button pressed once
// gets one box, however many windows its handler asks for.
TEST_F(NewsPageTest, OnlyTheUsersOwnClickCountsAndOneClickShowsOneBox) {
    LoadNews();
    RunScript(QStringLiteral("document.getElementById('l').click()"));
    QTest::qWait(500);
    EXPECT_TRUE(opened.empty());

    ClickAt(QPoint(100, 225));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.Boxes().empty(); }, 10000));
    QTest::qWait(500);
    EXPECT_EQ(boxes.Boxes().size(), 1u);
}

}  // namespace
}  // namespace brightmoor::window
