#pragma once

#include <QImage>

namespace brightmoor::skinart {

// The launcher's application icon, 256 x 256: a moon over the moor on a rounded tile, shown by the
// window manager and by the desktop shortcut.
QImage DrawLauncherIcon();

}  // namespace brightmoor::skinart
