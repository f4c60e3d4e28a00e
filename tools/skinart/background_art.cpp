/*
 * Paints the launcher window's background onto a cleared 1180 x 710 canvas in layers, back to
 * front. The shadow goes down first, outside any clip. Everything from the body fill to the panel
 * is then clipped to the rounded body, so the scene, title strip and panel all get its corners.
 * Last, with clipping off, a thin gold outline traces the body. Ridge and a fixed-seed generator
 * keep the picture the same from run to run, and the result comes back in straight-alpha ARGB32.
 */
#include "background_art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>
#include <cmath>
#include <random>

namespace brightmoor::skinart {
namespace {

// The canvas is 10 pixels wider and taller than the 1170 x 700 body, leaving room for the shadow
// at the lower right.
constexpr int kWidth = 1180;
constexpr int kHeight = 710;
const QRectF kBody(0, 0, 1170, 700);
constexpr qreal kBodyRadius = 10;
// QRect's bottom() is top + height - 1, so kNews.bottom() is 609 and the ridges below close at
// 610, the panel's top edge.
const QRect kNews(0, 30, 1170, 580);
const QRect kPanel(0, 610, 1170, 90);
const QRectF kPlaque(250.5, 620.5, 670, 68);

// A deterministic ridge line: a few summed sines, so the art is the same on every build.
QPainterPath Ridge(qreal baseY, qreal amplitude, qreal seed, qreal bottom) {
    QPainterPath path;
    path.moveTo(0, bottom);
    // Samples every 6 pixels, the last at x 1176, before the path drops to (kWidth, bottom). The
    // weights 0.55, 0.3 and 0.15 sum to 1, so y stays within baseY ± amplitude: Ridge(448, 38,
    // ...) runs between 410 and 486.
    for (int x = 0; x <= kWidth; x += 6) {
        const qreal y =
            baseY + amplitude * (0.55 * std::sin(x / 140.0 + seed) + 0.3 * std::sin(x / 53.0 + seed * 2) +
                                 0.15 * std::sin(x / 17.0 + seed * 3));
        path.lineTo(x, y);
    }
    path.lineTo(kWidth, bottom);
    path.closeSubpath();
    return path;
}

void DrawShadow(QPainter& p) {
    // Stacked translucent rounded rectangles make a soft drop shadow to the lower right, inside the
    // 10-pixel margin the window leaves beyond its body.
    p.setPen(Qt::NoPen);
    // Seven layers at alpha 18 each stack darkest where they all overlap. At spread 6 the
    // rectangle runs from (0, 1) to about (1176.6, 707.6), still inside the canvas.
    for (int spread = 6; spread >= 0; --spread) {
        p.setBrush(QColor(0, 0, 0, 18));
        p.drawRoundedRect(
            kBody.adjusted(3 - spread * 0.5, 4 - spread * 0.5, 3 + spread * 0.6, 4 + spread * 0.6),
            kBodyRadius + spread, kBodyRadius + spread);
    }
}

void DrawSky(QPainter& p) {
    QLinearGradient sky(0, kNews.top(), 0, kNews.bottom());
    sky.setColorAt(0.0, QColor(9, 12, 22));
    sky.setColorAt(0.45, QColor(22, 28, 46));
    sky.setColorAt(0.72, QColor(52, 44, 62));
    sky.setColorAt(0.86, QColor(92, 60, 52));
    sky.setColorAt(1.0, QColor(30, 24, 28));
    p.fillRect(kNews, sky);

    // A fixed seed places the same 260 stars on every run, all within the top 330 pixels of the
    // news area.
    std::mt19937 random(1180710);
    std::uniform_real_distribution<qreal> across(0, kWidth), down(kNews.top(), kNews.top() + 330);
    std::uniform_int_distribution<int> brightness(40, 200);
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 260; ++i) {
        const QPointF at(across(random), down(random));
        // Stars fade with depth: a brightness of 200 at 330 pixels down keeps 200 × (1 − 330/400)
        // = 35 of alpha.
        const int alpha = brightness(random) * (1.0 - (at.y() - kNews.top()) / 400.0);
        // Every 17th star, counting from 0, is the largest; among the rest every 5th is
        // middle-sized, so star 85 is large.
        const qreal size = (i % 17 == 0) ? 1.6 : (i % 5 == 0 ? 1.1 : 0.7);
        p.setBrush(QColor(230, 226, 214, alpha));
        p.drawEllipse(at, size, size);
    }

    const QPointF moon(872, 168);
    QRadialGradient halo(moon, 260);
    halo.setColorAt(0.0, QColor(255, 232, 190, 90));
    halo.setColorAt(0.25, QColor(240, 200, 150, 38));
    halo.setColorAt(1.0, QColor(240, 200, 150, 0));
    p.setBrush(halo);
    p.drawEllipse(moon, 260, 260);
    // Offsetting the disc's gradient centre up and to the left lightens that side of the moon.
    QRadialGradient disc(moon + QPointF(-14, -16), 70);
    disc.setColorAt(0.0, QColor(252, 244, 224));
    disc.setColorAt(0.7, QColor(232, 218, 188));
    disc.setColorAt(1.0, QColor(206, 188, 156));
    p.setBrush(disc);
    p.drawEllipse(moon, 56, 56);
    // A few soft maria keep the disc from looking flat.
    p.setBrush(QColor(180, 162, 132, 60));
    p.drawEllipse(moon + QPointF(12, -10), 16, 12);
    p.drawEllipse(moon + QPointF(-18, 14), 11, 9);
    p.drawEllipse(moon + QPointF(20, 22), 8, 7);
}

void DrawLand(QPainter& p) {
    p.setPen(Qt::NoPen);
    // Layers go from far to near, each covering the one before: far ridge, mist band, nearer
    // ridge, the keep, the ground ridge and the low mist.
    p.setBrush(QColor(30, 32, 50));
    p.drawPath(Ridge(448, 38, 0.7, kNews.bottom() + 1));

    QLinearGradient mist(0, 430, 0, 520);
    mist.setColorAt(0.0, QColor(150, 120, 120, 0));
    mist.setColorAt(0.5, QColor(150, 124, 126, 70));
    mist.setColorAt(1.0, QColor(150, 120, 120, 0));
    p.fillRect(QRect(0, 430, kWidth, 90), mist);

    p.setBrush(QColor(20, 22, 34));
    p.drawPath(Ridge(500, 26, 2.1, kNews.bottom() + 1));

    // The keep of Brightmoor on its hill, windows lit.
    p.setBrush(QColor(14, 15, 24));
    QPainterPath hill;
    hill.moveTo(600, 560);
    hill.cubicTo(700, 470, 900, 462, 1010, 560);
    hill.closeSubpath();
    p.drawPath(hill);
    // The towers and spire keep the hill's brush and all reach down to y 560, the hill's base.
    const struct {
        qreal x, top, w;
    } towers[] = {{748, 360, 34}, {790, 392, 26}, {720, 404, 24}, {826, 416, 40}, {700, 430, 90}};
    for (const auto& t : towers) {
        p.drawRect(QRectF(t.x, t.top, t.w, 560 - t.top));
        // Merlons are 4 wide every 7 pixels and stop short of the far edge. The 34-wide tower at
        // 748 gets five, the last ending at 780.
        for (qreal x = t.x; x < t.x + t.w - 2; x += 7)  // battlements
            p.drawRect(QRectF(x, t.top - 5, 4, 6));
    }
    QPainterPath spire;
    spire.moveTo(748, 360);
    spire.lineTo(765, 318);
    spire.lineTo(782, 360);
    p.drawPath(spire);

    const QPointF windows[] = {{760, 380}, {765, 402}, {798, 410}, {732, 425},
                               {840, 440}, {854, 458}, {716, 452}};
    for (const auto& w : windows) {
        QRadialGradient glow(w, 14);
        glow.setColorAt(0.0, QColor(255, 170, 80, 120));
        glow.setColorAt(1.0, QColor(255, 170, 80, 0));
        p.setBrush(glow);
        p.drawEllipse(w, 14, 14);
        p.setBrush(QColor(255, 196, 110));
        p.drawRect(QRectF(w.x() - 1.5, w.y() - 3, 3, 5));
    }

    QLinearGradient ground(0, 530, 0, kNews.bottom());
    ground.setColorAt(0.0, QColor(12, 14, 20));
    ground.setColorAt(1.0, QColor(6, 7, 10));
    p.setBrush(ground);
    p.drawPath(Ridge(556, 16, 4.2, kNews.bottom() + 1));

    // Low mist over the moor.
    QLinearGradient lowMist(0, 540, 0, kNews.bottom());
    lowMist.setColorAt(0.0, QColor(120, 110, 120, 0));
    lowMist.setColorAt(0.6, QColor(120, 110, 124, 34));
    lowMist.setColorAt(1.0, QColor(120, 110, 124, 0));
    // The low mist covers rows 540 to 608, 69 in all, ending at kNews.bottom() without reaching
    // the panel.
    p.fillRect(QRect(0, 540, kWidth, kNews.bottom() - 540), lowMist);
}

void DrawTitle(QPainter& p, const ArtFonts& fonts) {
    const QFont title = PixelFont(fonts.display, 84, QFont::Normal, 10);
    const QRectF box(70, 190, 620, 110);
    QLinearGradient gold(0, box.top() + 20, 0, box.bottom() - 10);
    gold.setColorAt(0.0, QColor(250, 230, 180));
    gold.setColorAt(0.55, palette::kGold);
    gold.setColorAt(1.0, QColor(150, 104, 48));
    QPainterPath text;
    text.addText(box.left(), box.top() + 88, title, "BRIGHTMOOR");
    p.setPen(Qt::NoPen);
    for (int r = 6; r >= 1; --r) {  // a faint ember glow around the letters
        // Six strokes, 12 pixels wide down to 2, each at alpha 10, so the glow builds up nearest
        // the letters where all of them overlap.
        p.setPen(QPen(QColor(230, 130, 50, 10), r * 2.0, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPath(text);
    }
    p.setPen(QPen(QColor(60, 36, 16, 200), 1.2));
    p.setBrush(gold);
    p.drawPath(text);

    // The rule lies at y 302 and spans 560 pixels, with both ends fading out; the diamond marks
    // its middle at x 350.
    const qreal ruleY = box.top() + 112;
    QLinearGradient rule(box.left(), 0, box.left() + 560, 0);
    rule.setColorAt(0.0, QColor(201, 164, 92, 0));
    rule.setColorAt(0.5, QColor(201, 164, 92, 200));
    rule.setColorAt(1.0, QColor(201, 164, 92, 0));
    p.setPen(QPen(QBrush(rule), 1));
    p.drawLine(QPointF(box.left(), ruleY), QPointF(box.left() + 560, ruleY));
    p.setPen(Qt::NoPen);
    p.setBrush(palette::kGold);
    QPainterPath gem;
    const QPointF c(box.left() + 280, ruleY);
    gem.moveTo(c + QPointF(0, -5));
    gem.lineTo(c + QPointF(5, 0));
    gem.lineTo(c + QPointF(0, 5));
    gem.lineTo(c + QPointF(-5, 0));
    gem.closeSubpath();
    p.drawPath(gem);

    p.setFont(PixelFont(fonts.latin, 15, QFont::Medium, 7));
    p.setPen(QColor(214, 200, 170, 220));
    p.drawText(QRectF(box.left(), ruleY + 12, 560, 24), Qt::AlignHCenter | Qt::AlignTop,
               "WHERE THE EMBERS NEVER FADE");
}

void DrawTitleStrip(QPainter& p, const ArtFonts& fonts) {
    // Vertical gradient only: the close and minimise buttons repeat it, so they sit seamlessly on it.
    QLinearGradient strip(0, 0, 0, 30);
    strip.setColorAt(0.0, palette::kTitleTop);
    strip.setColorAt(1.0, palette::kTitleBottom);
    p.fillRect(QRect(0, 0, 1170, 30), strip);
    p.setPen(QColor(201, 164, 92, 90));
    // At y 29.5 a one-pixel pen fills row 29 exactly, the strip's last row; DrawWindowButton draws
    // the same line.
    p.drawLine(QPointF(0, 29.5), QPointF(1170, 29.5));

    p.setPen(Qt::NoPen);
    p.setBrush(palette::kGold);
    QPainterPath gem;
    const QPointF c(18, 15);
    gem.moveTo(c + QPointF(0, -6));
    gem.lineTo(c + QPointF(4.5, 0));
    gem.lineTo(c + QPointF(0, 6));
    gem.lineTo(c + QPointF(-4.5, 0));
    gem.closeSubpath();
    p.drawPath(gem);
    p.setFont(PixelFont(fonts.latin, 11, QFont::Medium, 3));
    p.setPen(palette::kGold);
    p.drawText(QRectF(32, 0, 300, 30), Qt::AlignVCenter | Qt::AlignLeft, "BRIGHTMOOR");
}

void DrawPanel(QPainter& p) {
    QLinearGradient panel(0, kPanel.top(), 0, kPanel.bottom());
    panel.setColorAt(0.0, palette::kPanelTop);
    panel.setColorAt(1.0, palette::kPanelBottom);
    p.fillRect(kPanel, panel);
    // A dark line on row 610 and a gold one on row 611, strongest at the centre, divide the news
    // area from the panel.
    p.setPen(QColor(0, 0, 0, 160));
    p.drawLine(QPointF(0, 610.5), QPointF(1170, 610.5));
    QLinearGradient line(0, 0, 1170, 0);
    line.setColorAt(0.0, QColor(201, 164, 92, 40));
    line.setColorAt(0.5, QColor(201, 164, 92, 210));
    line.setColorAt(1.0, QColor(201, 164, 92, 40));
    p.setPen(QPen(QBrush(line), 1));
    p.drawLine(QPointF(0, 611.5), QPointF(1170, 611.5));

    // Recesses under the two big buttons frame them against the panel.
    p.setPen(QPen(QColor(201, 164, 92, 70), 1));
    p.setBrush(QColor(6, 8, 12, 170));
    // The recesses run from x 34.5 to 229.5 and from 941.5 to 1136.5, with the plaque between them
    // from 250.5 to 920.5.
    p.drawRoundedRect(QRectF(34.5, 623.5, 195, 63), 9, 9);
    p.drawRoundedRect(QRectF(941.5, 623.5, 195, 63), 9, 9);

    // The status plaque: the labels and the total bar sit on it.
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 120));
    p.drawRoundedRect(kPlaque.adjusted(-3, -2, 3, 4), 8, 8);
    p.setPen(QPen(palette::kBronze, 1.5));
    QLinearGradient plaque(0, kPlaque.top(), 0, kPlaque.bottom());
    plaque.setColorAt(0.0, palette::kPlaque.lighter(103));
    plaque.setColorAt(1.0, palette::kPlaque.darker(104));
    p.setBrush(plaque);
    p.drawRoundedRect(kPlaque, 6, 6);
    p.setPen(QPen(QColor(255, 250, 236, 140), 1));
    p.drawLine(QPointF(kPlaque.left() + 6, kPlaque.top() + 1.5),
               QPointF(kPlaque.right() - 6, kPlaque.top() + 1.5));
    // Under the labels the plaque is flat, since the labels paint their own opaque background.
    p.fillRect(QRect(262, 628, 646, 54), palette::kPlaque);
}

}  // namespace

QImage DrawBackground(const ArtFonts& fonts) {
    QImage image = TransparentImage(kWidth, kHeight);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    DrawShadow(p);

    QPainterPath body;
    body.addRoundedRect(kBody, kBodyRadius, kBodyRadius);
    // The shadow was drawn before this clip, so only it reaches beyond the body.
    p.setClipPath(body);
    p.fillRect(kBody, palette::kNight);
    DrawSky(p);
    DrawLand(p);
    DrawTitle(p, fonts);
    // Darken the scene's edges so the controls stand out.
    QRadialGradient vignette(QPointF(585, 320), 760);
    vignette.setColorAt(0.55, QColor(0, 0, 0, 0));
    vignette.setColorAt(1.0, QColor(0, 0, 0, 150));
    p.fillRect(kNews, vignette);
    DrawTitleStrip(p, fonts);
    DrawPanel(p);
    p.setClipping(false);
    p.setPen(QPen(QColor(201, 164, 92, 60), 1));
    p.setBrush(Qt::NoBrush);
    // Inset by half a pixel, so the one-pixel pen covers the body's outermost rows and columns.
    p.drawRoundedRect(kBody.adjusted(0.5, 0.5, -0.5, -0.5), kBodyRadius, kBodyRadius);
    p.end();
    // The painter works on a premultiplied image; it is handed back in straight-alpha ARGB32.
    return image.convertToFormat(QImage::Format_ARGB32);
}

}  // namespace brightmoor::skinart
