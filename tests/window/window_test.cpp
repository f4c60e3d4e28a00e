// The launcher's window on Qt's offscreen platform: shapes, hit tests, languages, commands, shortcut.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QSignalSpy>
#include <QTest>
#include <fstream>

#include "engine/run/messages.h"
#include "platform_qt/application_id.h"
#include "platform_qt/desktop_shortcut.h"
#include "window/languages.h"
#include "window/window_shape.h"
#include "window_fixture.h"

namespace brightmoor::window {
namespace {

using testing::QuietSettings;
using testing::WindowFixture;

// Each case traces (colour * alpha + 127) / 255: 200 at alpha 100 gives 20127 / 255 = 78, 1 at 128
// gives 255 / 255 = 1, and 127 at 2 gives 381 / 255 = 1; alpha itself is stored unchanged.
TEST(PremultiplyTest, ChannelsScaleByAlphaRoundedToNearest) {
    const struct {
        int colour, alpha, expected;
    } cases[] = {{200, 100, 78}, {255, 0, 0}, {200, 255, 200}, {1, 128, 1}, {255, 1, 1}, {127, 2, 1}};
    for (const auto& c : cases) {
        QImage picture(1, 1, QImage::Format_ARGB32);
        picture.setPixel(0, 0, qRgba(c.colour, c.colour / 2, 0, c.alpha));
        // pixel() of a premultiplied image un-premultiplies; the stored value is what is drawn.
        const QImage premultiplied = Premultiply(picture);
        const QRgb stored = reinterpret_cast<const QRgb*>(premultiplied.constBits())[0];
        EXPECT_EQ(qRed(stored), c.expected) << c.colour << " at " << c.alpha;
        EXPECT_EQ(qAlpha(stored), c.alpha);
        EXPECT_EQ(qGreen(stored), ((c.colour / 2) * c.alpha + 127) / 255);
    }
}

// Alpha 1 already counts as opaque; only alpha 0 leaves a pixel out of the region.
TEST(OpaqueRegionTest, AlphaZeroPixelsTakeNoClicks) {
    QImage picture(4, 1, QImage::Format_ARGB32);
    const int alphas[] = {0, 1, 255, 0};
    for (int x = 0; x < 4; ++x)
        picture.setPixel(x, 0, qRgba(10, 10, 10, alphas[x]));
    const QRegion region = OpaqueRegion(picture);
    EXPECT_FALSE(region.contains(QPoint(0, 0)));
    EXPECT_TRUE(region.contains(QPoint(1, 0)));
    EXPECT_TRUE(region.contains(QPoint(2, 0)));
    EXPECT_FALSE(region.contains(QPoint(3, 0)));
}

class WindowTest : public ::testing::Test {
  protected:
    WindowFixture fixture;
};

// The first pixel of `picture` whose alpha is `alpha` (or above 0 when `alpha` is -1).
QPoint FindPixel(const QImage& picture, int alpha) {
    // Converting to non-premultiplied ARGB32 lets qAlpha of pixel() read the true alpha whatever
    // the source format; (-1, -1) comes back when no pixel matches.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(image.pixel(x, y));
            if (alpha < 0 ? a > 0 : a == alpha)
                return {x, y};
        }
    return {-1, -1};
}

TEST_F(WindowTest, RegionHoldsThePanelAndTheVisibleControlsWithoutTheirTransparentPixels) {
    fixture.Make(QuietSettings());
    TMainFormFG& fg = fixture.Foreground();
    const QRegion region = fg.mask();
    const FormControls& c = fg.Controls();

    // Panel1's whole rectangle is in the mask even while the news panel is hidden.
    EXPECT_TRUE(region.contains(c.Panel1->geometry())) << "the news panel's place, although hidden";
    for (QWidget* visible : {static_cast<QWidget*>(c.lblStatus), static_cast<QWidget*>(c.total_progress)})
        EXPECT_TRUE(region.contains(visible->geometry()));
    // Between the Full check button and the status plaque: neither panel nor control.
    EXPECT_FALSE(region.contains(QPoint(240, 650)));
    // Hidden controls take no part (they lie right of the window).
    EXPECT_TRUE(region.intersected(QRect(1180, 0, 400, 710)).isEmpty());

    // The Start button shows its disabled face; its alpha-0 pixels are out, its opaque ones in.
    const QImage face = c.StartBtn->Picture();
    // Both points are in the face's own coordinates and are moved by the button's position into
    // the foreground's before the region is asked.
    const QPoint clear = FindPixel(face, 0);
    const QPoint solid = FindPixel(face, -1);
    ASSERT_NE(clear.x(), -1) << "the default face has transparent corners";
    EXPECT_FALSE(region.contains(c.StartBtn->pos() + clear));
    EXPECT_TRUE(region.contains(c.StartBtn->pos() + solid));
}

TEST_F(WindowTest, RegionAloneGivesTheColourKeyedPicture) {
    // Keying pure white would change nothing: no pixel the foreground draws inside its region is white.
    fixture.Make(QuietSettings());
    TMainFormFG& fg = fixture.Foreground();
    // RGB32 drops alpha, and the mask 0xFFFFFF compares colour only; each QRegion rectangle's
    // bottom and right are inclusive, hence the <= bounds.
    const QImage drawn = fg.grab().toImage().convertToFormat(QImage::Format_RGB32);
    int white = 0;
    for (const QRect& rect : fg.mask())
        for (int y = rect.top(); y <= rect.bottom(); ++y)
            for (int x = rect.left(); x <= rect.right(); ++x)
                white += (drawn.pixel(x, y) & 0xFFFFFFu) == 0xFFFFFFu;
    EXPECT_EQ(white, 0);
}

// WMNCHitTest answers from the enabled and foreground flags, the drag mask and the point: labels
// and progress bars give Caption (the window drags), buttons and the news panel Client, any point
// of the background layer Caption, and a disabled window Nowhere.
TEST_F(WindowTest, DragDecisionAtTheLayersPoints) {
    fixture.Make(QuietSettings());
    TMainFormFG& fg = fixture.Foreground();
    const FormControls& c = fg.Controls();
    const auto centre = [](QWidget* w) { return w->geometry().center(); };
    const struct {
        const char* where;
        bool enabled;
        bool foreground;
        QPoint point;
        HitAnswer expected;
    } cases[] = {
        {"lblStatus", true, true, centre(c.lblStatus), HitAnswer::Caption},
        {"speedStatus", true, true, centre(c.speedStatus), HitAnswer::Caption},
        {"downloadStatus", true, true, centre(c.downloadStatus), HitAnswer::Caption},
        {"total_progress", true, true, centre(c.total_progress), HitAnswer::Caption},
        {"StartBtn", true, true, centre(c.StartBtn), HitAnswer::Client},
        {"CloseBtn", true, true, centre(c.CloseBtn), HitAnswer::Client},
        {"news panel", true, true, centre(c.Panel1), HitAnswer::Client},
        {"background layer", true, false, QPoint(5, 5), HitAnswer::Caption},
        {"disabled window", false, true, centre(c.lblStatus), HitAnswer::Nowhere},
    };
    for (const auto& hit : cases)
        EXPECT_EQ(WMNCHitTest(hit.enabled, hit.foreground, fg.DragMask(), hit.point), hit.expected)
            << hit.where;
}

// Each case sets a tag, an English text and a custom font on the status label, switches to the
// second language and back: a positive tag is re-rendered from the table, a negative one keeps its
// argument, tag 0 keeps its text and font.
TEST_F(WindowTest, LanguageSwitchReRendersTheStatusAtEachKindOfTag) {
    fixture.Make(QuietSettings());
    TMainFormFG& fg = fixture.Foreground();
    const FormControls& c = fg.Controls();
    EXPECT_EQ(c.lblStatus->Text(), "Checking files, please wait...") << "tag 1 right after start";
    skin::TPngPack pack;
    // Pack resource 1 holds the button faces; the second language's faces sit 100 ids above the
    // English ones, so 53 becomes 153 for the disabled Start face.
    pack.load(fixture.bundle, platform::ResourceKey::RawData(1));

    QFont custom("Serif");
    custom.setPixelSize(20);
    const struct {
        const char* name;
        int tag;
        std::string english;
        std::string second;  // empty: the caption stays as it is
    } cases[] = {
        {"tag 3", 3, "Could not update files", "لم يتم تحديث الملفات"},
        {"tag -4 with a path", -4, "Downloading data\\a b.pak", "تحميل data\\a b.pak"},
        {"tag 0", 0, "not a message", ""},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.name);
        c.lblStatus->SetTag(t.tag);
        c.lblStatus->SetText(t.english);
        c.lblStatus->setFont(custom);
        fg.secondlangBtnClick();
        ASSERT_EQ(fg.LangBase(), 100);
        EXPECT_EQ(c.lblStatus->Text(), t.second.empty() ? t.english : t.second);
        if (t.tag == 0)
            EXPECT_EQ(c.lblStatus->font(), custom) << "a tag-0 label keeps its font";
        else
            EXPECT_EQ(c.lblStatus->font(), WithFace(custom, "Inter Medium"));
        EXPECT_EQ(c.fileProgress->Text(), "حميل");
        EXPECT_EQ(c.totalProgress->Text(), "جاري ال");
        // Start is disabled at this point, so its shown picture must switch at once, not on the
        // next state change.
        EXPECT_EQ(c.StartBtn->Picture(), pack.get(153)) << "disabled: the new disabled face at once";
        EXPECT_EQ(c.FullCheckBtn->DisPict(), pack.get(150));
        EXPECT_EQ(c.FullCheckBtn->OverPict(), pack.get(152));

        fg.engBtnClick();
        ASSERT_EQ(fg.LangBase(), 0);
        EXPECT_EQ(c.lblStatus->Text(), t.english) << "back again, the argument intact";
        EXPECT_EQ(c.fileProgress->Text(), "File Progress");
        EXPECT_EQ(c.StartBtn->Picture(), pack.get(53));
    }

    // The language in use: nothing is reloaded or re-rendered.
    c.lblStatus->SetTag(1);
    // Pressing English while English is in use leaves even a tagged label's text as set by hand.
    c.lblStatus->SetText("left alone");
    fg.engBtnClick();
    EXPECT_EQ(c.lblStatus->Text(), "left alone");
}

// Each row of the languages table comes with all it needs: its button in the form description (hidden,
// disabled, tagged with its base, at its place), its message texts in the launcher's string table (at
// least up to the progress captions, entry 0 naming an embedded font) and its localised faces in the
// image pack. A row added without one of these is caught here, not by a player.
TEST_F(WindowTest, EveryLanguageOfTheTableHasItsButtonTextsFontAndFaces) {
    fixture.Make(QuietSettings());
    const FormControls& c = fixture.Foreground().Controls();
    // The button list is in the table's order, one per row.
    ASSERT_EQ(c.languageButtons.size(), std::size(kLanguages));
    skin::TPngPack pack;
    pack.load(fixture.bundle, platform::ResourceKey::RawData(1));
    for (std::size_t i = 0; i < std::size(kLanguages); ++i) {
        const Language& language = kLanguages[i];
        const skin::TImgBtn* button = c.languageButtons[i];
        EXPECT_EQ(c.LanguageButton(language.base), button) << language.localeCode;
        EXPECT_EQ(ControlTag(button), language.base) << language.localeCode;
        EXPECT_EQ(button->pos(), language.buttonAt) << language.localeCode;
        EXPECT_TRUE(button->isHidden()) << language.localeCode;
        EXPECT_FALSE(button->Enabled()) << language.localeCode;
        EXPECT_EQ(FindLanguage(language.base), &language);

        const std::vector<std::string> texts = LoadLanguage(fixture.bundle, language.base);
        // Each table must reach the total progress caption index, and its font entry must name a
        // resource present in the bundle.
        ASSERT_GT(texts.size(), std::size_t(kTotalProgressCaption)) << language.localeCode;
        EXPECT_NE(fixture.bundle.Find(platform::ResourceKey::RawData(FontResourceName(texts[kFontEntry]))),
                  nullptr)
            << language.localeCode;
        for (const LocalisedFaces& faces : {kFullCheckFaces, kStartFaces})
            for (int id : {faces.disabled, faces.up, faces.over})
                EXPECT_FALSE(pack.get(language.faceBase + id).isNull()) << language.localeCode << " " << id;
    }
    // 200 is the base of no row.
    EXPECT_EQ(FindLanguage(200), nullptr);
}

// An entry without %s gets the argument appended, one with %s gets it put in place;
// ExtractArgument reverses that, even for an empty argument or one that is itself "%s".
TEST(ComposeMessageTest, ComposingAndExtractingAgreeInBothLanguages) {
    using engine::message::ComposeMessage;
    using engine::message::ExtractArgument;
    const struct {
        std::string entry, argument, composed;
    } cases[] = {
        {"Downloading ", "data\\a b.pak", "Downloading data\\a b.pak"},
        {"تحميل %s", "data\\a.pak", "تحميل data\\a.pak"},
        {"x %s y", "", "x  y"},
        {"x %s y", "%s", "x %s y"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComposeMessage(c.entry, c.argument), c.composed);
        EXPECT_EQ(ExtractArgument(c.entry, c.composed), c.argument);
    }
    // A text that does not match the entry comes back whole as the argument.
    EXPECT_EQ(ExtractArgument("Downloading ", "something else"), "something else") << "nothing is lost";
}

// firstRun starts a run at creation; a language click during it is held until runFinished, and the
// failed run's status then appears in the second language.
TEST_F(WindowTest, SwitchDuringARunWaitsForItsEnd) {
    fixture.Make(QuietSettings(), false, true);
    TMainFormFG& fg = fixture.Foreground();
    QSignalSpy finished(&fg, &TMainFormFG::runFinished);
    ASSERT_TRUE(fg.RunActive());
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.LangBase(), 0) << "the worker may be reading the texts";
    ASSERT_TRUE(finished.wait(30000));
    EXPECT_EQ(fg.LangBase(), 100);
    EXPECT_EQ(fg.Controls().lblStatus->Text(), "لم يتم تحديث الملفات")
        << "the failed run's message, switched";
    ASSERT_FALSE(fixture.boxes.Boxes().empty());
    EXPECT_EQ(fixture.boxes.Boxes()[0].caption, "Unable to download...");
}

// The script is 0640 before Start; Start adds only the owner's execute bit (0740), hides the form
// and runs the script, which proves it ran by writing "it ran" next to itself inside "my game".
TEST_F(WindowTest, StartRunsTheGameInASubFolderOfAFolderWithSpacesAndCloses) {
    const std::filesystem::path game = fixture.LauncherFolder() / "bin" / "game";
    std::filesystem::create_directories(game.parent_path());
    std::ofstream(game) << "#!/bin/sh\ntouch \"$(dirname \"$0\")/it ran\"\n";
    ::chmod(game.c_str(), 0640);
    TMainForm& form = fixture.Make(QuietSettings());
    form.show();
    fixture.Foreground().StartBtnClick();
    EXPECT_FALSE(form.isVisible());
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return std::filesystem::exists(game.parent_path() / "it ran"); }, 10000));
    struct stat status {};
    ::stat(game.c_str(), &status);
    EXPECT_EQ(status.st_mode & 07777, 0740u) << "executable for its owner, nothing else changed";
}

// shortcutFlag "0" asks for a shortcut; the entry must be owner-executable, carry the launcher
// folder as Path and the "Play Brightmoor" comment, and the icon file is written too.
TEST_F(WindowTest, ShortcutIsWrittenAtStartOnlyWhenAskedForAndNamed) {
    settings::SettingsTexts texts = QuietSettings();
    texts.shortcutName = "Brightmoor";
    texts.shortcutFlag = "0";
    fixture.Make(texts);
    const std::filesystem::path file = fixture.desktopFolder / "Brightmoor.desktop";
    ASSERT_TRUE(std::filesystem::exists(file));
    EXPECT_NE(std::filesystem::status(file).permissions() & std::filesystem::perms::owner_exec,
              std::filesystem::perms::none);
    const std::string text = testing::ReadFile(file);
    EXPECT_NE(text.find("Path=" + fixture.LauncherFolder().string() + "\n"), std::string::npos);
    EXPECT_NE(text.find("Comment=Play Brightmoor\n"), std::string::npos);
    EXPECT_TRUE(std::filesystem::exists(fixture.temp.Path() / "icons" / "brightmoor-launcher.png"));

    // A fresh fixture with an empty name: nothing is written to its desktop folder.
    WindowFixture unnamed;
    texts.shortcutName = "";
    unnamed.Make(texts);
    EXPECT_TRUE(testing::FilesIn(unnamed.desktopFolder).empty());
}

// Fields are LANGUAGE, LC_ALL, LC_MESSAGES and LANG. LC_ALL beats LC_MESSAGES, which beats LANG;
// "arn" is not "ar". LANGUAGE is read only when the chosen locale is neither empty, C nor POSIX,
// and its first listed language of ours wins, so "de:ar:en" gives Arabic while "ar" with no locale
// set gives English.
TEST(LocaleLanguageTest, GettextsOrderDecidesAndOnlyArabicGivesTheSecondLanguage) {
    const int en = kEnglishBase, ar = kSecondLanguageBase;
    const struct {
        LocaleVariables locale;
        int expected;
    } cases[] = {
        {{"", "", "", ""}, en},
        {{"", "", "", "C.UTF-8"}, en},
        {{"", "", "", "ar_EG.UTF-8"}, ar},
        {{"", "", "", "ar"}, ar},
        {{"", "", "", "ar_SA@latin"}, ar},
        {{"", "", "", "arn_CL.UTF-8"}, en},  // Mapudungun, not Arabic
        {{"", "", "", "fr_FR.UTF-8"}, en},   // a language we do not have
        {{"", "", "de_DE.UTF-8", "ar_EG.UTF-8"}, en},
        {{"", "", "ar_EG.UTF-8", "en_GB.UTF-8"}, ar},
        {{"", "en_US.UTF-8", "ar_EG.UTF-8", "ar_EG.UTF-8"}, en},
        {{"", "ar_JO.UTF-8", "en_US.UTF-8", ""}, ar},
        {{"ar", "", "", "en_US.UTF-8"}, ar},
        {{"de:ar:en", "", "", "en_US.UTF-8"}, ar},  // the first language we have wins
        {{"en:ar", "", "", "ar_EG.UTF-8"}, en},
        {{"de:fr", "", "", "ar_EG.UTF-8"}, en},  // none of ours: untranslated
        {{"ar", "", "", "C.UTF-8"}, en},         // in the C locale gettext leaves LANGUAGE aside
        {{"ar", "POSIX", "", "en_US.UTF-8"}, en},
        {{"ar", "", "", ""}, en},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LanguageBaseForLocale(c.locale), c.expected)
            << "LANGUAGE=" << c.locale.language << " LC_ALL=" << c.locale.lcAll
            << " LC_MESSAGES=" << c.locale.lcMessages << " LANG=" << c.locale.lang;
}

TEST_F(WindowTest, TheWindowStartsInThePlayersLanguage) {
    // Set before Make, so the window is built in this language.
    fixture.languageBase = kSecondLanguageBase;
    fixture.Make(QuietSettings());
    TMainFormFG& fg = fixture.Foreground();
    // Already before the first frame: the window never shows the English texts.
    EXPECT_EQ(fg.LangBase(), kSecondLanguageBase);
    EXPECT_EQ(fg.Controls().lblStatus->Text(),
              "\xD9\x81\xD8\xAD\xD8\xB5 \xD8\xA7\xD9\x84\xD9\x85\xD9\x84\xD9\x81\xD8\xA7\xD8\xAA");
    // The loaded strings are exactly the second language's table, not English with replaced
    // captions.
    EXPECT_EQ(fg.LangStrings(), LoadLanguage(fixture.bundle, kSecondLanguageBase));
    // The buttons still switch, both ways.
    fg.engBtnClick();
    EXPECT_EQ(fg.LangBase(), kEnglishBase);
    EXPECT_EQ(fg.Controls().lblStatus->Text(), "Checking files, please wait...");
    fg.secondlangBtnClick();
    EXPECT_EQ(fg.LangBase(), kSecondLanguageBase);
}

// Whether this process has mapped `file` (a library it loaded).
bool Mapped(const std::filesystem::path& file) {
    std::ifstream maps("/proc/self/maps");
    const std::string name = std::filesystem::canonical(file).string();
    for (std::string line; std::getline(maps, line);)
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0)
            return true;
    return false;
}

// A copy at its own path makes the mapping check independent of any module loaded earlier by
// NEWS_MODULE_PATH.
TEST_F(WindowTest, TheFirstFrameIsPaintedBeforeTheNewsPanelExists) {
    // The module from a copy of its own: no earlier test in this process can have loaded it.
    fixture.newsModule = fixture.temp.Path() / "brightmoor-news.so";
    std::filesystem::copy_file(NEWS_MODULE_PATH, fixture.newsModule);
    settings::SettingsTexts texts = QuietSettings();
    texts.newsUrl = "http://127.0.0.1:9/news.html";
    TMainForm& form = fixture.Make(texts, true);
    TMainFormFG& fg = fixture.Foreground();
    EXPECT_EQ(fg.NewsBrowser(), nullptr) << "the window is built without it";
    EXPECT_FALSE(Mapped(fixture.newsModule)) << "nor is its module loaded";
    std::vector<bool> panelAtFirstFrame, moduleAtFirstFrame;
    // One entry is pushed per firstFramePainted emission, so the vectors also count how often it
    // fired.
    QObject::connect(&form, &TMainForm::firstFramePainted, &form, [&] {
        panelAtFirstFrame.push_back(fg.NewsBrowser() != nullptr);
        moduleAtFirstFrame.push_back(Mapped(fixture.newsModule));
    });
    form.ShowCentred();
    ASSERT_TRUE(QTest::qWaitFor([&] { return fg.NewsBrowser() != nullptr; }, 10000));
    EXPECT_EQ(panelAtFirstFrame, std::vector<bool>{false});
    EXPECT_EQ(moduleAtFirstFrame, std::vector<bool>{false});
    EXPECT_TRUE(Mapped(fixture.newsModule)) << "the panel came from the module";
    EXPECT_EQ(fg.NewsBrowser()->geometry(), fg.Controls().Panel1->geometry());
    EXPECT_TRUE(fg.NewsBrowser()->isHidden()) << "until its page has loaded";
    // A further repaint must not emit firstFramePainted again.
    form.update();
    QTest::qWait(50);
    EXPECT_EQ(panelAtFirstFrame.size(), 1u) << "only the first frame";

    // Without a news address the web engine is not started at all.
    WindowFixture unaddressed;
    // The news panel is allowed but no news address is set.
    TMainForm& plain = unaddressed.Make(QuietSettings(), true);
    bool painted = false;
    QObject::connect(&plain, &TMainForm::firstFramePainted, &plain, [&] { painted = true; });
    plain.ShowCentred();
    ASSERT_TRUE(QTest::qWaitFor([&] { return painted; }, 10000));
    QTest::qWait(50);
    EXPECT_EQ(unaddressed.Foreground().NewsBrowser(), nullptr);
}

// A launcher shipped without its news module, or with a file there that is no such module, works on
// without the panel: one line on stderr and no box.
TEST_F(WindowTest, WithoutItsModuleTheWindowWorksOnWithoutNews) {
    // An empty content means no file is written at all.
    const struct {
        const char* name;
        std::string content;  // empty: no file at all
    } cases[] = {{"missing", ""}, {"not a module", "#!/bin/sh\n"}};
    for (const auto& c : cases) {
        WindowFixture local;
        local.newsModule = local.temp.Path() / "brightmoor-news.so";
        if (!c.content.empty())
            std::ofstream(local.newsModule) << c.content;
        settings::SettingsTexts texts = QuietSettings();
        texts.newsUrl = "http://127.0.0.1:9/news.html";
        TMainForm& form = local.Make(texts, true);
        TMainFormFG& fg = local.Foreground();
        bool painted = false;
        QObject::connect(&form, &TMainForm::firstFramePainted, &form, [&] { painted = true; });
        ::testing::internal::CaptureStderr();
        form.ShowCentred();
        const bool shown = QTest::qWaitFor([&] { return painted; }, 10000);
        QTest::qWait(100);
        const std::string log = ::testing::internal::GetCapturedStderr();
        ASSERT_TRUE(shown) << c.name;
        EXPECT_EQ(fg.NewsBrowser(), nullptr) << c.name;
        EXPECT_NE(log.find("no news panel"), std::string::npos) << c.name << ": " << log;
        EXPECT_TRUE(local.boxes.Boxes().empty()) << c.name;
        // The rest of the window is as ever: the language buttons still switch.
        fg.secondlangBtnClick();
        EXPECT_EQ(fg.LangBase(), kSecondLanguageBase) << c.name;
    }
}

// The id comes from the shortcut name and the launcher folder; the entry's StartupWMClass,
// desktopFileName and applicationName all carry it, so a dock can match the window to its entry.
TEST_F(WindowTest, ApplicationEntryComesWithTheShortcutAndNamesTheWindowsClass) {
    settings::SettingsTexts texts = QuietSettings();
    texts.shortcutName = "Moor's \"Best\" Game";
    texts.shortcutFlag = "0";
    fixture.Make(texts);
    const std::string id = platform::ApplicationId(texts.shortcutName, fixture.LauncherFolder());
    EXPECT_EQ(testing::FilesIn(fixture.applicationsFolder), std::vector<std::string>{id + ".desktop"});
    const std::string entry = testing::ReadFile(fixture.applicationsFolder / (id + ".desktop"));
    EXPECT_NE(entry.find("\nStartupWMClass=" + id + "\n"), std::string::npos) << entry;
    EXPECT_NE(entry.find("\nName=Moor's \"Best\" Game\n"), std::string::npos) << entry;
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(), id);
    EXPECT_EQ(QCoreApplication::applicationName().toStdString(), id) << "the class half of WM_CLASS";

    // Without a shortcut nothing is written outside the game's folder; the window still carries the id,
    // now taken from the folder.
    WindowFixture unasked;
    // "1" means no shortcut, so the applications folder is never created.
    texts.shortcutFlag = "1";
    unasked.Make(texts);
    EXPECT_FALSE(std::filesystem::exists(unasked.applicationsFolder));
    EXPECT_TRUE(testing::FilesIn(unasked.desktopFolder).empty());
    WindowFixture unnamed;
    texts.shortcutName = "";
    texts.shortcutFlag = "0";
    unnamed.Make(texts);
    EXPECT_FALSE(std::filesystem::exists(unnamed.applicationsFolder));
    // With an empty name the id still comes from ApplicationId, now from the folder alone.
    EXPECT_EQ(QGuiApplication::desktopFileName().toStdString(),
              platform::ApplicationId("", unnamed.LauncherFolder()));
}

// Start-up failures end the process with exit code 1 after their box; the boxes are printed (in place
// of the fixture's recording) so the death test can see them.
TEST(WindowStartDeathTest, MissingOrDamagedSettingsAndABadServerAddressExitOne) {
    // The threadsafe style re-runs the test binary for each death statement, so the statement
    // builds its own fixture in the child.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Replaces the presenter so each box is printed as "caption: text" on stderr, where
    // EXPECT_EXIT matches its pattern.
    const auto printBoxes = [] {
        platform::SetMessagePresenter(
            [](const std::string& text, const std::string& caption, platform::MessageIcon) {
                std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
            });
    };
    EXPECT_EXIT(
        {
            WindowFixture fixture;
            printBoxes();
            fixture.MakeWithStoredSettings({});
        },
        ::testing::ExitedWithCode(1), "Error: No settings. Please use Quillmark.exe");
    // A one-byte stored resource; the empty pattern matches any output, so only exit code 1 is
    // checked here.
    EXPECT_EXIT(
        {
            WindowFixture fixture;
            printBoxes();
            fixture.MakeWithStoredSettings({0x05});
        },
        ::testing::ExitedWithCode(1), "");
    // No trailing "/", with a run requested at creation.
    EXPECT_EXIT(
        {
            WindowFixture fixture;
            printBoxes();
            settings::SettingsTexts texts = QuietSettings();
            texts.serverUrl = "http://127.0.0.1:9/updates";
            fixture.Make(texts, false, true);
        },
        ::testing::ExitedWithCode(1), "Address is not ending with");
}

// The window refuses to start a run without a server address ending in "/"; the box names the tool that
// writes the settings.
TEST(WindowStartDeathTest, AServerAddressWithoutTrailingSlashEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Both an empty address and one without the final "/" must end the process the same way.
    for (const char* address : {"", "http://updates.example/game"}) {
        SCOPED_TRACE(address);
        EXPECT_EXIT(
            {
                WindowFixture fixture;
                platform::SetMessagePresenter(
                    [](const std::string& text, const std::string& caption, platform::MessageIcon) {
                        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
                    });
                settings::SettingsTexts texts = QuietSettings();
                texts.serverUrl = address;
                fixture.Make(texts, false, true);
            },
            ::testing::ExitedWithCode(1), "Address is not ending with \"/\"! \\(Did you use Quillmark\\?\\)");
    }
}

// The same ends go through the exit action the window is handed, as does the close button's.
TEST(WindowExitTest, ABadServerAddressAndTheCloseButtonEndThroughTheExitAction) {
    // The exit action records the code instead of ending the process, so Make returns and the box
    // and later exits can be checked.
    WindowFixture fixture;
    std::vector<int> exits;
    fixture.exitProcess = [&exits](int code) { exits.push_back(code); };
    settings::SettingsTexts texts = QuietSettings();
    texts.serverUrl = "http://127.0.0.1:9/updates";
    fixture.Make(texts, false, true);
    EXPECT_EQ(exits, std::vector<int>{1});
    const std::vector<testing::ShownBox> boxes = fixture.boxes.Boxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, engine::kServerAddressText);
    EXPECT_EQ(boxes[0].caption, "Error");

    // The close button ends through the same action with code 0.
    fixture.Foreground().CloseBtnClick();
    EXPECT_EQ(exits, (std::vector<int>{1, 0}));
}

// In the quoted Exec argument a double quote becomes \\", "$" becomes \\$ and "%" becomes %%;
// Path= keeps the raw folder.
TEST(DesktopEntryTest, ExecIsQuotedForAFolderWithSpacesAndQuotes) {
    platform::DesktopShortcut shortcut{"/home/a b/it's \"x\" $5 100%/Launcher", "Brightmoor",
                                       "/home/a b/it's \"x\" $5 100%", "Play Brightmoor", "/icons/b.png"};
    EXPECT_EQ(platform::DesktopEntryText(shortcut),
              "[Desktop Entry]\nType=Application\nVersion=1.0\nName=Brightmoor\nComment=Play Brightmoor\n"
              "Exec=\"/home/a b/it's \\\\\"x\\\\\" \\\\$5 100%%/Launcher\"\n"
              "Path=/home/a b/it's \"x\" $5 100%\nIcon=/icons/b.png\nTerminal=false\n");
    // A path with no reserved characters stays unquoted; a single backslash becomes four inside
    // quotes.
    EXPECT_EQ(platform::QuoteExecArgument("/opt/game/Launcher"), "/opt/game/Launcher");
    EXPECT_EQ(platform::QuoteExecArgument("C:\\x"), "\"C:\\\\\\\\x\"");
}

// Empty names, names with "/" or "..", and names with a newline or tab are refused and write
// nothing; a colon and spaces are accepted.
TEST(DesktopEntryTest, NamesThatWouldNameAnotherFileAreRefused) {
    testing::TempFolder desktop;
    for (const std::string& name : std::vector<std::string>{"", "a/b", "../x", "line\nbreak", "tab\there"}) {
        platform::DesktopShortcut shortcut{"/opt/Launcher", name, "/opt", "Play", {}};
        EXPECT_FALSE(platform::CreateDesktopIcon(shortcut, desktop.Path())) << name;
    }
    EXPECT_TRUE(testing::FilesIn(desktop.Path()).empty());
    EXPECT_TRUE(platform::CreateDesktopIcon({"/opt/Launcher", "My Game: Brightmoor", "/opt", "Play", {}},
                                            desktop.Path()));
}

}  // namespace
}  // namespace brightmoor::window
