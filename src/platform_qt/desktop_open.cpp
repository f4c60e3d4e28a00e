/*
 * Opens a URL with the desktop's default handler only when it is valid and its scheme, in any
 * case, is http or https.
 */
#include "platform_qt/desktop_open.h"

#include <QDesktopServices>

namespace brightmoor::platform {

bool IsWebAddress(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

void OpenWithDesktop(const QUrl& url) {
    if (IsWebAddress(url))
        QDesktopServices::openUrl(url);
}

}  // namespace brightmoor::platform
