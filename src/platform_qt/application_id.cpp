#include "platform_qt/application_id.h"

#include <QGuiApplication>
#include <cctype>
#include <cstdio>
#include <span>

#include "platform/crc32.h"
#include "platform_qt/desktop_shortcut.h"

namespace brightmoor::platform {
namespace {

// Long enough to tell games apart in a file manager, short enough for a window class.
constexpr std::size_t kReadableLength = 32;

// The text's ASCII letters and digits in lower case, every other run of characters one "-".
std::string Readable(const std::string& text) {
    std::string out;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80 && std::isalnum(byte)) {
            if (out.size() == kReadableLength)
                break;
            out += static_cast<char>(std::tolower(byte));
        } else if (!out.empty() && out.back() != '-') {
            out += '-';
        }
    }
    while (!out.empty() && out.back() == '-')
        out.pop_back();
    return out;
}

std::string Id(const std::string& readable, const std::string& whole) {
    const std::uint32_t crc =
        Crc32(std::span(reinterpret_cast<const std::uint8_t*>(whole.data()), whole.size()));
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", crc);
    std::string id = "brightmoor-";
    if (!readable.empty())
        id += readable + "-";
    return id + hex;
}

}  // namespace

std::string ApplicationId(const std::string& shortcutName, const std::filesystem::path& launcherFolder) {
    if (IsAcceptableShortcutName(shortcutName))
        return Id(Readable(shortcutName), shortcutName);
    // A folder given with a trailing separator is the same folder.
    const std::filesystem::path folder = launcherFolder.lexically_normal();
    const std::filesystem::path named = folder.has_filename() ? folder : folder.parent_path();
    return Id(Readable(named.filename().string()), named.string());
}

void UseApplicationId(const std::string& applicationId) {
    const QString id = QString::fromStdString(applicationId);
    QGuiApplication::setDesktopFileName(id);
    QCoreApplication::setApplicationName(id);
}

}  // namespace brightmoor::platform
