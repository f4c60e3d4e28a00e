#pragma once
// Where the generated art lies below the output folder. pack/ holds the images of the default image
// pack, named by pack id; window/ holds the pictures the window description carries for its controls.

#include <QString>

namespace brightmoor::skinart::files {

inline QString PackImage(int id) {
    return QStringLiteral("pack/%1.png").arg(id);
}
inline const QString kCloseButton = QStringLiteral("window/close_");        // + picture|up|over|down.png
inline const QString kMinimiseButton = QStringLiteral("window/minimise_");  // + picture|up|over|down.png
inline const QString kFileBackground = QStringLiteral("window/file_progress_background.png");
inline const QString kFileBar = QStringLiteral("window/file_progress_bar.png");
inline const QString kFilePeak = QStringLiteral("window/file_progress_peak.png");
inline const QString kTotalBackground = QStringLiteral("window/total_progress_background.png");
inline const QString kTotalBar = QStringLiteral("window/total_progress_bar.png");
inline const QString kIcon = QStringLiteral("window/icon.png");

}  // namespace brightmoor::skinart::files
