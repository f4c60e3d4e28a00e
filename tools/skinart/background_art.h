#pragma once

#include <QImage>

#include "art_kit.h"

namespace brightmoor::skinart {

// The window's 1180 x 710 background (pack id -1): the body with rounded corners and a soft shadow in
// real per-pixel alpha, the title strip, the scene behind the news area at (0, 30)-(1170, 610), and the
// bottom panel with the status plaque between the two big buttons.
QImage DrawBackground(const ArtFonts& fonts);

}  // namespace brightmoor::skinart
