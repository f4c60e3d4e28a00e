#include "platform_qt/desktop_shortcut.h"

#include <sys/stat.h>

#include <QDir>
#include <QProcess>
#include <QStandardPaths>
#include <fstream>
#include <iterator>
#include <system_error>

namespace brightmoor::platform {
namespace fs = std::filesystem;

namespace {

// A string value of a Desktop Entry: backslash and the line breaks are escaped.
std::string EscapeStringValue(const std::string& text) {
    std::string out;
    for (const char c : text) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// The aside file sits in the target's folder, so the rename replaces the target in one step. A
// reader sees either the old file or the whole new one.
bool WriteAside(const fs::path& file, const std::string& bytes, fs::perms extra) {
    const fs::path aside = file.string() + ".new";
    {
        std::ofstream out(aside, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        out.close();
        // close() flushes the stream, so testing the stream after it also catches a failed final
        // write.
        if (!out) {
            std::error_code ignored;
            fs::remove(aside, ignored);
            return false;
        }
    }
    std::error_code error;
    // The bits are added to whatever mode the new file received; fs::perms::none adds nothing.
    fs::permissions(aside, extra, fs::perm_options::add, error);
    if (!error)
        fs::rename(aside, file, error);
    if (error) {
        std::error_code ignored;
        fs::remove(aside, ignored);
        return false;
    }
    return true;
}

}  // namespace

// Refuses '/', control characters and DEL, so that the name, used as a file name, stays inside its
// folder and fits on one line of an entry.
bool IsAcceptableShortcutName(const std::string& name) {
    if (name.empty())
        return false;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F)
            return false;
    }
    return true;
}

// A target with a space, such as /games/my game/run, is wrapped in double quotes. Inside quotes a
// backslash is doubled here and doubled again by EscapeStringValue, so one backslash becomes four.
// An argument like 50% needs no quotes and becomes 50%%.
std::string QuoteExecArgument(const std::string& argument) {
    // Characters that make the Desktop Entry rules ask for a quoted argument.
    static const std::string kReserved = " \t\n\"'\\><~|&;$*?#()`";
    std::string quoted;
    const bool needsQuotes = argument.empty() || argument.find_first_of(kReserved) != std::string::npos;
    if (needsQuotes)
        quoted += '"';
    for (const char c : argument) {
        if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\'))
            quoted += '\\';
        quoted += c;
        // "%" starts a field code; a literal one is doubled.
        if (c == '%')
            quoted += '%';
    }
    if (needsQuotes)
        quoted += '"';
    // The Exec value is a string value too, so its backslashes are escaped once more.
    return EscapeStringValue(quoted);
}

// Only Icon and StartupWMClass are left out when empty; Name and Comment are written even when
// empty.
std::string DesktopEntryText(const DesktopShortcut& shortcut, const std::string& startupWmClass) {
    std::string text = "[Desktop Entry]\nType=Application\nVersion=1.0\n";
    text += "Name=" + EscapeStringValue(shortcut.name) + "\n";
    text += "Comment=" + EscapeStringValue(shortcut.description) + "\n";
    text += "Exec=" + QuoteExecArgument(shortcut.target.string()) + "\n";
    text += "Path=" + EscapeStringValue(shortcut.folder.string()) + "\n";
    if (!shortcut.icon.empty())
        text += "Icon=" + EscapeStringValue(shortcut.icon.string()) + "\n";
    text += "Terminal=false\n";
    if (!startupWmClass.empty())
        text += "StartupWMClass=" + EscapeStringValue(startupWmClass) + "\n";
    return text;
}

fs::path UserDesktopFolder() {
    QProcess query;
    query.start(QStringLiteral("xdg-user-dir"), {QStringLiteral("DESKTOP")});
    // Waits up to two seconds. A missing tool, a failure or empty output falls back to Qt's
    // desktop location.
    if (query.waitForFinished(2000) && query.exitStatus() == QProcess::NormalExit && query.exitCode() == 0) {
        const QString folder = QString::fromLocal8Bit(query.readAllStandardOutput()).trimmed();
        if (!folder.isEmpty())
            return folder.toStdString();
    }
    return QStandardPaths::writableLocation(QStandardPaths::DesktopLocation).toStdString();
}

fs::path UserApplicationsFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation).toStdString();
}

fs::path UserIconFile(const std::string& iconName) {
    const fs::path data = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation).toStdString();
    return data / "icons" / "hicolor" / "256x256" / "apps" / (iconName + ".png");
}

// An existing icon is kept as it is, so a later call with a different image changes nothing. A new
// image is saved aside and then renamed, so the icon file never appears half written.
bool WriteIconOnce(const QImage& image, const fs::path& file) {
    std::error_code error;
    if (fs::exists(file, error))
        return true;
    fs::create_directories(file.parent_path(), error);
    const fs::path aside = file.string() + ".new";
    if (!image.save(QString::fromStdString(aside.string()), "PNG")) {
        fs::remove(aside, error);
        return false;
    }
    fs::rename(aside, file, error);
    return !error;
}

std::optional<fs::path> CreateDesktopIcon(const DesktopShortcut& shortcut, const fs::path& desktopFolder) {
    if (!IsAcceptableShortcutName(shortcut.name) || desktopFolder.empty())
        return std::nullopt;
    const fs::path file = desktopFolder / (shortcut.name + ".desktop");
    // Desktops start only entries that are executable for their owner.
    if (!WriteAside(file, DesktopEntryText(shortcut), fs::perms::owner_exec))
        return std::nullopt;
    return file;
}

std::optional<fs::path> InstallApplicationEntry(const DesktopShortcut& shortcut,
                                                const std::string& applicationId,
                                                const fs::path& applicationsFolder) {
    // The application id also becomes a file name, so it must pass the same test as a shortcut
    // name.
    if (!IsAcceptableShortcutName(shortcut.name) || !IsAcceptableShortcutName(applicationId) ||
        applicationsFolder.empty())
        return std::nullopt;
    const std::string text = DesktopEntryText(shortcut, applicationId) + "Categories=Game;\n";
    const fs::path file = applicationsFolder / (applicationId + ".desktop");
    std::error_code error;
    // An entry that already holds exactly this text is left alone, so repeated calls do not
    // rewrite the file.
    if (fs::is_regular_file(file, error)) {
        std::ifstream in(file, std::ios::binary);
        const std::string present{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
        if (present == text)
            return file;
    }
    fs::create_directories(applicationsFolder, error);
    // Unlike a desktop launcher, an application entry gets no execute bit.
    if (!WriteAside(file, text, fs::perms::none))
        return std::nullopt;
    return file;
}

}  // namespace brightmoor::platform
