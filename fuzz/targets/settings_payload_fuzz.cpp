// The stored settings payload: any bytes must decode or be reported as damaged; what decodes must
// encode back to a payload that decodes to the same texts.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "settings/settings_payload.h"

namespace settings = brightmoor::settings;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    settings::SettingsTexts texts;
    try {
        texts = settings::UnscrambleSettingsPayload({data, size});
    } catch (const settings::DamagedSettings&) {
        return 0;
    }
    const auto again = settings::UnscrambleSettingsPayload(settings::ScrambleSettingsPayload(texts));
    if (again.newsUrl != texts.newsUrl || again.serverUrl != texts.serverUrl ||
        again.shortcutName != texts.shortcutName || again.shortcutFlag != texts.shortcutFlag ||
        again.secondFlag != texts.secondFlag || again.gamePath != texts.gamePath ||
        again.publicKey != texts.publicKey)
        std::abort();
    return 0;
}
