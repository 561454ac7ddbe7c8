#pragma once
// The primary taskbar's keyboard mode. Win+T starts it on the task buttons
// and Win+B on the tray icons and the clock; while it lasts, the arrow keys,
// Home and End move a keyboard focus over those items, Enter or Space
// activates the focused one, the Apps key or Shift+F10 opens its menu, and
// Escape or any other key ends it. The bar's window never becomes the
// foreground window for this: the window the user works in keeps it, and
// the hotkey thread's keyboard hook (core/hotkeys) takes the keys away from
// it and hands them here as actions. The mode ends by itself at its timer's
// next check (every 200 ms) once the foreground window changed, a mouse
// button is down or its bar went away; while it is on, the bar does not
// auto-hide.
//
// Everything here runs on the UI thread; the hook shares nothing with it
// but `taskbar_keys::keyboard_mode_active` (declared with the hook): the
// hook marks a start on it as it takes Win+T or Win+B and hands its number
// over with the key, and the keys behind it reach this thread as actions,
// in order, whether the mode has started by then or not. A mode runs for
// the start it was begun (or moved on) with and ends only that one. The
// items are collected afresh for every key: buttons and icons come and go
// while the mode is on.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "xaml/tree/tree.h"

namespace taskbar {
class Taskbar;
}

namespace taskbar_keys {

enum class KeyboardModeTarget : std::uint8_t { Tasks = 0, Tray = 1 };
// "Tasks" or "Tray".
std::string_view target_name(KeyboardModeTarget target);

// Starts the mode on the primary taskbar of the thread's window manager,
// or moves to the next item when the mode of the same target is on, for
// the `start` the hook marked on `keyboard_mode_active` (none: a start
// marked here, for a call of this thread's own). No mode starts without a
// bar or without items, and the start is ended then.
void enter_keyboard_mode(KeyboardModeTarget target, std::optional<std::uint32_t> start = std::nullopt);

// Performs one action of the mode (`hotkeys::action`); nothing without a
// mode.
void handle_key(std::uint8_t action);

// What a mode that ended was on.
struct EndedMode {
    std::shared_ptr<taskbar::Taskbar> taskbar;
    KeyboardModeTarget target = KeyboardModeTarget::Tasks;
    xaml::ElementPtr focused;  // the item, if one was focused and lives
};
// Ends the mode: its start ended on the hook's flag (unless the hook
// marked a newer one), the timer stopped, the focus taken from
// the bar without giving it to anything (no focus events), the bar allowed
// to auto-hide again, the reason kept and logged ("TaskbarKeys: Keyboard
// mode ended: <reason>"). None when no mode was on or its bar is gone.
std::optional<EndedMode> exit_keyboard_mode(std::string_view reason = "it was ended");

// Why the thread's last mode ended ("" before any ended).
std::string last_end_reason();

// Gives the keyboard focus (with the cues) to the item's focus part and,
// while a mode is on, records the item as focused.
void focus_item(const xaml::ElementPtr& item, KeyboardModeTarget target);

// The mode timer's check: ends the mode when the foreground window is not
// the one of its start, its bar is gone, or a mouse button is down.
void check_mode();

// "Tasks 2/5 focused true": the target, the focused item's place among the
// items (0 when none) and their number, and whether its focus part has the
// keyboard focus of its tree. None without a mode or once its bar is gone.
std::optional<std::string> describe_focus();

// The items of a target below the bar's root, in tree order: the task
// buttons (or tray icons) whose focus part exists and is enabled and
// visible; for the tray, the last enabled and visible clock after them.
std::vector<xaml::ElementPtr> collect_items(const xaml::ElementPtr& root, KeyboardModeTarget target);

// The focus part of an item: a clock itself, else the "AppButton" (task
// button) or "NotifyIconImage" (tray icon) of its name scope.
xaml::ElementPtr focus_part(const xaml::ElementPtr& item, KeyboardModeTarget target);

bool is_clock(xaml::TypeId type);

// Where an item's menu opens: a clock itself, else its "AppButton".
xaml::ElementPtr menu_target(const xaml::ElementPtr& item);

// Whether the calling thread has a mode on, and its timer (tests run it).
bool mode_on();
std::optional<std::uint64_t> mode_timer();

}  // namespace taskbar_keys
