/*
 * Builds a preview image from a folder of generated art. It paints the window background on a
 * gradient canvas, then draws real skin progress-bar and image-button widgets over it through
 * QWidget::render, along with sample status texts. Below the window it lays out a sheet of every
 * button face and window picture. ArtFolder notes any picture that fails to load but lets painting
 * continue, so the preview reports failure only after the whole canvas is drawn.
 */
#include "preview.h"

#include <QDir>
#include <QLinearGradient>
#include <cstdio>

#include "skin/al_progress_bar.h"
#include "skin/img_btn.h"
#include "skin_files.h"

namespace brightmoor::skinart {
namespace {

// Load returns the null image on failure and only sets missing_, so one gap does not stop the rest
// of the drawing.
class ArtFolder {
  public:
    explicit ArtFolder(const QString& folder) : folder_(folder) {}
    QImage Load(const QString& name) {
        QImage image(folder_.filePath(name));
        if (image.isNull()) {
            std::fprintf(stderr, "skinart: cannot read %s\n", qPrintable(folder_.filePath(name)));
            missing_ = true;
        }
        return image;
    }
    bool Missing() const { return missing_; }

  private:
    QDir folder_;
    bool missing_ = false;
};

// An empty QRegion renders the whole widget. Passing only DrawChildren leaves out
// DrawWindowBackground, so the widget does not paint its own background over the canvas.
void RenderAt(QWidget& control, QPainter& painter, QPoint at) {
    control.render(&painter, at, QRegion(), QWidget::DrawChildren);
}

void Caption(QPainter& p, const ArtFonts& fonts, QPointF at, const QString& text) {
    p.setFont(PixelFont(fonts.latin, 11, QFont::Medium, 1));
    p.setPen(QColor(150, 156, 168));
    p.drawText(at, text);
}

}  // namespace

bool WritePreview(const QString& artFolder, const QString& outFile, const ArtFonts& fonts) {
    ArtFolder art(artFolder);
    const QImage background = art.Load(files::PackImage(-1));
    const QPoint window(40, 34);
    // With the window at y 34, sheetTop is 34 + 710 + 40 = 784, and the canvas is 784 + 290 = 1074
    // pixels tall.
    const int sheetTop = window.y() + 710 + 40;
    QImage canvas(1260, sheetTop + 290, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&canvas);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    QLinearGradient desk(0, 0, 0, canvas.height());
    desk.setColorAt(0.0, QColor(58, 64, 76));
    desk.setColorAt(1.0, QColor(30, 33, 40));
    p.fillRect(canvas.rect(), desk);
    p.drawImage(window, background);

    skin::TALProgressBar total;
    total.SetBackground(art.Load(files::kTotalBackground));
    total.SetBar(art.Load(files::kTotalBar));
    total.SetPosition(64);
    RenderAt(total, p, window + QPoint(264, 653));

    // firstId, firstId + 1 and firstId + 2 are the disabled, up and over faces, matching the order
    // Generate writes them in.
    auto bigButton = [&](int firstId, QPoint at) {
        skin::TImgBtn button;
        button.SetAutoSize(true);
        button.resize(186, 54);
        button.SetDisPict(art.Load(files::PackImage(firstId)));
        button.SetUpPict(art.Load(files::PackImage(firstId + 1)));
        button.SetOverPict(art.Load(files::PackImage(firstId + 2)));
        button.SetEnabled(true);
        RenderAt(button, p, window + at);
    };
    // Id 50 is Full check and id 53 is Start, both in the first language.
    bigButton(50, QPoint(39, 628));
    bigButton(53, QPoint(946, 628));

    auto windowButton = [&](const QString& prefix, QPoint at) {
        skin::TImgBtn button;
        button.SetAutoSize(true);
        button.SetPicture(art.Load(prefix + "picture.png"));
        RenderAt(button, p, window + at);
    };
    windowButton(files::kCloseButton, QPoint(1140, 0));
    windowButton(files::kMinimiseButton, QPoint(1110, 0));

    // The status labels as the window description sets them: Inter Medium, 11 pixels, RGB(66, 72, 82).
    p.setFont(PixelFont(fonts.latin, 11, QFont::Medium));
    p.setPen(QColor(66, 72, 82));
    p.drawText(QRect(window + QPoint(264, 630), QSize(112, 14)), Qt::AlignLeft | Qt::AlignVCenter,
               "4.8 MB/s");
    p.drawText(QRect(window + QPoint(710, 630), QSize(196, 14)), Qt::AlignRight | Qt::AlignVCenter,
               "201.4 MB / 312.9 MB");
    p.drawText(QRect(window + QPoint(264, 666), QSize(642, 14)), Qt::AlignLeft | Qt::AlignVCenter,
               "Downloading data/world/moorlands.pak");

    // The sheet: every picture of the controls, in each state.
    int y = sheetTop;
    // The sheet rows use the window's top-left at (0, 0) offsets instead of the window offset, so
    // they are placed in canvas coordinates.
    Caption(p, fonts, QPointF(40, y), "File progress (661 x 18, peak 15 x 18) at 50 %");
    skin::TALProgressBar file;
    file.SetBackground(art.Load(files::kFileBackground));
    file.SetBar(art.Load(files::kFileBar));
    file.SetPeak(art.Load(files::kFilePeak));
    file.SetPeakX(-1);
    file.SetPosition(50);
    RenderAt(file, p, QPoint(40, y + 10));
    Caption(p, fonts, QPointF(740, y), "Close and minimise: picture/up, over, down");
    const char* states[] = {"up.png", "over.png", "down.png"};
    // Each 30-pixel window button is spaced 40 pixels apart. Minimise starts at x 740 and close at
    // x 880.
    for (int i = 0; i < 3; ++i) {
        p.drawImage(QPoint(740 + i * 40, y + 10), art.Load(files::kMinimiseButton + states[i]));
        p.drawImage(QPoint(880 + i * 40, y + 10), art.Load(files::kCloseButton + states[i]));
    }
    // The first row takes 64 pixels: 10 pixels of caption offset plus the 18-pixel bar, with spare
    // room below.
    y += 64;
    for (const int base : {0, 100}) {
        Caption(p, fonts, QPointF(40, y),
                base == 0 ? "Full check and Start: disabled, up, over (ids 50-55)"
                          : "Second language (ids 150-155)");
        // The 186-pixel faces are spaced 198 pixels apart, leaving a 12-pixel gap. Six faces end
        // at x 40 + 5 * 198 + 186 = 1216, inside the 1260-pixel canvas.
        for (int i = 0; i < 6; ++i)
            p.drawImage(QPoint(40 + i * 198, y + 10), art.Load(files::PackImage(base + 50 + i)));
        // 84 pixels is the 10-pixel offset, the 54-pixel face and a 20-pixel gap.
        y += 84;
    }
    p.end();
    // The missing-picture check runs after p.end(). When any picture failed to load, nothing is
    // written, even though the canvas was fully painted.
    if (art.Missing())
        return false;
    if (!canvas.save(outFile)) {
        std::fprintf(stderr, "skinart: cannot write %s\n", qPrintable(outFile));
        return false;
    }
    return true;
}

}  // namespace brightmoor::skinart
