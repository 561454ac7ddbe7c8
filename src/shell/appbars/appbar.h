#pragma once
// Appbars: the program's taskbar windows take their screen edge away from
// other programs' windows.
//
// `AppBarManager` (one per process, held by the application's shared
// services) keeps the bars in lists, talks to the shell's appbar protocol and
// answers the appbar questions other programs send to the tray window.
// `AppBarWindow` (one per taskbar window, owned by its taskbar) holds the
// window, its screen, edge, size and mode, places the window and turns the
// window's messages into bar operations.
//
// A bar is Normal (a registered appbar: as the shell the program sets the
// work area itself, otherwise the shell negotiates its place), AutoHide or
// None (not registered, no space reserved, placed at its desired rectangle).
//
// Everything here lives on the user-interface thread. Owner callbacks and
// the shell's messages are called with nothing of the bar held, so they may
// call back into the bar.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/appbars/appbar_geometry.h"
#include "shell/runtime/dispatcher.h"
#include "base/result.h"
#include "shell/runtime/screens.h"
#include "shell/tray/tray.h"

typedef struct HWND__* HWND;
typedef struct HMONITOR__* HMONITOR;

class AppBarManager;
class AppBarWindow;
class ExplorerHelper;

enum class AppBarMode : std::uint8_t { Normal = 0, AutoHide = 1, None = 2 };

// What changed when a bar's screen may have changed.
enum class ScreenChange : std::uint32_t { Dpi = 0, Display = 1, Device = 2 };

// What a bar calls on its owner (the taskbar).
class AppBarOwner {
public:
    virtual ~AppBarOwner() = default;
    // The screen setup or the scale may have changed.
    virtual void screen_changed(const std::shared_ptr<AppBarWindow>& bar, ScreenChange kind) = 0;
    // The shell begins (true) or ends (false) arranging the windows.
    virtual void set_hidden_for_arrange(bool hidden) = 0;
    // The window moved: lay the content out again.
    virtual void request_layout() = 0;
    // The scale changed: refresh what the content shows of edge, size and scale.
    virtual void update_appbar_properties(const std::shared_ptr<AppBarWindow>& bar) = 0;
};

namespace appbar {

// The application's theme dictionary, as the bar's messages need it.
class Dictionary {
public:
    virtual ~Dictionary() = default;
    // Loads the theme the settings name and lets the open windows apply it.
    virtual void apply_theme() = 0;
};

// The application's window manager, as the bar's messages need it.
class WindowManager {
public:
    virtual ~WindowManager() = default;
    // Re-opens the taskbars a little later when the screen setup changed.
    virtual void schedule_screen_check() = 0;
};

// What the window-message hook reaches through the taskbar that installed it.
class Taskbar {
public:
    virtual ~Taskbar() = default;
    virtual std::shared_ptr<AppBarWindow> appbar_window() const = 0;
    virtual std::shared_ptr<Dictionary> dictionary() const = 0;
    virtual std::shared_ptr<WindowManager> window_manager() const = 0;
};

// A host window's message hook: a result ends the window's own handling.
using MessageHook =
    std::function<std::optional<std::intptr_t>(HWND window, unsigned message, std::uintptr_t wparam,
                                                std::intptr_t lparam)>;
// The hook a taskbar installs on its host window: it holds a weak link to the
// taskbar and answers 0 for what `AppBarWindow::handle_message` handled.
MessageHook message_hook(std::weak_ptr<Taskbar> taskbar);

// "0x" and the handle's value in lower-case hexadecimal.
std::string handle_text(HWND window);

// The fields of an APPBARDATA (cbSize is always 48).
struct AppBarData {
    HWND window = nullptr;
    std::uint32_t callback_message = 0;
    std::uint32_t edge = 0;
    tlx::PixelRect rect;
    std::intptr_t lparam = 0;
};
// SHAppBarMessage; the rectangle the shell writes back is stored in `data`.
// Tests replace it for the calling thread (null restores the shell's).
using MessageFunction = std::uintptr_t (*)(std::uint32_t message, AppBarData& data);
std::uintptr_t send_message(std::uint32_t message, AppBarData& data);
void set_message_function_for_thread(MessageFunction function);

// Explorer's primary taskbar: the first top-level "Shell_TrayWnd" with an
// empty title that is not `pass_over`; null when there is none.
HWND find_explorer_tray_window(HWND pass_over);
// Every top-level "Shell_SecondaryTrayWnd", in the order found.
std::vector<HWND> find_secondary_tray_windows();
// The window rectangles of the primary window, then of each secondary one;
// null windows and unreadable rectangles are passed over.
std::vector<tlx::PixelRect> explorer_taskbar_rects(HWND primary, const std::vector<HWND>& secondary);
// Asks Explorer's primary taskbar to auto-hide (ABM_SETSTATE, ABS_AUTOHIDE).
void explorer_taskbar_state(HWND pass_over);

// SPI_SETWORKAREA with SPIF_SENDWININICHANGE; the error names the system's
// error as an HRESULT.
tlx::Result<void> set_work_area(const tlx::PixelRect& rect);
// The monitor's work area (rcWork); none when it cannot be read.
std::optional<tlx::PixelRect> monitor_work_area(HMONITOR monitor);
// Wine's monitor information does not follow SPI_SETWORKAREA, so tests give
// the calling thread both ends of the work area (null restores the system's).
using WorkAreaReader = std::optional<tlx::PixelRect> (*)(HMONITOR monitor);
using WorkAreaWriter = tlx::Result<void> (*)(const tlx::PixelRect& rect);
void set_work_area_functions_for_thread(WorkAreaReader reader, WorkAreaWriter writer);

// The bar windows whose work-area verification is waiting for its timer.
struct PendingVerification {
    HWND window = nullptr;
    dispatcher::TimerId timer = 0;
};
std::vector<PendingVerification> pending_verifications();
// The last time (tick, never 0) the verification changed the work area for
// a bar window.
std::vector<std::pair<HWND, std::uint32_t>> recent_work_area_fixes();
void record_work_area_fix(HWND window, std::uint32_t tick);
// The 3000 ms check the calling thread's last fix started, if any.
std::optional<dispatcher::TimerId> last_work_area_check();
// Test support: forgets the calling thread's verifications and fixes.
void reset_work_area_state_for_tests();

}  // namespace appbar

class AppBarWindow : public std::enable_shared_from_this<AppBarWindow> {
public:
    // A bar as its owner creates it: no window yet, sizes 0, scale 1, setting
    // up, handling screen changes, in front.
    static std::shared_ptr<AppBarWindow> create(std::weak_ptr<AppBarManager> manager, screens::Screen screen,
                                                AppBarEdge edge, AppBarMode mode);
    AppBarWindow(const AppBarWindow&) = delete;
    AppBarWindow& operator=(const AppBarWindow&) = delete;

    // --- The record ---
    std::shared_ptr<AppBarManager> manager() const { return manager_.lock(); }
    HWND window() const { return window_; }
    void set_window(HWND window) { window_ = window; }
    const screens::Screen& screen() const { return screen_; }
    void set_screen(screens::Screen screen) { screen_ = std::move(screen); }
    // Thickness of a Left or Right bar (width) or a Top or Bottom bar
    // (height), in device-independent units.
    double width() const { return width_; }
    void set_width(double width) { width_ = width; }
    double height() const { return height_; }
    void set_height(double height) { height_ = height; }
    // DPI / 96 of the bar's window.
    double scale() const { return scale_; }
    void set_scale(double scale) { scale_ = scale; }
    // Where the window was last put or seen.
    const tlx::PixelRect& position() const { return position_; }
    std::shared_ptr<AppBarOwner> owner() const { return owner_.lock(); }
    void set_owner(std::weak_ptr<AppBarOwner> owner) { owner_ = std::move(owner); }
    AppBarEdge edge() const { return edge_; }
    void set_edge(AppBarEdge edge) { edge_ = edge; }
    AppBarMode mode() const { return mode_; }
    // The message the last registration returned; 0: never registered.
    std::uint32_t callback_message() const { return callback_message_; }
    bool placement_cache_valid() const { return cache_valid_; }
    bool moving() const { return moving_; }
    bool raising() const { return raising_; }
    void set_raising(bool raising) { raising_ = raising; }
    bool closing() const { return closing_; }
    void set_closing(bool closing) { closing_ = closing; }
    bool setting_up() const { return setting_up_; }
    void set_setting_up(bool setting_up) { setting_up_ = setting_up; }
    bool handles_screen_changes() const { return handles_screen_changes_; }
    void set_handles_screen_changes(bool handles) { handles_screen_changes_ = handles; }
    bool in_front() const { return in_front_; }
    void set_in_front(bool in_front) { in_front_ = in_front; }

    // --- Registration and placement ---
    // Registers a Normal bar that is not registered yet and keeps the
    // callback message the registration gives.
    void register_bar();
    // Unregisters a registered bar; the callback message stays.
    void unregister_bar();
    // Switches between AutoHide (on) and Normal (off); while setting up only
    // the mode changes.
    void set_auto_hide(bool on);
    tlx::PixelRect desired_rect() const;
    // Moves the window there; false when it is there already.
    bool set_position(const tlx::PixelRect& rect);
    // Places the bar: through the shell for a Normal bar when the program is
    // not the shell, else at its desired rectangle. True when it moved.
    bool update_position();
    // Re-reads the primary screen for a bar on it (not for a DPI change),
    // then places the bar; as the shell a display or device change sets the
    // screen's work area again even when the bar did not move.
    void update_screen(ScreenChange kind);

    // --- Window messages ---
    // The bar's part of the taskbar's host window procedure: true when the
    // message is handled (the window answers 0). A gone taskbar handles nothing.
    static bool handle_message(const std::weak_ptr<appbar::Taskbar>& taskbar, unsigned message,
                               std::uintptr_t wparam, std::intptr_t lparam);
    void on_display_change(ScreenChange kind);
    // ABM_ACTIVATE / ABM_WINDOWPOSCHANGED for a registered bar.
    static void notify_activate(AppBarManager& manager, const AppBarWindow& bar);
    static void notify_pos_changed(AppBarManager& manager, const AppBarWindow& bar);

private:
    friend class AppBarManager;
    AppBarWindow(std::weak_ptr<AppBarManager> manager, screens::Screen screen, AppBarEdge edge, AppBarMode mode);
    bool on_settings_change(appbar::Taskbar& taskbar, std::uintptr_t wparam, std::intptr_t lparam);
    bool on_window_pos_changed(std::intptr_t lparam);

    std::weak_ptr<AppBarManager> manager_;
    HWND window_ = nullptr;
    screens::Screen screen_;
    double width_ = 0.0;
    double height_ = 0.0;
    double scale_ = 1.0;
    tlx::PixelRect position_;
    std::weak_ptr<AppBarOwner> owner_;
    AppBarEdge edge_;
    std::uint32_t callback_message_ = 0;
    bool cache_valid_ = false;
    tlx::PixelRect cached_decided_;
    tlx::PixelRect cached_shell_;
    AppBarMode mode_;
    bool moving_ = false;
    bool raising_ = false;
    bool closing_ = false;
    bool setting_up_ = true;
    bool handles_screen_changes_ = true;
    bool in_front_ = true;
};

class AppBarManager : public AppBarMessageHandler, public std::enable_shared_from_this<AppBarManager> {
public:
    enum class List { Registered, AutoHide, Unreserved };

    // A manager that holds the Explorer helper and is told by it each time
    // Explorer's taskbar was hidden again. With a record path, the windows
    // of the bars registered with the shell are kept in that file while they
    // are registered (`appbar_record.h`).
    static std::shared_ptr<AppBarManager> create(std::shared_ptr<ExplorerHelper> explorer,
                                                 std::string record_path = {});
    AppBarManager(const AppBarManager&) = delete;
    AppBarManager& operator=(const AppBarManager&) = delete;

    std::shared_ptr<ExplorerHelper> explorer_helper() const override { return explorer_; }

    // --- Bars ---
    // Registers the bar when it is not registered, else unregisters it; the
    // callback message after a registration (0 as the shell), 0 after an
    // unregistration.
    std::uint32_t toggle_registration(const std::shared_ptr<AppBarWindow>& bar);
    bool is_registered(const AppBarWindow& bar) const;
    void add_auto_hide_bar(const std::shared_ptr<AppBarWindow>& bar);
    void add_unreserved_bar(const std::shared_ptr<AppBarWindow>& bar);
    // Removes the bar and every gone bar from one list.
    void remove_from_list(List list, const AppBarWindow* bar);
    // The live bars of one list, in order (a copy: the lists may change
    // while the caller walks it).
    std::vector<std::shared_ptr<AppBarWindow>> live_bars(List list) const;
    // The shell negotiation of a registered bar; true when the bar moved.
    bool place_bar(const std::shared_ptr<AppBarWindow>& bar);

    std::uint32_t callback_message() const { return callback_message_; }
    // The bar windows registered with the shell, as the record names them.
    const std::vector<HWND>& recorded_windows() const { return recorded_; }

    // --- Re-placing after Explorer's taskbar was hidden again ---
    static void on_explorer_taskbar_rehidden(const std::weak_ptr<AppBarManager>& manager);
    static void replace_registered_bars(const std::weak_ptr<AppBarManager>& manager, bool last);
    std::uint32_t last_replace_tick() const { return last_replace_tick_; }
    bool replace_pending() const { return replace_pending_; }
    // The two timers of the last re-place (300 ms, 1500 ms).
    const std::vector<dispatcher::TimerId>& replace_timers() const { return replace_timers_; }

    // --- The work area ---
    // The screen's bounds minus the registered Normal bars on it.
    tlx::PixelRect work_area_for(const screens::Screen& screen) const;
    // A monitor's work area before the program first set it, and the
    // monitor's bounds then.
    struct SavedWorkArea {
        HMONITOR monitor = nullptr;
        tlx::PixelRect bounds;
        tlx::PixelRect work_area;
        bool operator==(const SavedWorkArea&) const = default;
    };
    // As the shell: sets the screen's work area from its bars, saving the
    // monitor's earlier work area the first time.
    tlx::Result<void> update_work_area(const screens::Screen& screen);
    const std::vector<SavedWorkArea>& saved_work_areas() const { return saved_work_areas_; }
    // At shutdown as the shell: every screen gets its saved work area back,
    // or its bounds when none was saved or the screen's size changed since
    // (a work area of another display mode). Failures are ignored.
    void restore_work_areas() const;
    // The verification timer's body (1500 ms after a corrected placement).
    static void verify_work_area(const std::weak_ptr<AppBarWindow>& bar,
                                 const std::shared_ptr<ExplorerHelper>& explorer, HWND window);
    // Starts the 3000 ms check that a fix held.
    static dispatcher::TimerId schedule_work_area_check(const tlx::PixelRect& asked, HMONITOR monitor);
    static void check_work_area_kept(const tlx::PixelRect& asked, HMONITOR monitor);

    // --- Appbar messages of other programs (through the tray window) ---
    std::optional<std::intptr_t> handle_appbar_message(NotificationArea& area, const AppBarMessage& message) override;

private:
    AppBarManager(std::shared_ptr<ExplorerHelper> explorer, std::string record_path);
    // The bar window joins (true) or leaves the record of registered bars.
    void record_registration(HWND window, bool registered);
    std::vector<std::weak_ptr<AppBarWindow>>& list(List which);
    const std::vector<std::weak_ptr<AppBarWindow>>& list(List which) const;
    void add_to(List which, const std::shared_ptr<AppBarWindow>& bar);
    void start_verification(const std::shared_ptr<AppBarWindow>& bar);
    std::optional<std::intptr_t> forward_position_message(NotificationArea& area, const AppBarMessage& message);
    std::optional<std::intptr_t> find_auto_hide_bar(NotificationArea& area, std::uint32_t edge,
                                                    HMONITOR monitor) const;
    std::intptr_t taskbar_position(NotificationArea& area, const AppBarMessage& message) const;

    std::shared_ptr<ExplorerHelper> explorer_;
    std::vector<std::weak_ptr<AppBarWindow>> registered_;
    std::vector<std::weak_ptr<AppBarWindow>> auto_hide_;
    std::vector<std::weak_ptr<AppBarWindow>> unreserved_;
    std::vector<SavedWorkArea> saved_work_areas_;
    std::vector<dispatcher::TimerId> replace_timers_;
    // The record of the bars registered with the shell (none: not kept).
    std::string record_path_;
    std::vector<HWND> recorded_;
    bool record_failure_logged_ = false;
    std::uint32_t callback_message_ = 0;
    std::uint32_t last_replace_tick_ = 0;
    bool replace_pending_ = false;
};
