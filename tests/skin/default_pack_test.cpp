// The pack the build puts into the launcher: every image the window asks for, in the sizes it expects.

#include <gtest/gtest.h>

#include "platform/resource_bundle.h"
#include "skin/png_pack.h"

namespace brightmoor::skin {
namespace {

TEST(DefaultPack, HoldsEveryImageTheWindowAsksFor) {
    const auto bundle = platform::ResourceBundle::ReadFromFile(LAUNCHER_PATH);
    TPngPack pack;
    pack.load(bundle, platform::ResourceKey::RawData(1));

    const QImage background = pack.get(-1);
    EXPECT_EQ(background.size(), QSize(1180, 710));
    EXPECT_TRUE(background.hasAlphaChannel());
    const QImage rgba = background.convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(qAlpha(rgba.pixel(1179, 709)), 0);   // the soft edge lets the desktop through
    EXPECT_EQ(qAlpha(rgba.pixel(600, 300)), 255);  // the news area is solid
    for (const int base : {0, 100}) {
        for (int id = base + 50; id <= base + 55; ++id)
            EXPECT_EQ(pack.get(id).size(), QSize(186, 54)) << id;
    }
}

}  // namespace
}  // namespace brightmoor::skin
