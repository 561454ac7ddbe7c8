#pragma once
// The application on the UI thread: `App::create` builds the services in
// their fixed order, `App::run` opens the taskbars, runs the message loop
// and afterwards takes everything down again in its fixed order, giving
// back what other programs see (the tray windows, Explorer's taskbar, the
// work area). UI thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/logging.h"
#include "settings/record.h"

class WindowManager;
struct AppServices;
struct tagMSG;

namespace render {
class ThreadGraphics;
}

namespace app {

// Registers the program's own control types with the XAML engine (the
// views' vocabulary), as start-up does; once per process.
void register_control_types();

class App {
public:
    // Start-up: the dispatcher window, the shell check, the settings, the
    // log files and sinks, the crash handlers, the XAML set-up, the tray
    // and tasks services and the rest, in this order. Nothing the user sees
    // is opened yet. Once per process, on the thread that runs the loop,
    // with OLE initialised on it.
    static App create();

    // The run: the language and theme, the window manager with the
    // taskbars, the Explorer-restart monitor, the timed end, the message
    // loop, then shutdown. The exit code is the wParam of the WM_QUIT that
    // ended the loop. `app` is emptied.
    static int run(App app, std::optional<std::uint32_t> exit_after, std::optional<std::string> snapshot);

    std::optional<logging::SinkId> file_sink;
    std::optional<logging::SinkId> debugger_sink;
    std::optional<std::uint64_t> log_level_token;
    std::shared_ptr<AppServices> services;
    std::shared_ptr<WindowManager> window_manager;
    // The thread's graphics, from start-up until the process ends.
    std::shared_ptr<render::ThreadGraphics> graphics;
    bool sinks_taken = false;

    // Removes the log sinks and the log-level listener, once.
    void drop_log_sinks();
};

// Shutdown's part of the services, in order: the work areas put back (only
// as the shell), full-screen detection, the start-menu monitor, the system
// icons, the tray service (which, beside Explorer, broadcasts
// "TaskbarCreated"), the tasks service, the hotkeys, the window search.
void shut_down_services(const std::shared_ptr<AppServices>& services);

// The keys of the tray icons that are always shown: the `Identifier` of
// every `NotifyIconBehaviors` entry with `AlwaysShow` that has one, in list
// order.
std::vector<std::string> pinned_icon_keys(const zq_settings::Settings& settings);

// "TALLOWIN_TEST_THEME" (when set to valid text) changes the `Theme` setting
// as any settings change does: saved and announced when it differs.
void apply_test_theme();

// Posts WM_QUIT with the code (the run's exit code) the first time it is
// called on a thread.
void quit_once(int code = 0);

// The thread's message loop: takes messages with `get_message` (GetMessageW's
// contract: 0 for WM_QUIT, -1 for an error, else a message) and translates
// and dispatches each. Only WM_QUIT ends it, with the quit's wParam as the
// code; an error return is logged (the first one of the loop, and at the
// end how many there were) and the loop goes on. The one-argument form takes GetMessageW for any window of the
// thread.
using MessageSource = std::function<int(tagMSG& message)>;
int run_message_loop(const MessageSource& get_message);
int run_message_loop();

// The listener of `DebugLogging`: the log's minimum level follows it.
void on_debug_logging_changed(zq_settings::SettingId code);
// The listener the run subscribes: `Theme` and `TaskbarScale` set the icon
// size, `UseSoftwareRendering` switches the renderer.
void on_setting_changed(const std::shared_ptr<AppServices>& services, zq_settings::SettingId code);

// The settings' save-error handler: the first failure of a thread posts a
// warning box; later ones add nothing.
void on_settings_save_error(const std::string& error);
inline constexpr std::string_view save_warning_tail =
    "\r\n\r\nYour changes apply now but may be lost when Tallowix restarts.";

// The thread's window manager, for the taskbar keyboard navigation (the
// run stores it; none before or once it is gone).
std::shared_ptr<WindowManager> thread_window_manager();
void set_thread_window_manager(const std::weak_ptr<WindowManager>& manager);

// The timed end of "--exit-after n": the run ends after n seconds, and the
// snapshot (when one is named) is taken a second before, though not before
// the first second is over. Delays in milliseconds, saturated.
struct TimedEnd {
    std::uint32_t quit_ms = 0;
    std::optional<std::uint32_t> snapshot_ms;
};
TimedEnd timed_end(std::uint32_t exit_after_seconds, bool with_snapshot);

// In a run that ends when its self-tests are done (`self_tests::ends_when_done`)
// the snapshot comes after them, and not before this (nor before its time in
// a plain run, when that is sooner).
inline constexpr std::uint32_t self_test_snapshot_earliest_ms = 3000;

// A self-test switched on by its environment variable.
struct SelfTest {
    std::string_view variable;
    std::uint32_t delay_ms;
};
inline constexpr SelfTest self_tests[] = {
    {"TALLOWIN_TEST_GROUPING", 3000}, {"TALLOWIN_TEST_CRASH", 3000},    {"TALLOWIN_TEST_DESKTOPS", 3000},
    {"TALLOWIN_TEST_FEATURES", 3000}, {"TALLOWIN_TEST_USABILITY", 14000}, {"TALLOWIN_TEST_LANGUAGE", 3000},
    {"TALLOWIN_TEST_COMBO", 3000},    {"TALLOWIN_TEST_MENUCLICK", 3000}, {"TALLOWIN_TEST_INTERACT", 2000},
};
// The self-tests to arm: only with a snapshot name, and only those whose
// variable exists (`variable_set`).
std::vector<SelfTest> self_tests_to_arm(const std::function<bool(std::string_view variable)>& variable_set,
                                        bool with_snapshot);

}  // namespace app
