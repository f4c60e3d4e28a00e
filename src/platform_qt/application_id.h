#pragma once
// The name under which the desktop knows one installed launcher. Every game ships this same program, so
// a fixed name would make two games on one machine share one dock item, one menu entry and one taskbar
// progress. The id is used for the installed application entry's file name, the window's class (X11
// WM_CLASS, Wayland app id) and the taskbar progress signal, which is how docks tie the three together.

#include <filesystem>
#include <string>

namespace brightmoor::platform {

// "brightmoor-<readable part>-<8 hex digits>", letters, digits and "-" only, so that it is a valid
// desktop file id and window class. Taken from the shortcut name, so it stays the same when the game's
// folder moves; from the launcher's folder when the name is empty or could not name a file.
// Distinct names (or folders) give distinct ids: the hex part is the CRC-32 of the whole text.
std::string ApplicationId(const std::string& shortcutName, const std::filesystem::path& launcherFolder);

// Tells Qt the id: the desktop file name (Wayland app id, portal requests) and the application name,
// which Qt's X11 back end writes as the class half of WM_CLASS. Call before the first window is shown.
void UseApplicationId(const std::string& applicationId);

}  // namespace brightmoor::platform
