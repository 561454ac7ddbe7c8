#pragma once
// One taskbar: the bar on one screen edge. It owns the root element of the
// view "Taskbar.xaml" (type "Tallowin.Taskbar"), the layered host window
// "Tallowin_Taskbar" that shows it, and the `AppBarWindow` that reserves its
// edge; it is that bar's owner and the taskbar its window-message hook
// reaches. It gives the view the shared services through its data context,
// is found by the view's controls through the UI thread's taskbar list, and
// follows the settings, the full-screen programs and the start menu.
//
// The window manager opens one per screen (`open_taskbar`) and closes them
// all (`close`). Placement, auto-hide, dragging and the menu handlers are
// members too; their bodies are in placement.cpp, auto_hide.cpp, drag.cpp
// and handlers.cpp. UI thread only; every callback holds a weak link and
// does nothing once its taskbar is gone or closed.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/taskbar_seam.h"
#include "app/taskbar/bar_geometry.h"
#include "app/tray/tray_host.h"
#include "settings/record.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/mouse_hook.h"
#include "shell/runtime/screens.h"
#include "xaml/markup/node.h"
#include "xaml/styling/binding_source.h"
#include "xaml/tree/borrow.h"
#include "xaml/tree/tree.h"
#include "xaml/window/host_window.h"

class TasksService;
class NotificationArea;
struct FullScreenApp;

namespace dragdrop {
class DropRegistration;
}
class WindowManager;
struct AppServices;

namespace taskbar {

using TimePoint = std::chrono::steady_clock::time_point;

// What a taskbar takes from the system; tests replace parts of it for their
// thread (`set_environment_for_thread`).
struct Environment {
    // The parsed view of the bar (the embedded "Taskbar.xaml").
    std::function<xaml::NodePtr()> view;
    // The monotonic clock of the auto-hide slide.
    std::function<TimePoint()> now;
    // Whether the Shift key is down at this moment.
    std::function<bool()> shift_down;
    // Starts a program: its path and the whole command line; the system's
    // error code, 0 when it started.
    std::function<std::uint32_t(const std::string& application, const std::wstring& command_line)> start_process;
    // Opens a file through the shell ("open", no owner); false when the
    // shell reports a failure (it logs that itself).
    std::function<bool(std::string_view file, std::string_view arguments)> shell_execute;
    // The current local date and time, long date and long time of the
    // user's locale, joined by one blank.
    std::function<std::string()> date_time_text;
};
const Environment& environment();
// Parts left empty keep the system's.
void set_environment_for_thread(Environment environment);

// The root's data context: the tasks service ("Tasks", "TasksService") and
// the notification area ("NotificationArea"). It never changes.
class TaskbarContext final : public xaml::BindingSource {
public:
    TaskbarContext(std::shared_ptr<TasksService> tasks, std::shared_ptr<NotificationArea> area)
        : tasks_(std::move(tasks)), area_(std::move(area)) {}
    std::optional<xaml::Value> get(std::string_view name) override;
    std::uint64_t subscribe(xaml::SourceCallback) override { return 0; }
    void unsubscribe(std::uint64_t) override {}

private:
    std::shared_ptr<TasksService> tasks_;
    std::shared_ptr<NotificationArea> area_;
};

// A running slide of the auto-hide element.
struct AutoHideAnimation {
    TimePoint start;
    double from = 0;
    double to = 0;
    double delay_ms = 0;
    double duration_ms = 0;
    dispatcher::TimerId timer = 0;
    bool hiding = false;
    bool started = false;
};

// A drag of the bar with the mouse.
enum class DragMode : std::uint8_t { move = 0, resize = 1, none = 2 };
struct TaskbarDrag {
    mouse_hook::Token token = 0;
    std::int32_t start_x = 0;
    std::int32_t start_y = 0;
    DragMode mode = DragMode::none;
};

class Taskbar final : public ::Taskbar,
                      public AppBarOwner,
                      public appbar::Taskbar,
                      public tray_host::Host,
                      public std::enable_shared_from_this<Taskbar> {
    struct Private {};

public:
    // Builds, shows and wires one bar; none when its window cannot be made
    // (logged). The window manager passes the edge and auto-hide settings it
    // read when it opened its bars.
    static std::shared_ptr<Taskbar> create(std::shared_ptr<AppServices> services,
                                           std::weak_ptr<WindowManager> window_manager, const screens::Screen& screen,
                                           Edge edge, bool auto_hide);
    Taskbar(Private, std::shared_ptr<AppServices> services, std::weak_ptr<WindowManager> window_manager,
            std::shared_ptr<AppBarWindow> appbar);
    ~Taskbar() override;
    Taskbar(const Taskbar&) = delete;
    Taskbar& operator=(const Taskbar&) = delete;

    // ---- the window manager's side ----
    const screens::Screen& screen() const override;
    // Tears the bar down (once): subscriptions, timers, a drag, the appbar,
    // the window, the view, the taskbar list's entry.
    void close() override;
    void place_again() override;

    // ---- the record ----
    const xaml::ElementPtr& root() const { return root_; }
    const std::shared_ptr<AppBarWindow>& appbar() const { return appbar_; }
    const std::shared_ptr<AppServices>& services() const { return services_; }
    // The host window; a fatal internal error before it exists or after
    // the teardown.
    host::HostWindowPtr host() const;
    std::optional<host::HostWindowPtr> host_if_any() const { return host_.get("the taskbar's host"); }
    HWND window() const;
    bool closed() const { return closed_; }
    double unlocked_size() const { return unlocked_size_; }
    double row_height() const { return row_height_; }
    double auto_hide_offset() const { return auto_hide_offset_; }
    std::optional<AutoHideAnimation> animation() const { return animation_.get("the auto-hide slide"); }
    std::optional<dispatcher::TimerId> hold_timer() const { return hold_timer_; }
    TaskbarDrag drag() const { return drag_.get("the taskbar drag"); }
    std::int32_t pending_edge() const { return pending_edge_; }
    bool allow_auto_hide() const { return allow_auto_hide_; }
    bool blur_applied() const { return blur_applied_; }
    bool transparency_allowed() const { return transparency_allowed_; }
    std::optional<dispatcher::TimerId> maximized_poll() const { return maximized_poll_; }
    std::optional<std::uint64_t> settings_token() const { return settings_token_; }

    // Inputs of `update_allow_auto_hide` that other parts change.
    std::int32_t open_popups = 0;
    bool mouse_over = false;
    bool drag_over = false;
    bool context_menu_open = false;
    bool start_menu_open = false;
    bool reconcede_pending = false;
    // Keyboard modes running on the bar (app/taskbar_keys): while above 0
    // the bar stays shown.
    std::uint32_t keyboard_mode_count = 0;

    // ---- the bar's owner (the appbar calls these) ----
    void screen_changed(const std::shared_ptr<AppBarWindow>& bar, ScreenChange kind) override;
    void set_hidden_for_arrange(bool hidden) override;
    void request_layout() override;
    void update_appbar_properties(const std::shared_ptr<AppBarWindow>& bar) override;

    // ---- what the window-message hook reaches ----
    std::shared_ptr<AppBarWindow> appbar_window() const override { return appbar_; }
    std::shared_ptr<appbar::Dictionary> dictionary() const override;
    std::shared_ptr<appbar::WindowManager> window_manager() const override;
    std::shared_ptr<WindowManager> manager() const { return window_manager_.lock(); }

    // ---- what the notification area's controls reach ----
    bool on_primary_screen() const override { return appbar_->screen().is_primary; }
    // A menu or popup of the bar opened or closed: `open_popups` and the
    // auto-hide follow.
    void popup_opened() override;
    void popup_closed() override;
    void open_notification_properties() override;

    // ---- settings ----
    void on_setting_changed(zq_settings::SettingId code);

    // ---- placement (placement.cpp) ----
    // The root's properties that the themes style the bar by.
    void update_appbar_properties();
    // The sizes from the theme and the settings; with `reposition` the bar
    // moves when its thickness changed.
    void update_row_height(bool reposition);
    void update_start_button_visibility();
    // The bar's rectangle and edge into the notification area, and the
    // tray windows onto the bar.
    void sync_tray_window_rect() override;
    void update_blur_behind();
    void update_maximized_appearance();
    // One run of the maximized-window poll.
    void poll_maximized_windows();

    // ---- auto-hide and full screen (auto_hide.cpp) ----
    // What the slide moves (the root's "AutoHideElement"); none without one.
    xaml::ElementPtr auto_hide_element() const;
    void update_allow_auto_hide();
    void animate_auto_hide(bool hide, bool at_once);
    void auto_hide_frame();
    void set_auto_hide_offset(double offset);
    void hold_auto_hide();
    // The hold timer's end.
    void on_hold_ended();
    bool has_full_screen_app() const;
    void update_fullscreen_state();
    void concede_to_fullscreen_app(const FullScreenApp& app);
    void return_to_normal_state();
    void on_start_menu_changed(bool open);
    void on_window_activated(HWND window);

    // ---- moving and resizing (drag.cpp) ----
    // Whether the pointer (now) is in the grip band.
    bool is_on_resize_edge() const;
    // Whether a screen point is in the grip band.
    bool is_on_resize_edge_at(std::int32_t x, std::int32_t y) const;
    // Starts a drag pressed at a screen point: a resize when the press was in
    // the grip band, else a move measured from the press. Where the pointer
    // is by the time this runs does not count.
    void start_mouse_drag_hook(std::int32_t press_x, std::int32_t press_y);
    // A point of a pointer event of the view (logical window units) on the
    // screen.
    std::pair<std::int32_t, std::int32_t> screen_point(const xaml::EventArgs& args) const;
    void on_drag_mouse_event(const mouse_hook::MouseEvent& event);
    void resize_step(std::int32_t x, std::int32_t y);
    void apply_pending_edge();
    void end_drag();
    void update_cursor();

    // ---- handlers (handlers.cpp) ----
    // Runs the view's handler of that name; pointer handlers take the
    // pointer's position from the event's arguments.
    void run_handler(std::string_view handler, const xaml::EventArgs& args);
    void run_handler(std::string_view handler);

private:
    void build(bool auto_hide);
    bool make_window();
    void keep_tooltips_off_the_bar();
    void subscribe_all();
    void wire_root_handlers();
    void set_root_property(std::string_view name, xaml::Value value);
    void set_root_layout_rounding();
    void apply_flow_direction();
    void end_animation();

    xaml::ElementPtr root_;
    std::shared_ptr<AppBarWindow> appbar_;
    std::shared_ptr<AppServices> services_;
    std::weak_ptr<WindowManager> window_manager_;
    std::shared_ptr<appbar::Dictionary> theme_reloader_;
    xaml::BorrowCell<std::optional<host::HostWindowPtr>> host_;
    double unlocked_size_ = 0;
    double row_height_ = 0;
    std::optional<dispatcher::TimerId> hold_timer_;
    double auto_hide_offset_ = 0;
    xaml::BorrowCell<std::optional<AutoHideAnimation>> animation_;
    xaml::BorrowCell<TaskbarDrag> drag_;
    std::optional<std::uint64_t> settings_token_;
    std::optional<dispatcher::TimerId> maximized_poll_;
    xaml::BorrowCell<std::vector<std::uint64_t>> tasks_tokens_;
    std::optional<std::uint64_t> full_screen_token_;
    std::optional<std::uint64_t> start_menu_key_;
    std::unique_ptr<dragdrop::DropRegistration> drop_;
    std::int32_t pending_edge_ = -1;
    bool allow_auto_hide_ = false;
    bool blur_applied_ = false;
    bool transparency_allowed_ = false;
    bool closed_ = false;
};

// Opens a taskbar for the window manager (its `Environment::open_taskbar`).
std::shared_ptr<::Taskbar> open(const std::shared_ptr<AppServices>& services,
                                const std::shared_ptr<WindowManager>& window_manager, const screens::Screen& screen,
                                Edge edge, bool auto_hide);

// The UI thread's taskbars: (root, weak taskbar) in opening order.
std::vector<std::pair<xaml::ElementPtr, std::weak_ptr<Taskbar>>> taskbar_list();

// The taskbar that shows an element: the element's own "Host" holds the
// root of one of the thread's taskbars. None for an element without "Host",
// a "Host" that is no taskbar root, or a taskbar that is gone.
std::shared_ptr<Taskbar> taskbar_host(const xaml::ElementPtr& element);

// Shows (Visible) or collapses the element of that name in the root's name
// scope; an unknown name does nothing.
void set_element_visible(const xaml::ElementPtr& root, std::string_view name, bool visible);

// The theme's "AllowsTransparency": only a Boolean true counts.
bool theme_allows_transparency();
// The setting `AllowBlurBehind` on and the theme allowing transparency.
bool blur_behind_wanted();
// The theme's sizes (a missing resource counts as 0).
ThemeSizes theme_sizes();

// The current local date and time as "Copy date and time" puts it on the
// clipboard: the long date and the long time of the user's locale, joined
// by one blank.
std::string current_date_time_text();

// The command line of a new instance: the program quoted and, when the run
// was given a data folder, "--data-dir" with that folder.
std::wstring restart_command_line(std::string_view exe, const std::optional<std::string>& data_folder);

// Starts a new instance of the program on the given data folder, or without
// one on this run's (passed on when the run was given one); none when it
// started, else the error text ("Unable to restart Tallowix: ...").
std::optional<std::string> start_new_instance(const std::optional<std::string>& data_folder = std::nullopt);
// `start_new_instance`; true when it started. A failure is logged and shown,
// and the program goes on.
bool restart_program(const std::optional<std::string>& data_folder = std::nullopt);

}  // namespace taskbar
