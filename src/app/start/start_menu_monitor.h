#pragma once
// The start-menu monitor: knows whether a start menu is open and on which
// monitor, tells its listeners (every start button and every taskbar) each
// time that changes, places the menu of a replacement start-menu program
// (windows of the class prefix "OpenShell.") beside the taskbar that asked
// for it, and opens the start menu for a start button.
//
// Three kinds of menu are recognised: Windows' own immersive start menu
// (Windows 8 and later, through the app-visibility service), a menu window
// of class "DV2ControlHost", and a replacement menu ("OpenShell.CMenuContainer").
// One monitor per UI thread, made at start-up and kept in `AppServices`;
// its 100 ms poll timer holds only a weak link. UI thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "base/version.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;
typedef struct HMONITOR__* HMONITOR;
class WindowManager;

// Handed to each listener when the menu opened or closed.
struct StartMenuEvent {
    // The taskbar window that asked for the menu on its own monitor, or none.
    HWND requesting_window = nullptr;
    // Where the menu was seen, or none.
    HMONITOR monitor = nullptr;
    bool open = false;
};

struct StartMenuMonitor {
    using Listener = std::function<void(const StartMenuEvent&)>;

    // (key, callback); several entries may share one key.
    std::vector<std::pair<std::uint64_t, std::shared_ptr<const Listener>>> listeners;
    std::uint64_t next_key = 1;
    // Set by the application core once the window manager exists.
    std::weak_ptr<WindowManager> window_manager;
    std::optional<dispatcher::TimerId> poll_timer;
    // The taskbar window of the last request that went the multi-monitor
    // way; forgotten after every report.
    HWND requesting_window = nullptr;
    // The replacement menu's container last placed; forgotten when the menu
    // is reported closed.
    HWND menu_container = nullptr;
    // The state last reported.
    bool open = false;

    // Appends the callback under a new key and returns the key.
    std::uint64_t add_listener(Listener callback);
    // Removes every entry of the key; the others keep their order.
    void remove_listeners(std::uint64_t key);
    // One look at the screen; listeners are told of a change.
    void poll();
    // Opens the start menu for the start button whose root element is given.
    void show_start_menu(const xaml::ElementPtr& start_button);
    // Kills the poll timer.
    void stop();
};

namespace start_menu {

// What the monitor takes from the system. Tests replace parts of it for
// their thread; parts left empty keep the system's.
struct System {
    std::function<winhelpers::WindowsVersion()> version;
    // The launcher check (Windows 8 and later): whether Windows' own start
    // menu is open.
    std::function<bool()> launcher_visible;
    // Presses the keys in order and releases them in reverse, in one
    // SendInput call (the Windows key; Win+X).
    std::function<void(const std::vector<std::uint16_t>& keys)> send_key_chord;
    // Opens the immersive start menu on the monitor of the taskbar window;
    // false when that failed (it logs why).
    std::function<bool(HWND taskbar_window)> open_launcher;
    // The clock of the app-visibility retry.
    std::function<std::chrono::steady_clock::time_point()> now;
    // Makes the app-visibility object (CoCreateInstance): its result, the
    // interface in `out` when it succeeded.
    std::function<long(void** out)> create_app_visibility;
};
const System& system();
void set_system_for_thread(System replacement);

// How long the launcher check waits before it tries to make the
// app-visibility object again after a failure. A system where the class is
// not registered at all (Wine, some editions of Windows) is not asked again
// in the run: each failed activation of a class that is not there may cost
// the process a little (under Wine, two registry handles that are never
// closed), and a poll of weeks would pile that up.
inline constexpr std::chrono::seconds app_visibility_retry{5};

// Presses and releases the Windows key.
void press_windows_key();

// Arms the monitor's repeating 100 ms poll timer (throttled under power
// saving); its callback holds a weak link to the monitor.
void start(const std::shared_ptr<StartMenuMonitor>& monitor);

// The real launcher check of the calling thread.
bool launcher_visible_now();
// How often the calling thread tried to make the app-visibility object.
std::uint64_t app_visibility_attempts();

// Where a replacement menu of size w x h goes beside a bar on `edge`
// (0 left, 1 top, 2 right, 3 bottom).
struct Point {
    std::int32_t x = 0;
    std::int32_t y = 0;
    bool operator==(const Point&) const = default;
};
struct Rect {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;
};
Point menu_position(std::uint32_t edge, const Rect& bar, std::int32_t w, std::int32_t h, bool right_to_left);

}  // namespace start_menu
