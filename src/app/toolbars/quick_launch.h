#pragma once
// Pinning a running program to Quick Launch: what a window's program would
// be pinned as, the Quick Launch folder (the `QuickLaunchPath` setting), the
// shortcut there that already starts the program, writing one, and moving
// one to the Recycle Bin. The Quick Launch toolbar shows the change through
// its folder watcher; nothing else is told. The task button's menu calls
// these ("Pin to Quick Launch" / "Unpin from Quick Launch").
//
// UI thread (COM initialised on it); the message boxes are modal there.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

class ApplicationWindow;

namespace quick_launch {

// What pinning a window's program points at: a program's path or a
// packaged app's AppUserModelID (exactly one of them when made by
// `pin_target_of`).
struct PinTarget {
    std::string display_name;
    std::optional<std::string> path;
    std::optional<std::string> app_id;

    bool operator==(const PinTarget&) const = default;
};

// The Quick Launch folder, absolute; none when the setting names no usable
// local folder: blank, a shell namespace ("shell:", "::"), a device or
// verbatim path ("\\?\", "\\.\", "\??\"), a network path ("\\server"), or
// a relative one (the folder is created, listed and watched: it must be a
// folder of this machine named in full).
std::optional<std::string> folder_path();
// The same check on a text (environment variables already expanded).
std::optional<std::string> usable_folder(std::string_view text);
// The comparison key of a folder path: trailing backslashes dropped
// (a drive root keeps one), lower-cased.
std::string normalize_folder_path(std::string_view path);
// Full Unicode lower-casing.
std::string lower(std::string_view text);

// What the window's program would be pinned as; none when it has no
// existing program file (or, for a packaged app, no app id).
std::optional<PinTarget> pin_target_of(ApplicationWindow& window);
// The name a program is shown by: its FileDescription, else its file name
// without the extension.
std::string program_display_name(std::string_view program_path);

// The shortcut in the Quick Launch folder (directly in it) that starts this
// program without arguments.
std::optional<std::string> find_shortcut(const PinTarget& target);

// The shortcut's file name for a display name (without ".lnk").
std::string shortcut_name(std::string_view display_name);

// Writes the shortcut; its path, or the failing call's HRESULT.
struct PinResult {
    std::string path;
    long code = 0;
    explicit operator bool() const { return code >= 0; }
};
PinResult pin(const PinTarget& target);

// Moves a shortcut lying directly in the Quick Launch folder to the Recycle
// Bin; anything else is refused with a warning and a message. True when
// done.
bool unpin(std::string_view shortcut_path);

// A warning message box captioned "Quick Launch".
void show_error(std::string_view text);

}  // namespace quick_launch
