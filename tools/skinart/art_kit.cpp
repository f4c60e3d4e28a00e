/*
 * Turns font files into Qt family names, builds pixel-sized fonts, makes cleared canvases, and
 * nudges pure-white pixels off the launcher's colour key.
 */
#include "art_kit.h"

#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>

namespace brightmoor::skinart {
namespace {

QString RegisterFont(const QString& path) {
    const int id = QFontDatabase::addApplicationFont(path);
    // addApplicationFont returns -1 on failure; a file that loads but names no family is treated
    // the same way.
    const auto families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        std::fprintf(stderr, "skinart: cannot load the font %s\n", qPrintable(path));
        std::exit(1);
    }
    return families.first();
}

}  // namespace

ArtFonts LoadArtFonts(const QString& interPath, const QString& arabicPath, const QString& displayPath) {
    return {RegisterFont(interPath), RegisterFont(arabicPath), RegisterFont(displayPath)};
}

QFont PixelFont(const QString& family, int pixelSize, QFont::Weight weight, qreal letterSpacing) {
    QFont font(family);
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setHintingPreference(QFont::PreferNoHinting);
    // A zero spacing leaves Qt's default letter spacing untouched.
    if (letterSpacing != 0)
        font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    return font;
}

QImage TransparentImage(int w, int h) {
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void AvoidColourKey(QImage& image) {
    // Converting to straight (non-premultiplied) alpha first lets the test see the true colour.
    // Half-transparent white is stored premultiplied as 0x80808080 and would slip past. Here it
    // reads 0x80FFFFFF and becomes 0x80FEFEFE, with its alpha kept.
    image = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if ((row[x] & 0x00FFFFFFu) == 0x00FFFFFFu)
                row[x] = (row[x] & 0xFF000000u) | 0x00FEFEFEu;
        }
    }
}

}  // namespace brightmoor::skinart
