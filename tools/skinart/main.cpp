// skinart: draws the launcher's default skin, so the art can be rebuilt and changed like code.
//
//   skinart generate OUT_FOLDER [FONT OPTIONS]
//       writes OUT_FOLDER/pack/ID.png (the image pack's images) and OUT_FOLDER/window/*.png (the
//       pictures of the window's close and minimise buttons and progress bars, and the icon)
//   skinart preview ART_FOLDER OUT_PNG [FONT OPTIONS]
//       draws the window from that art with the real skin controls, and a sheet of every picture
//
// FONT OPTIONS: --inter FILE, --arabic FILE, --display FILE. Run with QT_QPA_PLATFORM=offscreen where
// there is no display.

#include <QApplication>
#include <QDir>
#include <cstdio>

#include "art_kit.h"
#include "background_art.h"
#include "control_art.h"
#include "icon_art.h"
#include "preview.h"
#include "skin_files.h"

namespace brightmoor::skinart {
namespace {

// The defaults are used unless a flag overrides them. Any argument that is not a recognised flag
// with a value after it goes to positional, in order.
struct Options {
    QString inter = QStringLiteral("/usr/share/fonts/opentype/inter/Inter-Medium.otf");
    QString arabic = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSansArabic-Bold.ttf");
    QString display = QStringLiteral("/usr/share/fonts/truetype/noto/NotoSerifDisplay-Regular.ttf");
    QStringList positional;
};

bool Save(const QDir& folder, const QString& name, const QImage& image) {
    const QString path = folder.filePath(name);
    if (!QDir().mkpath(QFileInfo(path).path()) || !image.save(path, "PNG")) {
        std::fprintf(stderr, "skinart: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

bool Generate(const QDir& out, const ArtFonts& fonts) {
    // The background is stored as pack id -1, so PackImage gives "pack/-1.png". ok is combined
    // with &= so that every later image is still written after one fails, and the result reports
    // whether all of them succeeded.
    bool ok = Save(out, files::PackImage(-1), DrawBackground(fonts));

    const QFont latin = PixelFont(fonts.latin, 16, QFont::Medium, 2);
    const QFont arabic = PixelFont(fonts.arabic, 19, QFont::Bold);
    // Each language writes six ids from its base: Full check at base + 50 to 52 and Start at base
    // + 53 to 55. For example, Arabic Start in the Over state is 100 + 53 + 2 = 155.
    const struct {
        int base;
        QFont font;
        QString fullCheck, start;
    } languages[] = {{0, latin, "FULL CHECK", "PLAY"},
                     {100, arabic, QString::fromUtf8("فحص كامل"), QString::fromUtf8("العب")}};
    // The order Disabled, Up, Over fixes the id offsets 0, 1 and 2. WritePreview's bigButton loads
    // the ids back in that same order.
    const FaceState states[] = {FaceState::Disabled, FaceState::Up, FaceState::Over};
    for (const auto& language : languages) {
        for (int i = 0; i < 3; ++i) {
            ok &= Save(out, files::PackImage(language.base + 50 + i),
                       DrawBigButtonFace(BigButton::FullCheck, states[i], language.fullCheck, language.font));
            ok &= Save(out, files::PackImage(language.base + 53 + i),
                       DrawBigButtonFace(BigButton::Start, states[i], language.start, language.font));
        }
    }

    // picture.png and up.png are both drawn in the Up state. The preview shows the button through
    // picture.png.
    for (const auto& [button, prefix] : {std::pair{WindowButton::Close, files::kCloseButton},
                                         {WindowButton::Minimise, files::kMinimiseButton}}) {
        ok &= Save(out, prefix + "picture.png", DrawWindowButton(button, WindowButtonState::Up));
        ok &= Save(out, prefix + "up.png", DrawWindowButton(button, WindowButtonState::Up));
        ok &= Save(out, prefix + "over.png", DrawWindowButton(button, WindowButtonState::Over));
        ok &= Save(out, prefix + "down.png", DrawWindowButton(button, WindowButtonState::Down));
    }
    ok &= Save(out, files::kFileBackground, DrawFileBarBackground());
    ok &= Save(out, files::kFileBar, DrawFileBar());
    ok &= Save(out, files::kFilePeak, DrawFilePeak());
    ok &= Save(out, files::kTotalBackground, DrawTotalBarBackground());
    ok &= Save(out, files::kTotalBar, DrawTotalBar());
    ok &= Save(out, files::kIcon, DrawLauncherIcon());
    return ok;
}

constexpr const char* kUsage =
    "usage: skinart generate OUT_FOLDER [--inter FILE] [--arabic FILE] [--display FILE]\n"
    "       skinart preview ART_FOLDER OUT_PNG [--inter FILE] [--arabic FILE] [--display FILE]\n";

}  // namespace
}  // namespace brightmoor::skinart

int main(int argc, char** argv) {
    using namespace brightmoor::skinart;
    // QApplication must exist before any drawing, because fonts need it and the preview renders
    // real QWidgets.
    QApplication application(argc, argv);
    Options options;
    // mid(1) drops the program name. arguments() is read after QApplication has been built.
    const QStringList args = QCoreApplication::arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // Flags may appear anywhere. A flag given last without a value falls into positional, so
        // the count check below fails and the usage text is printed.
        if (args[i] == "--inter" && i + 1 < args.size())
            options.inter = args[++i];
        else if (args[i] == "--arabic" && i + 1 < args.size())
            options.arabic = args[++i];
        else if (args[i] == "--display" && i + 1 < args.size())
            options.display = args[++i];
        else
            options.positional << args[i];
    }
    const auto& positional = options.positional;
    // Fonts are loaded only once the command has matched, so a usage error loads nothing.
    if (positional.size() == 2 && positional[0] == "generate") {
        const ArtFonts fonts = LoadArtFonts(options.inter, options.arabic, options.display);
        return Generate(QDir(positional[1]), fonts) ? 0 : 1;
    }
    if (positional.size() == 3 && positional[0] == "preview") {
        const ArtFonts fonts = LoadArtFonts(options.inter, options.arabic, options.display);
        return WritePreview(positional[1], positional[2], fonts) ? 0 : 1;
    }
    std::fputs(kUsage, stderr);
    // Exit code 2 marks a usage error. Exit code 1 marks a failure to write or read art.
    return 2;
}
