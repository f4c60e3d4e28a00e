#pragma once
// Hands an address to the user's default program for it. Only http and https addresses go out: other
// schemes (file:, custom handlers) could start local programs on a page's say-so.

#include <QUrl>
#include <functional>

namespace brightmoor::platform {

bool IsWebAddress(const QUrl& url);

using UrlOpener = std::function<void(const QUrl&)>;

// QDesktopServices::openUrl for web addresses; anything else is dropped. The result is not reported.
void OpenWithDesktop(const QUrl& url);

}  // namespace brightmoor::platform
