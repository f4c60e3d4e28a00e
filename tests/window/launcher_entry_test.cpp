// The launcher program itself on a virtual display (Xvfb) with a private session bus: the taskbar
// progress it sends during a whole run names exactly the application entry it installed, and that
// entry names the window's class, so a dock can tie all three together. The game's folder holds spaces
// and quotes, as a player's folder may.

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
#include <QTest>
#include <QVariantMap>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/resource_bundle.h"
#include "settings/settings_payload.h"
#include "support/launcher_settings.h"
#include "support/release_server.h"
#include "support/temp_folder.h"

namespace brightmoor::window {
namespace {

namespace fs = std::filesystem;

// Collects each com.canonical.Unity.LauncherEntry Update signal seen on the private bus, in
// arrival order, so the whole progress history of the run can be read after it ends; it is filled
// only while an event loop runs, here the one QTest::qWaitFor spins.
class UpdateListener final : public QObject {
    Q_OBJECT

  public:
    // One received signal: the application URI and, only when the properties map held the key, the
    // progress fraction and the visibility flag, so a key that was not sent stays an empty
    // optional and is told apart from 0 or false.
    struct Update {
        QString application;
        std::optional<double> progress;
        std::optional<bool> visible;
    };
    std::vector<Update> updates;

  public Q_SLOTS:
    // Matched by the string signature SLOT(Record(QString, QVariantMap)) in the connect call
    // below, so its name and argument types must stay as they are or that connect returns false
    // and the test stops there.
    void Record(const QString& application, const QVariantMap& properties) {
        Update update{application, {}, {}};
        if (properties.contains(QStringLiteral("progress")))
            update.progress = properties.value(QStringLiteral("progress")).toDouble();
        if (properties.contains(QStringLiteral("progress-visible")))
            update.visible = properties.value(QStringLiteral("progress-visible")).toBool();
        updates.push_back(update);
    }
};

// A session bus of the test's own, so nothing of the machine's desktop sees or disturbs the run.
class PrivateSessionBus {
  public:
    // Runs dbus-daemon in the foreground with its address printed on stdout (descriptor 1); the
    // first line read becomes the address. If the daemon does not start or prints nothing within
    // 10 s, the address stays empty, which the test checks before any use.
    PrivateSessionBus() {
        daemon_.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                      QStringLiteral("--print-address=1")});
        if (daemon_.waitForStarted(10000) && daemon_.waitForReadyRead(10000))
            address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
    }
    // Drops the test's connection named "listener" before the daemon it talks to is killed, then
    // waits up to 5 s for the daemon to end.
    ~PrivateSessionBus() {
        QDBusConnection::disconnectFromBus(QStringLiteral("listener"));
        daemon_.kill();
        daemon_.waitForFinished(5000);
    }
    const QString& Address() const { return address_; }

  private:
    QProcess daemon_;
    QString address_;
};

// Deterministic filler: byte i is seed + (i * 131) % 251 cast to char, so byte 0 is the seed
// itself and byte 1 is seed + 131; the same size and seed give the same bytes on every call.
std::string Content(std::size_t size, char seed) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>(seed + (i * 131) % 251);
    return bytes;
}

// Needs a real X display for the launcher window and for xprop; without DISPLAY the test is
// skipped rather than failed.
TEST(LauncherEntryTest, ProgressGoesToTheInstalledEntryThatNamesTheWindow) {
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (run under xvfb-run)";
    PrivateSessionBus bus;
    ASSERT_FALSE(bus.Address().isEmpty()) << "dbus-daemon did not start";
    // The connection name must match the one the bus's destructor disconnects.
    QDBusConnection connection = QDBusConnection::connectToBus(bus.Address(), QStringLiteral("listener"));
    ASSERT_TRUE(connection.isConnected());
    UpdateListener listener;
    // An empty service and path match the signal from any sender and object, so only the interface
    // and member names filter what reaches Record.
    ASSERT_TRUE(connection.connect(QString(), QString(), QStringLiteral("com.canonical.Unity.LauncherEntry"),
                                   QStringLiteral("Update"), &listener, SLOT(Record(QString, QVariantMap))));

    testing::ReleaseServer server;
    // 6 << 20 makes the map 6 MiB; the three files give the run a list, a check and a download to
    // report progress for.
    server.Publish({{"system\\game", "#!/bin/sh\n", 2.0},
                    {"data\\moor.map", Content(6 << 20, 'm'), 3.0},
                    {"data\\readme.txt", "Brightmoor\n", 4.0}});

    testing::TempFolder temp;
    // The apostrophe and double quotes in this name reach the desktop entry's Exec and Path lines,
    // whose escaping is checked at the end.
    const fs::path folder = temp.Path() / "Moor's \"Best\" Game";
    const fs::path launcher = folder / "Brightmoor Launcher";
    fs::create_directories(folder);
    // The built launcher is copied, so the settings written next go into the copy and the built
    // file stays untouched; owner_all makes the copy executable.
    fs::copy_file(LAUNCHER_PATH, launcher);
    fs::permissions(launcher, fs::perms::owner_all);
    settings::SettingsTexts texts;
    texts.serverUrl = server.BaseUrl();
    texts.shortcutName = "Moor's \"Best\" Game";
    // "0" asks for the shortcut, which brings the application entry and its icon with it.
    texts.shortcutFlag = "0";
    texts.gamePath = "system\\game";
    testing::WriteSettingsInto(launcher, texts);

    // The user's folders are the test's: the entry, the icon and the shortcut land there.
    const fs::path home = temp.Path() / "home";
    // Used as XDG_DATA_HOME below; the entry is looked for in its applications sub-folder and the
    // icon under icons/hicolor.
    const fs::path data = temp.Path() / "data";
    fs::create_directories(home);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.Address());
    environment.insert(QStringLiteral("HOME"), QString::fromStdString(home.string()));
    environment.insert(QStringLiteral("XDG_DATA_HOME"), QString::fromStdString(data.string()));
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"),
                       QString::fromStdString((temp.Path() / "config").string()));
    // Forces the X platform plugin so the window is a real X window that xprop can find by its
    // name.
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    QProcess program;
    program.setProcessEnvironment(environment);
    program.setWorkingDirectory(QString::fromStdString(folder.string()));
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QString::fromStdString(launcher.string()), {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // The run is over when data.dat is written and the last update hides the progress again.
    const fs::path stamp = folder / "system" / "data.dat";
    // Both conditions are needed: the stamp file alone could appear before the final update that
    // hides the progress; the wait gives up after 120 s and returns false rather than failing at
    // once.
    const bool ended = QTest::qWaitFor(
        [&] {
            return fs::exists(stamp) && !listener.updates.empty() &&
                   listener.updates.back().visible == std::optional<bool>(false);
        },
        120000);
    // xprop runs before the launcher is terminated, while its window still exists; its WM_CLASS
    // line lists the instance and then the class, and the class half is what the check further
    // down looks for.
    QProcess windowClass;
    windowClass.start(QStringLiteral("xprop"),
                      {QStringLiteral("-name"), QStringLiteral("Brightmoor"), QStringLiteral("WM_CLASS")});
    windowClass.waitForFinished(10000);
    const std::string wmClass = windowClass.readAllStandardOutput().toStdString();
    // The program is ended before the assertion, so a wait that timed out does not leave the
    // launcher running.
    program.terminate();
    program.waitForFinished(10000);
    ASSERT_TRUE(ended) << listener.updates.size() << " updates seen";

    const fs::path applications = data / "applications";
    const std::vector<std::string> entries = testing::FilesIn(applications);
    ASSERT_EQ(entries.size(), 1u);
    const std::string file = entries.front();
    ASSERT_TRUE(file.ends_with(".desktop")) << file;
    // Drops the 8 characters of ".desktop", so "abc.desktop" gives the id "abc".
    const std::string id = file.substr(0, file.size() - 8);

    // Progress shows while the run works (list, check and download each count from 0 to 1) and is
    // cleared at its end.
    int shown = 0;
    for (const UpdateListener::Update& update : listener.updates) {
        EXPECT_EQ(update.application.toStdString(), "application://" + id + ".desktop");
        // A bool adds 0 or 1: only updates that carry a progress value and set visibility to true
        // are counted.
        shown += update.progress && update.visible == std::optional<bool>(true);
    }
    EXPECT_GE(shown, 3);
    // The closing update carries no progress key at all.
    EXPECT_FALSE(listener.updates.back().progress);
    EXPECT_NE(wmClass.find(", \"" + id + "\""), std::string::npos) << wmClass;

    const std::string entry = testing::ReadFile(applications / file);
    const fs::path icon = data / "icons" / "hicolor" / "256x256" / "apps" / (id + ".png");
    EXPECT_TRUE(fs::exists(icon));
    // Inside the quoted Exec argument each double quote is written as two backslashes and a quote,
    // while the apostrophe stays as it is; Path= below gets the folder with no escaping.
    const std::string quotedFolder = temp.Path().string() + "/Moor's \\\\\"Best\\\\\" Game";
    for (const std::string& line :
         {std::string("Name=Moor's \"Best\" Game"), "Exec=\"" + quotedFolder + "/Brightmoor Launcher\"",
          "Path=" + folder.string(), "Icon=" + icon.string(), "StartupWMClass=" + id})
        EXPECT_NE(entry.find("\n" + line + "\n"), std::string::npos) << line << "\nin\n" << entry;
}

}  // namespace
}  // namespace brightmoor::window

#include "launcher_entry_test.moc"
