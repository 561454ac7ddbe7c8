#pragma once
// The window manager owns the taskbars, one per screen (or only the primary
// screen's while `ShowMultiMon` is off), and the list of screens they were
// opened for. It re-opens every taskbar when the screen setup changes
// (checked 1.5 s after the last display message), when `ShowMultiMon`
// changes, after Explorer restarts and when a taskbar asks for it.
//
// A bar that cannot be opened (its window not made, on a busy machine) is
// tried again after a growing delay (0.5, 1, 2, 4, 8 and 16 s). When no bar
// at all could be opened by then, the run ends with exit code 3, and its
// shutdown gives the desktop back: the user is never left without a
// taskbar.
//
// The application holds it, and queued work that needs it; everything else
// holds a weak link. UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/core/taskbar_seam.h"
#include "settings/record.h"
#include "shell/appbars/appbar.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/screens.h"

struct AppServices;

class WindowManager : public appbar::WindowManager, public std::enable_shared_from_this<WindowManager> {
public:
    // What the window manager reads of the system and whom it asks for a
    // taskbar; tests replace them.
    struct Environment {
        std::function<std::vector<screens::Screen>()> all_screens = screens::all_screens;
        // The primary monitor's record, or the 1024 x 768 fallback screen.
        std::function<screens::Screen()> primary_screen = screens::primary_screen;
        TaskbarOpener open_taskbar = ::open_taskbar;
        // A one-shot timer of the UI thread (the retries).
        std::function<dispatcher::TimerId(std::uint32_t delay_ms, std::function<void()> work)> set_timer =
            [](std::uint32_t delay_ms, std::function<void()> work) {
                return dispatcher::set_timer(delay_ms, false, std::move(work));
            };
        std::function<void(dispatcher::TimerId)> kill_timer = dispatcher::kill_timer;
        // No bar could be opened: ends the run with `no_taskbar_exit_code`.
        std::function<void()> no_taskbar = end_without_taskbar;
    };

    static inline constexpr std::uint32_t screen_check_delay_ms = 1500;
    // The waits before the tries after the first.
    static inline constexpr std::uint32_t retry_delays_ms[] = {500, 1000, 2000, 4000, 8000, 16000};
    static inline constexpr int no_taskbar_exit_code = 3;
    static void end_without_taskbar();

    static std::shared_ptr<WindowManager> create(std::shared_ptr<AppServices> services);
    static std::shared_ptr<WindowManager> create(std::shared_ptr<AppServices> services, Environment environment);
    WindowManager(const WindowManager&) = delete;
    WindowManager& operator=(const WindowManager&) = delete;
    // Kills a pending screen check and ends the settings subscription.
    ~WindowManager() override;

    // Opens a taskbar on each chosen screen (appended to the list) and
    // records every screen; a screen whose bar cannot be opened is tried
    // again later (a pending retry of an earlier opening is dropped).
    void open_taskbars();
    // Takes the whole list out and tears every taskbar down.
    void close_taskbars();
    // Closes and opens again; a call while this runs does nothing.
    void reopen_taskbars();
    // Restarts the 1.5 s delay after which the screens are compared.
    void schedule_screen_check() override;
    // The same for a display or device change: when the check finds the
    // same screens, every bar places itself again (a new display mode gives
    // each monitor its whole area back as work area).
    void display_changed();
    // The delay's end: re-opens when the screens differ from the recorded
    // ones (work areas aside); otherwise, after a display change, every bar
    // places itself again.
    void check_screens();

    // Reads the screens again without re-opening a bar: the bars without
    // `ShowMultiMon` follow a display change themselves.
    void record_screens();
    bool has_screen(HMONITOR monitor) const;
    // The first taskbar on the primary screen, or none.
    std::shared_ptr<Taskbar> primary_taskbar() const;

    // Subscribes `on_setting_changed` and keeps its token; `unsubscribe`
    // ends it.
    void subscribe_settings();
    void unsubscribe_settings();
    // `ShowMultiMon` queues a re-open on the dispatcher (weak link); other
    // codes do nothing.
    static void on_setting_changed(const std::weak_ptr<WindowManager>& manager, zq_settings::SettingId code);
    // Queues a re-open that keeps the window manager alive until it runs.
    static void queue_reopen(const std::shared_ptr<WindowManager>& manager);

    const std::shared_ptr<AppServices>& services() const { return services_; }
    std::vector<std::shared_ptr<Taskbar>> taskbars() const { return taskbars_; }
    std::vector<screens::Screen> screens() const { return screens_; }
    std::optional<dispatcher::TimerId> screen_check_timer() const { return screen_check_timer_; }
    std::optional<std::uint64_t> settings_token() const { return settings_token_; }
    bool screen_check_pending() const { return screen_check_pending_; }
    bool display_change_pending() const { return display_change_pending_; }
    bool reopening() const { return reopening_; }
    std::optional<dispatcher::TimerId> retry_timer() const { return retry_timer_; }

private:
    WindowManager(std::shared_ptr<AppServices> services, Environment environment);
    // Opens a bar on each screen; `tries` is how often they were tried
    // before. The screens left without a bar are tried again later.
    void open_on(const std::vector<screens::Screen>& chosen, std::size_t tries);
    void cancel_retry();

    std::shared_ptr<AppServices> services_;
    Environment environment_;
    std::vector<std::shared_ptr<Taskbar>> taskbars_;
    std::vector<screens::Screen> screens_;
    std::optional<dispatcher::TimerId> screen_check_timer_;
    std::optional<std::uint64_t> settings_token_;
    std::optional<dispatcher::TimerId> retry_timer_;
    bool screen_check_pending_ = false;
    bool display_change_pending_ = false;
    bool reopening_ = false;
};

// Whether two screen lists are the same setup: the same length and, pair by
// pair, the same bounds, device name, primary flag and monitor. Work areas
// do not count.
bool same_screen_setup(const std::vector<screens::Screen>& a, const std::vector<screens::Screen>& b);
