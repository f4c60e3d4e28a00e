#pragma once
// Shared pieces of the default skin's art: the palette, the fonts and small drawing helpers.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QString>

namespace brightmoor::skinart {

namespace palette {
inline const QColor kNight(11, 14, 20);
inline const QColor kPanelTop(22, 27, 36);
inline const QColor kPanelBottom(12, 15, 21);
inline const QColor kTitleTop(24, 29, 39);
inline const QColor kTitleBottom(15, 19, 26);
inline const QColor kGold(201, 164, 92);
inline const QColor kPaleGold(236, 210, 150);
inline const QColor kEmber(214, 110, 40);
inline const QColor kBronze(132, 102, 58);
// The status labels sit on this plaque; their own background should have the same colour.
inline const QColor kPlaque(229, 223, 210);
}  // namespace palette

struct ArtFonts {
    QString latin;    // Inter Medium: English captions
    QString arabic;   // Noto Sans Arabic: the second language's captions
    QString display;  // the title on the background
};

// Registers the font files with Qt; exits with a message when one cannot be read.
ArtFonts LoadArtFonts(const QString& interPath, const QString& arabicPath, const QString& displayPath);

QFont PixelFont(const QString& family, int pixelSize, QFont::Weight weight = QFont::Normal,
                qreal letterSpacing = 0);

QImage TransparentImage(int w, int h);

// The launcher's foreground window lets pure white through (its colour key), so no control art may use
// it: such pixels are moved one step off white.
void AvoidColourKey(QImage& image);

}  // namespace brightmoor::skinart
