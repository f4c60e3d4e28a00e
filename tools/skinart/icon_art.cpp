/*
 * Paints the launcher icon in layers on a 256 x 256 transparent image. A rounded tile gets a
 * vertical gradient, and the tile then becomes the clip for a warm halo, a shaded disc, a dark
 * hill outline and one lit rectangle. Clipping is then turned off for a gold outline of the tile.
 */
#include "icon_art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

#include "art_kit.h"

namespace brightmoor::skinart {

QImage DrawLauncherIcon() {
    QImage image = TransparentImage(256, 256);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath tile;
    tile.addRoundedRect(QRectF(8, 8, 240, 240), 44, 44);
    QLinearGradient sky(0, 8, 0, 248);
    sky.setColorAt(0.0, QColor(20, 26, 44));
    sky.setColorAt(0.7, QColor(70, 52, 66));
    sky.setColorAt(1.0, QColor(24, 20, 26));
    p.fillPath(tile, sky);
    // Clipping to the tile keeps the halo's full-canvas fill and the hill's corners from spilling
    // past the rounded corners.
    p.setClipPath(tile);

    QRadialGradient halo(QPointF(150, 100), 90);
    halo.setColorAt(0.0, QColor(255, 232, 190, 110));
    halo.setColorAt(1.0, QColor(255, 232, 190, 0));
    p.fillRect(QRectF(0, 0, 256, 256), halo);
    // The gradient centre (142, 92) sits up and left of the ellipse centre (150, 100), so the disc
    // is brightest toward its top-left.
    QRadialGradient disc(QPointF(142, 92), 46);
    disc.setColorAt(0.0, QColor(252, 244, 224));
    disc.setColorAt(1.0, QColor(214, 196, 160));
    p.setPen(Qt::NoPen);
    p.setBrush(disc);
    p.drawEllipse(QPointF(150, 100), 42, 42);

    QPainterPath moor;
    moor.moveTo(0, 190);
    moor.cubicTo(60, 160, 110, 200, 160, 176);
    moor.cubicTo(200, 158, 230, 170, 256, 164);
    moor.lineTo(256, 256);
    moor.lineTo(0, 256);
    moor.closeSubpath();
    p.fillPath(moor, QColor(12, 14, 20));
    p.setBrush(QColor(255, 196, 110));
    p.drawRect(QRectF(70, 184, 8, 10));

    // With clipping off, the 6-pixel pen straddles the tile edge, with 3 pixels outside. The
    // tile's 8-pixel margin keeps that inside the image.
    p.setClipping(false);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(palette::kGold, 6));
    p.drawPath(tile);
    p.end();
    // This runs only after p.end(), once the painter has let go of the image.
    AvoidColourKey(image);
    return image;
}

}  // namespace brightmoor::skinart
