#include "window/languages.h"

#include <QByteArray>
#include <QFontDatabase>
#include <QStringList>

#include "platform/message_box.h"
#include "platform/process.h"

namespace brightmoor::window {
namespace {

[[noreturn]] void FontFailure(const char* step) {
    platform::ShowMessageBox("Failure", step, platform::MessageIcon::Error);
    platform::ExitProcess(1);
}

}  // namespace

std::vector<std::string> LoadLanguage(const platform::ResourceBundle& resources, int base) {
    std::vector<std::string> texts;
    for (int id = base;; ++id) {
        std::optional<std::string> text = resources.FindString(id);
        if (!text || text->empty())
            break;
        texts.push_back(std::move(*text));
    }
    return texts;
}

std::string FontResourceName(const std::string& entry) {
    const std::size_t bar = entry.find('|');
    return bar == std::string::npos ? std::string() : entry.substr(0, bar);
}

std::string FontFaceName(const std::string& entry) {
    const std::size_t bar = entry.find('|');
    return bar == std::string::npos ? entry : entry.substr(bar + 1);
}

void LoadFontResource(const platform::ResourceBundle& resources, const std::string& name) {
    const std::vector<std::uint8_t>* data =
        name.empty() ? nullptr : resources.Find(platform::ResourceKey::RawData(name));
    if (!data)
        FontFailure("FindResource");
    const QByteArray bytes(reinterpret_cast<const char*>(data->data()), static_cast<qsizetype>(data->size()));
    if (QFontDatabase::addApplicationFontFromData(bytes) < 0)
        FontFailure("AddFontMemResourceEx");
}

void RegisterEmbeddedFonts(const platform::ResourceBundle& resources) {
    for (int id = 0;; id += 100) {
        const std::optional<std::string> entry = resources.FindString(id);
        if (!entry || entry->empty())
            break;
        LoadFontResource(resources, FontResourceName(*entry));
    }
}

QFont WithFace(QFont font, const std::string& face) {
    const QString name = QString::fromStdString(face);
    const QStringList families = QFontDatabase::families();
    const qsizetype space = name.lastIndexOf(QLatin1Char(' '));
    if (!families.contains(name) && space > 0 && families.contains(name.left(space))) {
        font.setFamily(name.left(space));
        font.setStyleName(name.mid(space + 1));
    } else {
        font.setFamily(name);
        font.setStyleName(QString());
    }
    return font;
}

}  // namespace brightmoor::window
