/*
 * Draws the launcher's control art. The two big buttons take their colours per button and state
 * from ColoursFor, then get a bevelled face with a centred caption. The close and minimise buttons
 * repeat the title strip and the body's corner so they blend into the background. The file bar's
 * background and fill share DrawFileTrack, and a small spark image goes with them. The total bar
 * and its groove are written pixel by pixel without AvoidColourKey, which every painted image here
 * ends with.
 */
#include "control_art.h"

#include <QLinearGradient>
#include <QPainterPath>
#include <QRadialGradient>

namespace brightmoor::skinart {
namespace {

struct FaceColours {
    QColor top, bottom, border, text, shadow;
    int glow;  // alpha of the inner glow along the top edge
};

// Start has its own table; every other BigButton value falls through to the second switch. The
// final return is reached only for a state outside the three listed.
FaceColours ColoursFor(BigButton button, FaceState state) {
    if (button == BigButton::Start) {
        switch (state) {
            case FaceState::Disabled:
                return {{78, 72, 66}, {48, 45, 42}, {110, 100, 86}, {150, 142, 130}, {20, 18, 16, 160}, 0};
            case FaceState::Up:
                return {{232, 150, 62},  {160, 72, 22},    {255, 208, 130},
                        {255, 246, 228}, {90, 34, 6, 200}, 70};
            case FaceState::Over:
                return {{250, 180, 86},  {196, 96, 32},     {255, 228, 160},
                        {255, 250, 238}, {100, 40, 8, 210}, 120};
        }
    }
    switch (state) {
        case FaceState::Disabled:
            return {{50, 52, 58}, {34, 35, 40}, {84, 82, 80}, {118, 116, 112}, {0, 0, 0, 140}, 0};
        case FaceState::Up:
            return {{54, 62, 80}, {28, 33, 44}, {201, 164, 92}, {232, 204, 140}, {0, 0, 0, 180}, 30};
        case FaceState::Over:
            return {{72, 82, 104}, {38, 45, 60}, {236, 204, 132}, {250, 228, 170}, {0, 0, 0, 180}, 60};
    }
    return {};
}

}  // namespace

QImage DrawBigButtonFace(BigButton button, FaceState state, const QString& caption, const QFont& font) {
    const FaceColours c = ColoursFor(button, state);
    QImage image = TransparentImage(186, 54);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // The face is inset by one pixel so its 1.2-pixel border stays inside the 186 x 54 image.
    const QRectF face(1, 1, 184, 52);

    QLinearGradient fill(0, face.top(), 0, face.bottom());
    fill.setColorAt(0.0, c.top);
    fill.setColorAt(1.0, c.bottom);
    p.setPen(QPen(c.border, 1.2));
    p.setBrush(fill);
    p.drawRoundedRect(face, 7, 7);

    if (c.glow > 0) {
        QPainterPath inside;
        inside.addRoundedRect(face.adjusted(1, 1, -1, -1), 6, 6);
        // Clipping to a rect one pixel inside the face keeps the glow off the border; its centre
        // (93, 0) is the middle of the top edge.
        p.setClipPath(inside);
        QRadialGradient glow(QPointF(93, 0), 110);
        glow.setColorAt(0.0, QColor(255, 240, 200, c.glow));
        glow.setColorAt(1.0, QColor(255, 240, 200, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawRect(face);
        p.setClipping(false);
    }
    // A thin bevel: light along the top, dark along the bottom.
    p.setPen(QPen(QColor(255, 255, 240, state == FaceState::Disabled ? 30 : 90), 1));
    // The bevel lines run from x 8 to 178 to stay clear of the 7-pixel corners.
    p.drawLine(QPointF(8, 2.5), QPointF(178, 2.5));
    p.setPen(QPen(QColor(0, 0, 0, 90), 1));
    p.drawLine(QPointF(8, 51.5), QPointF(178, 51.5));

    // Small diamonds either side of the caption.
    const QColor ornament = state == FaceState::Disabled ? c.border : c.border.lighter(105);
    p.setPen(Qt::NoPen);
    p.setBrush(ornament);
    // The diamonds are 8 wide and 10 tall, centred at y 27, the face's vertical middle.
    for (const qreal x : {13.0, 173.0}) {
        QPainterPath gem;
        gem.moveTo(x, 22);
        gem.lineTo(x + 4, 27);
        gem.lineTo(x, 32);
        gem.lineTo(x - 4, 27);
        gem.closeSubpath();
        p.drawPath(gem);
    }

    p.setFont(font);
    const QRectF textBox = face.adjusted(0, 0, 0, -1);
    p.setPen(c.shadow);
    // The caption is drawn twice, first in the shadow colour 1.5 pixels lower, so the text sits on
    // its shadow.
    p.drawText(textBox.translated(0, 1.5), Qt::AlignCenter, caption);
    p.setPen(c.text);
    p.drawText(textBox, Qt::AlignCenter, caption);
    p.end();
    AvoidColourKey(image);
    return image;
}

QImage DrawWindowButton(WindowButton button, WindowButtonState state) {
    QImage image = TransparentImage(30, 30);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    // The buttons sit in the window's top-right corner (close at x 1140, minimise at 1110), so they carry
    // the body's rounded corner and its outline; outside the corner they are transparent, which also
    // keeps those pixels out of the window's region.
    const qreal left = button == WindowButton::Close ? 1140 : 1110;
    // The body rectangle is shifted by -left so the button's pixels line up with the window's. For
    // close, local x 0 to 30 is window x 1140 to 1170, so the body's right edge and rounded corner
    // fall inside the image. For minimise that edge lies at local 60, outside, and the whole
    // square is filled.
    const QRectF body(-left, 0, 1170, 700);
    QPainterPath inside;
    inside.addRoundedRect(body, 10, 10);
    p.setClipPath(inside);
    // Otherwise opaque, repeating the title strip's gradient, so the whole square takes clicks and sits
    // seamlessly on the strip.
    QLinearGradient strip(0, 0, 0, 30);
    strip.setColorAt(0.0, palette::kTitleTop);
    strip.setColorAt(1.0, palette::kTitleBottom);
    p.fillRect(image.rect(), strip);
    p.setPen(QColor(201, 164, 92, 90));
    p.drawLine(QPointF(0, 29.5), QPointF(30, 29.5));

    QColor glyph = palette::kGold;
    if (state != WindowButtonState::Up) {
        const bool close = button == WindowButton::Close;
        const QColor hover = close ? QColor(158, 44, 36) : QColor(44, 52, 68);
        const QColor pressed = close ? QColor(112, 28, 24) : QColor(30, 36, 48);
        // The hover or pressed fill stops at row 28, leaving row 29's gold line visible.
        p.fillRect(QRect(0, 0, 30, 29), state == WindowButtonState::Over ? hover : pressed);
        glyph = close ? QColor(252, 238, 222) : palette::kPaleGold;
    }
    // Pressing moves the glyph one pixel right and down.
    const qreal shift = state == WindowButtonState::Down ? 1 : 0;
    p.setClipping(false);
    p.setPen(QPen(QColor(201, 164, 92, 60), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(body.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
    p.setPen(QPen(glyph, 1.6, Qt::SolidLine, Qt::RoundCap));
    if (button == WindowButton::Close) {
        p.drawLine(QPointF(10.5 + shift, 10.5 + shift), QPointF(19.5 + shift, 19.5 + shift));
        p.drawLine(QPointF(19.5 + shift, 10.5 + shift), QPointF(10.5 + shift, 19.5 + shift));
    } else {
        p.drawLine(QPointF(10 + shift, 19.5 + shift), QPointF(20 + shift, 19.5 + shift));
    }
    p.end();
    AvoidColourKey(image);
    return image;
}

namespace {

// The file bar's track: both its background and its bar are drawn on it, since the bar's pixels replace
// the background's one to one where the bar is filled.
void DrawFileTrack(QPainter& p) {
    p.setRenderHint(QPainter::Antialiasing);
    // A QImage made with its plain constructor, as in the bar functions below, starts
    // uninitialised, so this opaque fill sets every pixel. The corners outside the rounded well
    // show the panel colour.
    p.fillRect(QRect(0, 0, 661, 18), palette::kPanelTop);
    p.setPen(QPen(QColor(201, 164, 92, 110), 1));
    QLinearGradient well(0, 0, 0, 18);
    well.setColorAt(0.0, QColor(6, 8, 11));
    well.setColorAt(1.0, QColor(20, 24, 31));
    p.setBrush(well);
    p.drawRoundedRect(QRectF(0.5, 0.5, 660, 17), 8.5, 8.5);
}

}  // namespace

QImage DrawFileBarBackground() {
    QImage image(661, 18, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    DrawFileTrack(p);
    p.end();
    AvoidColourKey(image);
    return image;
}

QImage DrawFileBar() {
    QImage image(661, 18, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    DrawFileTrack(p);
    QPainterPath inside;
    // The fill is clipped two pixels inside the track with radius 7, so the well's rim stays
    // visible around it.
    inside.addRoundedRect(QRectF(2, 2, 657, 14), 7, 7);
    p.setClipPath(inside);
    QLinearGradient along(0, 0, 661, 0);
    along.setColorAt(0.0, QColor(150, 56, 18));
    along.setColorAt(0.6, palette::kEmber);
    along.setColorAt(1.0, QColor(246, 190, 96));
    p.fillRect(QRect(0, 0, 661, 18), along);
    // Light at the top that fades out by mid-height, then a dark band toward the bottom, gives the
    // bar a rounded look.
    QLinearGradient shine(0, 2, 0, 16);
    shine.setColorAt(0.0, QColor(255, 240, 200, 150));
    shine.setColorAt(0.4, QColor(255, 240, 200, 20));
    shine.setColorAt(0.6, QColor(0, 0, 0, 0));
    shine.setColorAt(1.0, QColor(60, 20, 0, 90));
    p.fillRect(QRect(0, 0, 661, 18), shine);
    p.end();
    AvoidColourKey(image);
    return image;
}

QImage DrawFilePeak() {
    QImage image = TransparentImage(15, 18);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient spark(QPointF(7.5, 9), 8);
    spark.setColorAt(0.0, QColor(255, 250, 226, 255));
    spark.setColorAt(0.35, QColor(255, 214, 140, 200));
    spark.setColorAt(1.0, QColor(240, 140, 50, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(spark);
    // The glow ellipse's radii of 7.5 and 9 fill the whole 15 x 18 image; a narrow bright core is
    // drawn over its centre.
    p.drawEllipse(QPointF(7.5, 9), 7.5, 9);
    p.setBrush(QColor(255, 250, 230, 230));
    p.drawRoundedRect(QRectF(6.5, 3, 2, 12), 1, 1);
    p.end();
    AvoidColourKey(image);
    return image;
}

QImage DrawTotalBarBackground() {
    // An engraved groove in the light status plaque: dark top, light lip below.
    QImage image(642, 4, QImage::Format_ARGB32);
    // Four opaque rows, darkest on top and the light lip last, make the groove; no painter is
    // used.
    const QRgb rows[4] = {qRgb(96, 84, 66), qRgb(122, 110, 92), qRgb(150, 140, 122), qRgb(246, 242, 232)};
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 642; ++x)
            image.setPixel(x, y, rows[y]);
    return image;
}

QImage DrawTotalBar() {
    QImage image(642, 4, QImage::Format_ARGB32);
    for (int x = 0; x < 642; ++x) {
        // t runs from 0 at x 0 to 1 at x 641, taking the base colour from about (158, 66, 20) to
        // (245, 184, 87).
        const qreal t = x / 641.0;
        const QColor base = QColor::fromRgbF(0.62 + 0.34 * t, 0.26 + 0.46 * t, 0.08 + 0.26 * t);
        image.setPixel(x, 0, base.lighter(125).rgb());
        image.setPixel(x, 1, base.rgb());
        image.setPixel(x, 2, base.darker(115).rgb());
        // Row 3 matches the groove's lip, so the lip stays unbroken where the bar is filled.
        image.setPixel(x, 3, qRgb(246, 242, 232));
    }
    return image;
}

}  // namespace brightmoor::skinart
