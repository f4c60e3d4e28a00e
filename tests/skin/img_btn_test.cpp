// The image button: its face table, the frame strips and the size-mismatch box.

#include "skin/img_btn.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QTest>

#include "platform/message_box.h"
#include "support/message_capture.h"

namespace brightmoor::skin {
namespace {

// Each face gets its own opaque colour, so the pixel at (0, 0) of the picture on show tells which
// face the button displays, without reading its frames.
constexpr QRgb kUp = 0xFF102030;
constexpr QRgb kOver = 0xFF405060;
constexpr QRgb kDown = 0xFF708090;
constexpr QRgb kDisabled = 0xFFA0B0C0;

// Fills a new ARGB32 image with one colour; the tests use it both as a single picture the size of
// the button and as a strip whose height is a multiple of the button's height.
QImage Solid(int w, int h, QRgb colour) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Each value names one thing that can happen to a button; a case lists them in the order Send
// replays them.
enum class Input { Enable, Disable, LeftDown, LeftUp, LeftUpOutside, RightDown, RightUp, Enter, Leave, Tick };

// Mouse, enter and leave events go through QApplication::sendEvent, so they take Qt's own dispatch
// path, including its filtering for disabled widgets; Tick calls OnTimer at once instead of
// waiting for the timer.
void Send(TImgBtn& button, Input input) {
    // (2, 1) lies on the 4 x 2 button; (50, 50) is well off it and is used only for the release
    // after dragging out.
    const QPointF inside(2, 1);
    const QPointF outside(50, 50);
    auto mouse = [&](QEvent::Type type, Qt::MouseButton which, QPointF at, Qt::MouseButtons held) {
        QMouseEvent event(type, at, button.mapToGlobal(at), which, held, Qt::NoModifier);
        QApplication::sendEvent(&button, &event);
    };
    switch (input) {
        case Input::Enable:
            return button.SetEnabled(true);
        case Input::Disable:
            return button.SetEnabled(false);
        case Input::LeftDown:
            return mouse(QEvent::MouseButtonPress, Qt::LeftButton, inside, Qt::LeftButton);
        case Input::LeftUp:
            return mouse(QEvent::MouseButtonRelease, Qt::LeftButton, inside, Qt::NoButton);
        case Input::LeftUpOutside:
            return mouse(QEvent::MouseButtonRelease, Qt::LeftButton, outside, Qt::NoButton);
        case Input::RightDown:
            // The held-buttons mask still reports the left button, so the right press and release
            // model a right click made while the left button is down.
            return mouse(QEvent::MouseButtonPress, Qt::RightButton, inside, Qt::RightButton | Qt::LeftButton);
        case Input::RightUp:
            return mouse(QEvent::MouseButtonRelease, Qt::RightButton, inside, Qt::LeftButton);
        case Input::Enter: {
            // Enter carries local, window and global positions; Leave needs none and is a plain
            // QEvent.
            QEnterEvent event(inside, inside, button.mapToGlobal(inside));
            QApplication::sendEvent(&button, &event);
            return;
        }
        case Input::Leave: {
            QEvent event(QEvent::Leave);
            QApplication::sendEvent(&button, &event);
            return;
        }
        case Input::Tick:
            return button.OnTimer();
    }
}

// A 4 x 2 button whose four faces are single pictures of distinct colours, enabled and showing its up face.
class FacedButton {
  public:
    // The size matches the 4 x 2 faces, so no size-mismatch box is raised. The button is enabled
    // only after every face is set, so it starts on the up face.
    FacedButton() {
        button.resize(4, 2);
        button.SetUpPict(Solid(4, 2, kUp));
        button.SetOverPict(Solid(4, 2, kOver));
        button.SetDownPict(Solid(4, 2, kDown));
        button.SetDisPict(Solid(4, 2, kDisabled));
        button.SetEnabled(true);
        // The button is the connection's context, so the connection ends with the button, a member
        // that never outlives the FacedButton whose clicks the lambda counts.
        QObject::connect(&button, &TImgBtn::clicked, &button, [this] { ++clicks; });
    }
    TImgBtn button;
    int clicks = 0;
};

// Inputs are replayed in order; the rest is the state expected afterwards: face, colour shown at
// (0, 0), Pressed(), and how often clicked was emitted.
struct StateCase {
    const char* name;
    std::vector<Input> inputs;
    TImgBtnFace face;
    QRgb shown;
    bool pressed;
    int clicks;
};

void PrintTo(const StateCase& c, std::ostream* os) {
    *os << c.name;
}

class ButtonStates : public ::testing::TestWithParam<StateCase> {};

TEST_P(ButtonStates, FollowTheFaceTable) {
    const auto& c = GetParam();
    FacedButton faced;
    for (const auto input : c.inputs)
        Send(faced.button, input);
    EXPECT_EQ(faced.button.Face(), c.face);
    EXPECT_EQ(faced.button.Picture().pixel(0, 0), c.shown);
    EXPECT_EQ(faced.button.Pressed(), c.pressed);
    EXPECT_EQ(faced.clicks, c.clicks);
}

using enum Input;
// Short aliases keep each case on one line of the table below.
const auto kIfUp = TImgBtnFace::ifUp;
const auto kIfOver = TImgBtnFace::ifOver;
const auto kIfDown = TImgBtnFace::ifDown;
const auto kIfDisabled = TImgBtnFace::ifDisabled;

// RightReleaseClearsPressed: the right release clears Pressed() but leaves the down face;
// HoverAgainAfterRightRelease shows that a later Leave and Enter bring back the over face.
INSTANTIATE_TEST_SUITE_P(
    Cases, ButtonStates,
    ::testing::Values(
        StateCase{"Hover", {Enter}, kIfOver, kOver, false, 0},
        StateCase{"HoverAndLeave", {Enter, Leave}, kIfUp, kUp, false, 0},
        StateCase{"Press", {Enter, LeftDown}, kIfDown, kDown, true, 0},
        // After a click the up face shows although the mouse is still over the button.
        StateCase{"Click", {Enter, LeftDown, LeftUp}, kIfUp, kUp, false, 1},
        StateCase{"ClickThenTick", {Enter, LeftDown, LeftUp, Tick}, kIfUp, kUp, false, 1},
        StateCase{"DragOutAndBackWhilePressed", {Enter, LeftDown, Leave, Enter}, kIfDown, kDown, true, 0},
        StateCase{"ReleaseOutside", {Enter, LeftDown, Leave, LeftUpOutside}, kIfUp, kUp, false, 0},
        StateCase{"RightReleaseClearsPressed", {Enter, LeftDown, RightUp}, kIfDown, kDown, false, 0},
        StateCase{"HoverAgainAfterRightRelease", {LeftDown, RightUp, Leave, Enter}, kIfOver, kOver, false, 0},
        StateCase{"RightPressDoesNothing", {Enter, RightDown}, kIfOver, kOver, false, 0},
        StateCase{"DisabledIgnoresEverything",
                  {Disable, Enter, LeftDown, LeftUp, Leave, Tick},
                  kIfDisabled,
                  kDisabled,
                  false,
                  0},
        StateCase{"DisableWhileHovered", {Enter, Disable}, kIfDisabled, kDisabled, false, 0},
        StateCase{"EnableShowsUp", {Disable, Enter, Enable}, kIfUp, kUp, false, 0},
        StateCase{"TickKeepsTheFace", {Enter, Tick, Tick}, kIfOver, kOver, false, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Qt itself holds mouse presses and releases back from a disabled widget, so sending events cannot show
// that the button ignores them on its own, as its face table demands. This calls the handlers directly,
// as a platform that delivered the events would.
class DirectlyHandledButton : public TImgBtn {
  public:
    using TImgBtn::mousePressEvent;
    using TImgBtn::mouseReleaseEvent;
};

// This button gets a down picture but no over picture.
TEST(TImgBtn, DisabledButtonIgnoresPressAndReleaseHandedToItDirectly) {
    DirectlyHandledButton button;
    button.resize(4, 2);
    button.SetUpPict(Solid(4, 2, kUp));
    button.SetDownPict(Solid(4, 2, kDown));
    button.SetDisPict(Solid(4, 2, kDisabled));
    button.SetEnabled(false);
    const QPointF inside(2, 1);
    QMouseEvent press(QEvent::MouseButtonPress, inside, button.mapToGlobal(inside), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    // Called directly, so Qt's filtering for disabled widgets is bypassed and only the button's
    // own handling is tested.
    button.mousePressEvent(&press);
    EXPECT_EQ(button.Face(), TImgBtnFace::ifDisabled);
    EXPECT_FALSE(button.Pressed());
    EXPECT_EQ(button.Picture().pixel(0, 0), kDisabled);
    QMouseEvent release(QEvent::MouseButtonRelease, inside, button.mapToGlobal(inside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    button.mouseReleaseEvent(&release);
    EXPECT_EQ(button.Face(), TImgBtnFace::ifDisabled);
    EXPECT_EQ(button.Picture().pixel(0, 0), kDisabled);
}

// With AutoSize, as the window's buttons have it, the button takes the size of whatever face it shows.
TEST(TImgBtn, AutoSizeTakesTheSizeOfTheFaceShown) {
    TImgBtn button;
    button.resize(10, 10);
    // Assigned through the returned reference rather than the setter; the sizes still reach
    // AutoSize below.
    button.UpPict() = Solid(186, 54, kUp);
    button.DisPict() = Solid(20, 30, kDisabled);
    button.SetEnabled(true);
    EXPECT_EQ(button.size(), QSize(10, 10));  // AutoSize is off by default
    button.SetAutoSize(true);
    // Enabled, the button shows its up face, so AutoSize takes the up picture's 186 x 54.
    EXPECT_EQ(button.size(), QSize(186, 54));
    button.SetEnabled(false);
    EXPECT_EQ(button.size(), QSize(20, 30));
    button.SetAutoSize(false);
    button.SetEnabled(true);
    // Turning AutoSize off keeps the last size; enabling again does not shrink back to 186 x 54.
    EXPECT_EQ(button.size(), QSize(20, 30));
}

// A 0 ms timer fires whenever the event loop is idle and keeps a core busy.
TEST(TImgBtn, IntervalZeroMeansNoAnimation) {
    TImgBtn button;
    // A fresh button's timer already runs, at 1000 ms.
    EXPECT_TRUE(button.Timer().isActive());
    EXPECT_EQ(button.Timer().interval(), 1000);
    button.SetInterval(0);
    EXPECT_EQ(button.Interval(), 0u);
    // Zero stops the timer rather than running it at 0 ms; a later non-zero interval starts it
    // again.
    EXPECT_FALSE(button.Timer().isActive());
    button.SetInterval(30);
    EXPECT_TRUE(button.Timer().isActive());
    EXPECT_EQ(button.Timer().interval(), 30);
}

// The timer shows the current face on every tick; while that is the picture already on show, nothing is
// repainted (each repaint of a button repaints the translucent window behind it). A new picture is.
TEST(TImgBtn, ATickThatShowsThePictureOnShowRepaintsNothing) {
    QWidget window;
    window.resize(40, 20);
    TImgBtn button(&window);
    button.SetAutoSize(true);
    // Stopping the timer leaves the test's own OnTimer calls as the only ticks, so nothing else
    // can cause a paint.
    button.SetInterval(0);
    button.SetUpPict(Solid(4, 2, kUp));
    button.SetEnabled(true);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));

    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            // The comparison adds 1 for each Paint event and 0 otherwise; returning false lets
            // every event through.
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } counter;
    button.installEventFilter(&counter);
    window.installEventFilter(&counter);
    // Pending paints from showing the window are let through first, so the counter reset below
    // starts from zero.
    QTest::qWait(20);
    counter.paints = 0;
    for (int tick = 0; tick < 5; ++tick)
        button.OnTimer();
    QTest::qWait(50);
    // The window is watched too, since a repaint of the button would repaint it.
    EXPECT_EQ(counter.paints, 0);

    button.SetPicture(Solid(4, 2, kOver));
    EXPECT_TRUE(QTest::qWaitFor([&] { return counter.paints > 0; }, 2000)) << "a new picture is painted";
}

// A 2 x 1 button animated from a strip of three bands; band i >= 1 holds frame i XOR frame i-1.
TEST(TImgBtnFrames, StripIsSplitPixelByPixel) {
    QImage strip(2, 3, QImage::Format_ARGB32);
    strip.setPixel(0, 0, qRgba(0x10, 0x20, 0x30, 0x80));  // frame 0, alpha kept for every frame
    strip.setPixel(1, 0, qRgba(0xFF, 0x00, 0x0F, 0xFF));
    strip.setPixel(0, 1, qRgba(0x01, 0x02, 0x03, 0x00));  // band alphas are never read
    strip.setPixel(1, 1, qRgba(0x00, 0x00, 0x00, 0x11));  // unchanged pixel: a zero delta
    strip.setPixel(0, 2, qRgba(0xF0, 0x00, 0x00, 0x22));
    strip.setPixel(1, 2, qRgba(0x0F, 0xF0, 0xFF, 0x33));

    TImgBtn button;
    button.resize(2, 1);
    // The count is set before the picture, so SetUpPict splits the 2 x 3 strip into three bands of
    // the button's 1-pixel height.
    button.SetFramesCount(3);
    button.SetUpPict(strip);
    const auto& frames = button.Frames(TImgBtnFace::ifUp);
    ASSERT_EQ(frames.size(), 3u);
    // Traced at x 0: frame 1 = (10, 20, 30) ^ (01, 02, 03) = (11, 22, 33), frame 2 = (11, 22, 33)
    // ^ (F0, 00, 00) = (E1, 22, 33), all with alpha 80 from frame 0. At x 1, frame 2 = (FF, 00,
    // 0F) ^ (0F, F0, FF) = (F0, F0, F0).
    const QRgb expected[3][2] = {
        {qRgba(0x10, 0x20, 0x30, 0x80), qRgba(0xFF, 0x00, 0x0F, 0xFF)},
        {qRgba(0x11, 0x22, 0x33, 0x80), qRgba(0xFF, 0x00, 0x0F, 0xFF)},
        {qRgba(0xE1, 0x22, 0x33, 0x80), qRgba(0xF0, 0xF0, 0xF0, 0xFF)},
    };
    for (int f = 0; f < 3; ++f) {
        ASSERT_EQ(frames[f].size(), QSize(2, 1));
        for (int x = 0; x < 2; ++x)
            EXPECT_EQ(frames[f].pixel(x, 0), expected[f][x]) << "frame " << f << " x " << x;
    }

    // Ticks show frames 0, 1, 2, 0 of the current face; a face change does not restart the counter.
    button.SetOverPict(strip);
    std::vector<QRgb> shown;
    // Enter before tick 2 switches to the over face; it holds the same strip, so the colours only
    // show that the frame index runs on to 2 and wraps to 0.
    for (int tick = 0; tick < 4; ++tick) {
        if (tick == 2)
            Send(button, Input::Enter);
        button.OnTimer();
        shown.push_back(button.Picture().pixel(0, 0));
    }
    EXPECT_EQ(shown, (std::vector<QRgb>{expected[0][0], expected[1][0], expected[2][0], expected[0][0]}));
}

TEST(TImgBtnFrames, DirectlyAssignedPicturesWaitForTheNextSplit) {
    TImgBtn button;
    button.resize(1, 1);
    button.SetFramesCount(2);
    QImage first(1, 2, QImage::Format_ARGB32);
    first.setPixel(0, 0, kUp);
    first.setPixel(0, 1, 0);
    // The 1 x 2 strip gives frame 0 = kUp and frame 1 = kUp ^ 0 = kUp, so every tick shows kUp
    // until a new split.
    button.SetUpPict(first);
    button.OnTimer();  // first tick: splits, shows frame 0

    button.UpPict() = Solid(1, 2, kOver);  // as the window does for the localised faces
    button.OnTimer();
    EXPECT_EQ(button.Picture().pixel(0, 0), kUp);  // still the old frames

    button.SetFramesCount(0);  // counts as 1, and forces no split
    EXPECT_EQ(button.FramesCount(), 1u);
    button.OnTimer();
    EXPECT_EQ(button.Picture().pixel(0, 0), kUp);

    // Setting a count above 1 splits again, and now reads the picture assigned through UpPict().
    button.SetFramesCount(2);
    button.OnTimer();
    EXPECT_EQ(button.Picture().pixel(0, 0), kOver);
}

TEST(TImgBtnFrames, DisabledButtonKeepsAnimating) {
    TImgBtn button;
    button.resize(1, 1);
    button.SetFramesCount(3);
    QImage strip(1, 3, QImage::Format_ARGB32);
    strip.setPixel(0, 0, qRgba(1, 0, 0, 255));
    // Band 1 is XORed onto frame 0 and band 2 onto frame 1, so reds run 1, 2, 3 and then wrap to
    // 1.
    strip.setPixel(0, 1, qRgba(3, 0, 0, 0));  // frame 1 = 1 ^ 3 = 2
    strip.setPixel(0, 2, qRgba(1, 0, 0, 0));  // frame 2 = 2 ^ 1 = 3
    button.SetDisPict(strip);
    button.SetEnabled(false);
    EXPECT_TRUE(button.Timer().isActive());
    std::vector<int> reds;
    for (int tick = 0; tick < 4; ++tick) {
        // Enter and a left press each tick are ignored while disabled: the face stays disabled and
        // the frames keep advancing.
        Send(button, Input::Enter);
        Send(button, Input::LeftDown);
        button.OnTimer();
        reds.push_back(qRed(button.Picture().pixel(0, 0)));
    }
    EXPECT_EQ(reds, (std::vector<int>{1, 2, 3, 1}));
    EXPECT_EQ(button.Face(), TImgBtnFace::ifDisabled);
}

// The caption holds the picture's size, then the size expected: the button's width by its height
// times the frame count. The frame count is how many frames the split yields.
struct SizeCase {
    const char* name;
    std::uint32_t framesCount;
    QSize picture;
    const char* caption;  // empty: no box
    std::size_t frames;
};

void PrintTo(const SizeCase& c, std::ostream* os) {
    *os << c.name;
}

class PictureSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(PictureSizes, MismatchShowsTheBoxAndTheWholePicture) {
    const auto& c = GetParam();
    // Boxes are recorded here, so a mismatch can be checked without one appearing.
    testing::MessageCapture recorder;
    TImgBtn button;
    // The object name is quoted in the box text.
    button.setObjectName("StartBtn");
    button.resize(186, 54);
    button.SetFramesCount(c.framesCount);
    const QImage picture = Solid(c.picture.width(), c.picture.height(), kUp);
    button.SetUpPict(picture);
    EXPECT_EQ(button.Frames(TImgBtnFace::ifUp).size(), c.frames);
    // An empty caption marks the cases that must raise no box.
    if (*c.caption) {
        ASSERT_EQ(recorder.Boxes().size(), 1u);
        EXPECT_EQ(recorder.Boxes()[0].text, "Wymiarowości się nie zgadzają w \"StartBtn\".");
        EXPECT_EQ(recorder.Boxes()[0].caption, c.caption);
        EXPECT_EQ(recorder.Boxes()[0].icon, platform::MessageIcon::None);
        button.SetEnabled(true);
        // Enabling and ticking splits once more: the whole picture is shown unsplit, and the box
        // is raised a second time.
        button.OnTimer();
        EXPECT_EQ(button.Picture(), picture);
        // Each split shows the box again.
        EXPECT_EQ(recorder.Boxes().size(), 2u);
    } else {
        EXPECT_TRUE(recorder.Boxes().empty());
    }
}

// A count of 1 yields no frames even for a fitting picture; with 3, 162 = 3 x 54 yields three. For
// StripForTwoFrames the expected size is 186 x (2 x 54) = 186 x 108.
INSTANTIATE_TEST_SUITE_P(
    Cases, PictureSizes,
    ::testing::Values(SizeCase{"ExactSize", 1, {186, 54}, "", 0},
                      SizeCase{"ExactStrip", 3, {186, 162}, "", 3},
                      SizeCase{"StripForTwoFrames", 2, {186, 162}, "186x162; 186x108", 0},
                      SizeCase{"SingleFrameOtherSize", 1, {200, 60}, "200x60; 186x54", 0},
                      SizeCase{"NarrowerStrip", 3, {185, 162}, "185x162; 186x162", 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace brightmoor::skin
