#pragma once
// The skin's image pack: PNG images by numeric id, loaded from a resource of our bundle and checked
// against its own SHA-1 digest (layout in skin/pack_layout/pack_layout.h).

#include <QImage>
#include <cstdint>
#include <string>

#include "platform/resource_bundle.h"
#include "skin/pack_layout/pack_layout.h"

namespace brightmoor::skin {

class TPngPack {
  public:
    // An empty pack; the window loads it later.
    TPngPack() = default;
    // Loads resource `id` of the running executable at once.
    explicit TPngPack(std::int32_t id);

    // Replaces the content with the images of raw-data resource `id` (or `name`) of the running
    // executable. Either succeeds or ends the process with exit code 1: the launcher cannot show its
    // window without its skin, and a pack that fails its digest must not be half used.
    void load(std::int32_t id);
    void load(const std::string& name);
    // The same from a given bundle.
    void load(const platform::ResourceBundle& bundle, const platform::ResourceKey& key);

    // The image stored under `id`. Raises std::runtime_error("No such image!") for an id no entry has,
    // and std::runtime_error when the bytes there are not a PNG the reader accepts.
    QImage get(std::int32_t id) const;
    void get(std::int32_t id, QImage& image) const { image = get(id); }

    const std::vector<TEntry>& entries() const { return pack_.entries; }

  private:
    void loadFromStored(const std::vector<std::uint8_t>* stored);

    OpenedPack pack_;
};

}  // namespace brightmoor::skin
