#pragma once

#include <QString>

#include "art_kit.h"

namespace brightmoor::skinart {

// Draws the window as a player sees it from the art in `artFolder`, with the real skin controls, and
// below it a sheet of every face and bar picture. Returns false when a picture is missing.
bool WritePreview(const QString& artFolder, const QString& outFile, const ArtFonts& fonts);

}  // namespace brightmoor::skinart
