#pragma once
// The launcher's shortcut on the user's desktop: a Desktop Entry file (".desktop") that starts the
// launcher in its own folder and shows its icon; and the same entry installed as an application, which
// is what docks and application menus read.

#include <QImage>
#include <QString>
#include <filesystem>
#include <optional>
#include <string>

namespace brightmoor::platform {

struct DesktopShortcut {
    std::filesystem::path target;  // the launcher's own file
    std::string name;              // the file name without ".desktop", also the entry's Name
    std::filesystem::path folder;  // working folder of the started launcher
    std::string description;       // the entry's Comment
    std::filesystem::path icon;    // icon file, or empty for none
};

// A name holding "/" or a control character would name another file (or a file in another folder),
// so it is refused; so is the empty name (no shortcut wanted).
bool IsAcceptableShortcutName(const std::string& name);

// One argument of an Exec key, quoted as the Desktop Entry rules say, with "%" doubled.
std::string QuoteExecArgument(const std::string& argument);
// The whole file's text; with a window class, the StartupWMClass that ties the entry to the window.
std::string DesktopEntryText(const DesktopShortcut& shortcut, const std::string& startupWmClass = {});

// The user's desktop folder: `xdg-user-dir DESKTOP`, else Qt's idea of it.
std::filesystem::path UserDesktopFolder();
// Where the launcher's icon goes: the user's hicolor theme folder for 256-pixel application icons.
std::filesystem::path UserIconFile(const std::string& iconName);

// Writes `image` to `file` unless a file is there already; written aside and renamed into place.
bool WriteIconOnce(const QImage& image, const std::filesystem::path& file);

// $XDG_DATA_HOME/applications, where the user's own installed applications are listed.
std::filesystem::path UserApplicationsFolder();

// Writes (or rewrites) DESKTOP_FOLDER/NAME.desktop, executable for its owner, written aside and renamed
// into place. Returns the file written, or nothing when the name is refused or writing fails.
std::optional<std::filesystem::path> CreateDesktopIcon(const DesktopShortcut& shortcut,
                                                       const std::filesystem::path& desktopFolder);

// Installs the launcher as application `applicationId`: APPLICATIONS_FOLDER/ID.desktop, the shortcut's
// entry with StartupWMClass set to the id (docks match the window by it) and a menu category. Written
// aside and renamed into place, and only when its text changes (a moved launcher, a new name), so that
// a start does not wake every menu and dock that watches the folder. Returns the entry's file, or
// nothing when the name is refused or writing fails.
std::optional<std::filesystem::path> InstallApplicationEntry(const DesktopShortcut& shortcut,
                                                             const std::string& applicationId,
                                                             const std::filesystem::path& applicationsFolder);

}  // namespace brightmoor::platform
