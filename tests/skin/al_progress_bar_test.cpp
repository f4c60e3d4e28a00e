// The image progress bar's composed pixels, checked one by one against the geometry it must follow.

#include "skin/al_progress_bar.h"

#include <gtest/gtest.h>

#include <limits>

namespace brightmoor::skin {
namespace {

constexpr QRgb kBackground = 0xFF203040;
constexpr QRgb kBar = 0xFFE0A020;
constexpr QRgb kPeak = 0xFF40F080;
constexpr std::int64_t kMin64 = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kMax64 = std::numeric_limits<std::int64_t>::max();
constexpr int kMin32 = std::numeric_limits<int>::min();
constexpr int kMax32 = std::numeric_limits<int>::max();

QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Blending rounds differently across Qt's paint paths; one step either way is the same colour.
bool Near(QRgb got, QRgb expected) {
    const bool near = std::abs(qRed(got) - qRed(expected)) <= 2 &&
                      std::abs(qGreen(got) - qGreen(expected)) <= 2 &&
                      std::abs(qBlue(got) - qBlue(expected)) <= 2;
    if (!near)
        ADD_FAILURE() << std::hex << got << " is not near " << expected;
    return near;
}

struct BarCase {
    const char* name;
    QSize size;
    TProgressDirection direction;
    std::int64_t min, max, position;
    QSize peak;  // empty: no peak
    QPoint peakOffset;
    QRect fill;        // expected bar pixels (empty: none)
    QRect peakPixels;  // expected peak pixels, already clipped to the control
};

void PrintTo(const BarCase& c, std::ostream* os) {
    *os << c.name;
}

class BarPixels : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarPixels, FollowTheGeometry) {
    const auto& c = GetParam();
    TALProgressBar bar;
    bar.SetBackground(Solid(c.size.width(), c.size.height(), kBackground));
    bar.SetBar(Solid(c.size.width(), c.size.height(), kBar));
    if (!c.peak.isEmpty())
        bar.SetPeak(Solid(c.peak.width(), c.peak.height(), kPeak));
    bar.SetPeakX(c.peakOffset.x());
    bar.SetPeakY(c.peakOffset.y());
    bar.SetProgressDirection(c.direction);
    bar.SetMin(c.min);
    bar.SetMax(c.max);
    bar.SetPosition(c.position);

    const QImage& buffer = bar.Buffer();
    ASSERT_EQ(buffer.size(), c.size);
    int mismatches = 0;
    for (int y = 0; y < c.size.height(); ++y) {
        for (int x = 0; x < c.size.width(); ++x) {
            const QRgb expected = c.peakPixels.contains(x, y) ? kPeak
                                  : c.fill.contains(x, y)     ? kBar
                                                              : kBackground;
            if (buffer.pixel(x, y) != expected && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << buffer.pixel(x, y)
                              << ", expected " << expected;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

const auto kLtr = TProgressDirection::pdLeftToRight;
const auto kRtl = TProgressDirection::pdRightToLeft;
const auto kTtb = TProgressDirection::pdTopToBottom;
const auto kBtt = TProgressDirection::pdBottomToTop;

INSTANTIATE_TEST_SUITE_P(
    Cases, BarPixels,
    ::testing::Values(
        // The launcher's file bar: F = 330 covers x 0..329; the 15-wide peak, offset -1, is drawn into
        // (322, 0)-(336, 18), 14 wide.
        BarCase{"FileBarHalfway",
                {661, 18},
                kLtr,
                0,
                100,
                50,
                {15, 18},
                {-1, 0},
                {0, 0, 330, 18},
                {322, 0, 14, 18}},
        BarCase{"AtMinShowsBackgroundOnly", {661, 18}, kLtr, 0, 100, 0, {15, 18}, {-1, 0}, {}, {}},
        BarCase{"BelowMin", {661, 18}, kLtr, 10, 100, -5, {15, 18}, {}, {}, {}},
        BarCase{"MaxEqualsMin", {661, 18}, kLtr, 10, 10, 50, {15, 18}, {}, {}, {}},
        BarCase{"MaxBelowMin", {661, 18}, kLtr, 20, 10, 50, {15, 18}, {}, {}, {}},
        BarCase{"AtMaxWholeBarNoPeak", {661, 18}, kLtr, 0, 100, 100, {15, 18}, {-1, 0}, {0, 0, 661, 18}, {}},
        BarCase{"BeyondMaxWholeBarNoPeak", {661, 18}, kLtr, 0, 100, 1000, {15, 18}, {}, {0, 0, 661, 18}, {}},
        // 1 * 661 / 1000 = 0: no bar pixels, but the peak is centred on the start edge (-8..6).
        BarCase{"ZeroFillStillShowsPeak", {661, 18}, kLtr, 0, 1000, 1, {15, 18}, {-1, 0}, {}, {0, 0, 6, 18}},
        // The total bar: 4 high, a 7-high peak from row -1 to row 5 (6 rows), clipped to the 4 rows.
        BarCase{
            "ThinBarTallPeak", {642, 4}, kLtr, 0, 100, 50, {5, 7}, {0, 0}, {0, 0, 321, 4}, {319, 0, 4, 4}},
        BarCase{"PeakOffsetY", {100, 10}, kLtr, 0, 100, 50, {4, 4}, {0, 2}, {0, 0, 50, 10}, {48, 5, 4, 4}},
        BarCase{"RightToLeftFull", {661, 18}, kRtl, 0, 100, 100, {15, 18}, {}, {0, 0, 661, 18}, {}},
        // W - F = 331: the bar covers 331..660, the peak 331-7-1 = 323 up to 337.
        BarCase{"RightToLeftHalfway",
                {661, 18},
                kRtl,
                0,
                100,
                50,
                {15, 18},
                {-1, 0},
                {331, 0, 330, 18},
                {323, 0, 14, 18}},
        BarCase{"TopToBottom", {10, 40}, kTtb, 0, 100, 25, {10, 5}, {}, {0, 0, 10, 10}, {0, 8, 10, 4}},
        BarCase{"BottomToTop", {10, 40}, kBtt, 0, 100, 25, {6, 5}, {1, 0}, {0, 30, 10, 10}, {3, 28, 6, 4}},
        BarCase{"NegativeRange", {100, 4}, kLtr, -200, -100, -150, {}, {}, {0, 0, 50, 4}, {}},
        // Position - Min overflows 64 bits here; the fill is still the exact quotient, 330.
        BarCase{"WholeSixtyFourBitRange", {661, 18}, kLtr, kMin64, kMax64, 0, {}, {}, {0, 0, 330, 18}, {}},
        BarCase{"HugePositionClampsToFull", {661, 18}, kLtr, kMin64, 0, kMax64, {}, {}, {0, 0, 661, 18}, {}},
        // Offsets at the ends of their 32-bit range put the peak far off the control; adding them to the
        // edge once overflowed an int (the sanitizer build stops on that).
        BarCase{
            "PeakOffsetAtIntMax", {661, 18}, kLtr, 0, 100, 50, {15, 18}, {kMax32, 0}, {0, 0, 330, 18}, {}},
        BarCase{"PeakOffsetAtIntMin",
                {661, 18},
                kRtl,
                0,
                100,
                50,
                {15, 18},
                {kMin32, kMin32},
                {331, 0, 330, 18},
                {}},
        BarCase{"PeakOffsetYAtIntMax", {10, 40}, kBtt, 0, 100, 25, {6, 5}, {0, kMax32}, {0, 30, 10, 10}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TALProgressBar, BackgroundGivesTheSizeAndTransparencyIsDropped) {
    TALProgressBar bar;
    EXPECT_EQ(bar.size(), QSize(200, 20));
    QImage background = Solid(100, 10, qRgba(10, 20, 30, 0));  // fully transparent, colour kept
    bar.SetBackground(background);
    EXPECT_EQ(bar.size(), QSize(100, 10));
    EXPECT_EQ(bar.Buffer().size(), QSize(100, 10));
    EXPECT_EQ(bar.Buffer().pixel(50, 5), qRgb(10, 20, 30));

    bar.SetBar(Solid(100, 10, qRgba(200, 100, 50, 0)));
    bar.SetPosition(100);
    EXPECT_EQ(bar.Buffer().pixel(99, 9), qRgb(200, 100, 50));
}

TEST(TALProgressBar, PeakAndDecorationAreBlendedDecorationWhateverThePosition) {
    TALProgressBar bar;
    bar.SetBackground(Solid(40, 10, qRgb(0, 0, 0)));
    bar.SetBar(Solid(40, 10, qRgb(200, 200, 200)));
    QImage decoration = Solid(3, 2, qRgba(255, 0, 0, 255));
    decoration.setPixel(0, 0, qRgba(0, 0, 0, 0));
    bar.SetDecoration(decoration);
    bar.SetDecorX(30);
    bar.SetDecorY(5);
    EXPECT_EQ(bar.Buffer().pixel(30, 5), qRgb(0, 0, 0));  // transparent decoration pixel
    EXPECT_EQ(bar.Buffer().pixel(31, 5), qRgb(255, 0, 0));
    EXPECT_EQ(bar.Buffer().pixel(32, 6), qRgb(255, 0, 0));
    EXPECT_EQ(bar.Buffer().pixel(33, 6), qRgb(0, 0, 0));

    bar.SetPeak(Solid(2, 10, qRgba(0, 0, 255, 128)));  // half-transparent, across the bar's edge at 20
    bar.SetPosition(50);
    EXPECT_TRUE(Near(bar.Buffer().pixel(19, 0), qRgb(100, 100, 228)));  // over the bar
    EXPECT_TRUE(Near(bar.Buffer().pixel(20, 0), qRgb(0, 0, 128)));      // over the background

    bar.SetPosition(100);
    EXPECT_EQ(bar.Buffer().pixel(30, 5), qRgb(200, 200, 200));
    EXPECT_EQ(bar.Buffer().pixel(31, 5), qRgb(255, 0, 0));  // the decoration lies over the bar
}

TEST(TALProgressBar, DecorationFarOffTheControlDrawsNothing) {
    TALProgressBar bar;
    bar.SetBackground(Solid(40, 10, kBackground));
    bar.SetDecoration(Solid(3, 2, kPeak));
    for (const QPoint offset :
         {QPoint(kMax32, 0), QPoint(kMin32, kMin32), QPoint(0, kMax32), QPoint(-3, 0)}) {
        bar.SetDecorX(offset.x());
        bar.SetDecorY(offset.y());
        EXPECT_EQ(bar.Buffer().pixel(0, 0), kBackground) << offset.x() << ", " << offset.y();
        EXPECT_EQ(bar.Buffer().pixel(39, 9), kBackground);
    }
    bar.SetDecorX(-2);  // one column still on the control
    EXPECT_EQ(bar.Buffer().pixel(0, 0), kPeak);
}

TEST(TALProgressBar, ScreenShowsTheComposedBuffer) {
    QWidget window;
    window.resize(300, 40);
    auto* bar = new TALProgressBar(&window);
    bar->SetBackground(Solid(200, 18, kBackground));
    bar->SetBar(Solid(200, 18, kBar));
    window.show();
    bar->SetPosition(37);
    EXPECT_EQ(bar->grab().toImage().convertToFormat(QImage::Format_RGB32), bar->Buffer());
}

}  // namespace
}  // namespace brightmoor::skin
