#include "skin/png_pack.h"

#include <stdexcept>

#include "platform/message_box.h"
#include "platform/own_executable.h"
#include "platform/process.h"

namespace brightmoor::skin {
namespace {

const platform::ResourceBundle* OwnResourcesOrNull() {
    try {
        return &platform::OwnResources();
    } catch (const platform::ResourceError&) {
        return nullptr;  // a damaged bundle: the pack cannot be loaded from it
    }
}

}  // namespace

TPngPack::TPngPack(std::int32_t id) {
    load(id);
}

void TPngPack::load(std::int32_t id) {
    const auto* bundle = OwnResourcesOrNull();
    loadFromStored(bundle ? bundle->Find(platform::ResourceKey::RawData(id)) : nullptr);
}

void TPngPack::load(const std::string& name) {
    const auto* bundle = OwnResourcesOrNull();
    loadFromStored(bundle ? bundle->Find(platform::ResourceKey::RawData(name)) : nullptr);
}

void TPngPack::load(const platform::ResourceBundle& bundle, const platform::ResourceKey& key) {
    loadFromStored(bundle.Find(key));
}

void TPngPack::loadFromStored(const std::vector<std::uint8_t>* stored) {
    pack_ = {};
    // A missing pack and one that fails its digest end the launcher without a word, as operators know it;
    // a table the digest cannot vouch for gets a box, since only a broken pack producer makes one.
    if (!stored)
        platform::ExitProcess(1);
    auto opened = OpenPack(*stored);
    if (opened.damage != PackDamage::None) {
        const auto text = DescribeDamage(opened.damage);
        if (!text.empty())
            platform::ShowMessageBox(text, "Error", platform::MessageIcon::Error);
        platform::ExitProcess(1);
    }
    pack_ = std::move(opened.pack);
}

QImage TPngPack::get(std::int32_t id) const {
    const auto* entry = FindEntry(pack_, id);
    if (!entry)
        throw std::runtime_error("No such image!");
    const auto bytes = ImageBytes(pack_, *entry);
    QImage image;
    if (!image.loadFromData(bytes.data(), static_cast<int>(bytes.size()), "PNG"))
        throw std::runtime_error("Image " + std::to_string(id) + " of the image pack is not a valid PNG");
    return image;
}

}  // namespace brightmoor::skin
