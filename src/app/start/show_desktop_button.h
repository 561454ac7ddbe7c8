#pragma once
// The show-desktop button ("Tallowin.Controls.ShowDesktopButton", view
// "Controls/ShowDesktopButton.xaml") at the trailing end of a taskbar, shown
// while `ShowDesktopButton` is on. A click asks the system's taskbar to show
// the desktop (WM_COMMAND 407 to "Shell_TrayWnd"); the toggle stays pressed
// until some window is activated; resting the pointer on it lets Aero Peek
// show the desktop while `PeekAtDesktop` is on and composition is; a drag
// resting on it shows the desktop; its menu offers the same command, the
// peek switch and the display control panel.
//
// The control follows the program's control pattern (app/controls): its
// state is the `ShowDesktopState` attachment of its root. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/version.h"
#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;

namespace drag_drop {
struct DragHoverState;
}

namespace show_desktop {

struct ShowDesktopState {
    std::shared_ptr<drag_drop::DragHoverState> drag_hover;
    std::optional<std::uint64_t> settings_token;
    std::uint64_t activation_token = 0;
    bool connected = false;
};

// The show-desktop command to Explorer's taskbar.
inline constexpr std::uintptr_t show_desktop_command = 407;

// The desktop peek export of dwmapi (ordinal 113): (activate, window, no
// window, 1[, 0 from Windows 8.1 on]).
using PeekFunction = long(__stdcall*)(int activate, HWND window, HWND other, unsigned type, unsigned flags);

// What the button takes from the system; tests replace parts for their
// thread, parts left empty keep the system's.
struct System {
    std::function<bool()> composition_enabled;
    // The peek export, null when dwmapi has none.
    std::function<PeekFunction()> peek_export;
    std::function<winhelpers::WindowsVersion()> version;
    // Opens a file through the shell; false on failure (logged).
    std::function<bool(const std::string& file)> shell_execute;
};
const System& system();
void set_system_for_thread(System replacement);

void register_type();

void run_handler(const xaml::ElementPtr& button, std::string_view handler, const xaml::ElementPtr& sender,
                 xaml::EventArgs& args);
void on_loaded(const xaml::ElementPtr& button);
void on_unloaded(const xaml::ElementPtr& button);
void update_icon(const xaml::ElementPtr& button);
void peek(const xaml::ElementPtr& button, bool activate);
// Posts the command to the first "Shell_TrayWnd" window.
void show_desktop();
// The display control panel, by its full path in the system folder.
std::string display_control_panel();

}  // namespace show_desktop
