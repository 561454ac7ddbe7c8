#pragma once
// The tray-icon control ("Tallowin.Controls.NotifyIcon"): one icon of
// another program on a bar. It shows the icon's image and tip, hands the
// user's mouse and keyboard input to the icon's owner in the form of the
// icon's notify-icon version, keeps the icon's screen rectangle for programs
// that ask where their icon is, shows the icon's balloons, offers the
// program's own menu for the icon (Shift + right click), pins or hides the
// icon on a middle click and inverts its image when the user asked for it.
//
// UI thread only. Every message to an owner is posted or sent with
// SendNotifyMessageW, so an owner that hangs never holds up the bar.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>

#include "base/pixel_rect.h"
#include "shell/tray/tray.h"
#include "xaml/tree/tree.h"

namespace notify_icon {

// The control's state, attached to its root element.
struct NotifyIconState {
    std::shared_ptr<NotifyIcon> icon;
    std::optional<std::uint64_t> settings_token;
    std::uint64_t balloon_token = 0;
    std::uint64_t property_token = 0;
    bool attached = false;
    // 0: a right press went to the owner; 1: a right press with Shift; 2: idle.
    std::uint8_t right_press = 2;
};

// Registers the control's constructor for its XAML type.
void register_type();

// Connects the control to the icon of its DataContext, and back.
// Detaching (the control left the shown tree: unloaded or torn down) also
// ends a balloon the control shows.
void attach(const xaml::ElementPtr& control);
void detach(const xaml::ElementPtr& control);
std::shared_ptr<NotifyIcon> icon_of(const xaml::ElementPtr& control);
// A control of the thread attached to the icon now; null when none is.
xaml::ElementPtr attached_control_of(const NotifyIcon& icon);

// The handlers of the view, by name; the sender is the element that raised
// the event.
void run_handler(const xaml::ElementPtr& control, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);

// The taskbar's keyboard mode: the invoke key (context_key false) or the
// context-menu key, which with own_menu opens the program's own menu.
void invoke_from_keyboard(const xaml::ElementPtr& control, bool context_key, bool own_menu);

// The program's own menu for the icon.
void show_context_menu(const xaml::ElementPtr& control, const std::shared_ptr<NotifyIcon>& icon);
// The middle click: AlwaysHide <-> AlwaysShow (collapsing the list the first
// time an icon is hidden).
void toggle_pin(const std::shared_ptr<NotifyIcon>& icon);
// The image's colour inversion, from InvertIconsMode, InvertNotifyIcons and
// the theme's "InvertSystemNotifyIcons".
void update_invert(const xaml::ElementPtr& control);

// Published: the rectangle an owner is told its icon has, kept by a
// control on the primary screen's bar (on attach and detach; in between it
// is worked out when it is read, not on every layout pass);
// LastInteraction: where the user last used the icon.
enum class RectMode { Published, LastInteraction };
void update_icon_rect(const xaml::ElementPtr& element, NotifyIcon& icon, RectMode mode);
// The element's rectangle on the screen; none without a host window or width.
std::optional<tlx::PixelRect> screen_rect_of(const xaml::ElementPtr& element);
// Work the calling thread's tray-icon controls did; tests and benchmarks
// read them.
struct Counters {
    std::uint64_t rects = 0;  // published rectangles worked out
};
Counters& counters();

// The cursor's position packed as x | y << 16.
std::uint32_t cursor_position();

// The window the volume wheel is posted to: the first "Shell_TrayWnd" that
// is not the tray service's own.
typedef struct HWND__* WindowHandle;
WindowHandle volume_wheel_target();

}  // namespace notify_icon
