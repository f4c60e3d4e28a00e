#pragma once
// The controls' art: the Start and Full check faces (186 x 54, pack ids base + 50 to 55), the close and
// minimise buttons (30 x 30) and the progress bars' pictures.

#include <QImage>
#include <QString>

#include "art_kit.h"

namespace brightmoor::skinart {

enum class FaceState { Disabled, Up, Over };
enum class BigButton { FullCheck, Start };

QImage DrawBigButtonFace(BigButton button, FaceState state, const QString& caption, const QFont& font);

enum class WindowButton { Close, Minimise };
enum class WindowButtonState { Up, Over, Down };

QImage DrawWindowButton(WindowButton button, WindowButtonState state);

QImage DrawFileBarBackground();   // 661 x 18
QImage DrawFileBar();             // 661 x 18
QImage DrawFilePeak();            // 15 x 18
QImage DrawTotalBarBackground();  // 642 x 4
QImage DrawTotalBar();            // 642 x 4

}  // namespace brightmoor::skinart
