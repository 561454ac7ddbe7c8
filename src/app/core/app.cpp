/*
 * Builds and runs the application on the UI thread. `App::create` starts the dispatcher, settings,
 * logging, the control types and the shell services in a fixed order. `App::run` applies theme and
 * language, opens the taskbars through a WindowManager, and arms the self-tests and a timed end.
 * It then runs the message loop and tears everything down after it. ThreadRecord holds per-thread
 * state: a weak link to the window manager and flags that make quitting and the save warning
 * happen once. `timed_end` and `self_tests_to_arm` only compute, with no window needed.
 */
#include "app/core/app.h"

#include <windows.h>

#include <algorithm>
#include <limits>
#include <utility>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/core/crash.h"
#include "app/core/explorer_monitor.h"
#include "app/core/hotkeys.h"
#include "app/core/later_services.h"
#include "app/language/language_controls.h"
#include "app/search/search_hotkey.h"
#include "app/search/search_window.h"
#include "app/core/log_files.h"
#include "app/core/version.h"
#include "app/core/window_manager.h"
#include "app/clock/clock.h"
#include "app/desktops/virtual_desktops.h"
#include "app/presentation/app_types.h"
#include "app/start/start_controls.h"
#include "app/toolbars/toolbar_controls.h"
#include "app/start/start_menu_monitor.h"
#include "app/sysicons/system_icons.h"
#include "app/tray/tray_controls.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/presentation/message_box.h"
#include "app/presentation/time_zones.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_items.h"
#include "app/taskbar/taskbar.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "base/version.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/appbar_record.h"
#include "shell/appbars/fullscreen.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/screens.h"
#include "shell/runtime/session.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/explorer.h"
#include "shell/tray/tray.h"
#include "xaml/render/device.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/resources.h"

namespace app {

namespace {

// What the UI thread keeps of the run besides the `App`.
struct ThreadRecord {
    // Weak, so the record never keeps the manager alive beyond the references the run holds.
    std::weak_ptr<WindowManager> window_manager;
    // Set by quit_once, so the quit message is posted once per thread however many timers call it.
    bool quit_posted = false;
    // Set by the first failed save; later failures show no warning.
    bool save_error_reported = false;
};

ThreadRecord& thread_record() {
    // Each thread gets its own record, made on the first call from that thread.
    static tlx::PerThread<ThreadRecord> records;
    return records.get_or_leaked();
}

std::uint32_t saturated_ms(std::uint32_t seconds) {
    constexpr std::uint32_t most = std::numeric_limits<std::uint32_t>::max();
    // Example: 5 seconds give 5000. 4294968 seconds exceed max / 1000 (4294967) and give the
    // largest value instead of wrapping.
    return seconds > most / 1000 ? most : seconds * 1000;
}

// The application dictionary with the menu's text-rendering converter.
xaml::DictionaryPtr make_application_resources() {
    auto resources = xaml::ResourceDictionary::create();
    // When the converter cannot be created, a null value is inserted under the key instead.
    const auto converter = converters::create(std::string(converters::type_prefix) + "BoolToTextRenderingModeConverter");
    xaml::ResourceDictionary::insert(resources, xaml::ResourceKey::from_name("menuTextRenderingModeConverter"),
                                     converter.value_or(xaml::Value::null()));
    tree::set_application_resources(resources);
    return resources;
}

void show_settings_save_warning(const std::string& text) {
    message_box::show(nullptr, text, "Tallowix", MB_ICONWARNING | MB_OK);
}

void apply_software_rendering() {
    const bool on = zq_settings::with([](const zq_settings::Settings& s) { return s.use_software_rendering; });
    render::set_software_rendering(on);
}

void log_environment() {
    const auto version = winhelpers::windows_version();
    logging::log(logging::info, fmt::format("Windows {}.{}.{}", version.major, version.minor, version.build));
    logging::log(logging::info,
                 fmt::format("Data folder: {} (portable: {})", paths::data_folder(), paths::is_portable()));
    for (const auto& screen : screens::all_screens())
        logging::log(logging::info,
                     fmt::format("Screen {}{}: bounds {}, work area {}", screen.device_name,
                                 screen.is_primary ? " (primary)" : "", tlx::to_string(screen.bounds),
                                 tlx::to_string(screen.work_area)));
}

bool variable_exists(std::string_view variable) {
    // Used as the test for which self-tests to arm and for whether the run ends when its tests are
    // done.
    return paths::environment_variable(tlx::to_wide(variable).c_str()).has_value();
}

// The snapshot of a run that does not end by its self-tests: taken at its
// time, or as the run ends when something else ends it sooner.
struct TimedSnapshot {
    std::shared_ptr<WindowManager> manager;
    std::string name;
    bool taken = false;
    bool timed_end = false;

    void take() {
        // The exchange makes take run the snapshot at most once, whether the snapshot timer or the
        // run's end calls it first.
        if (std::exchange(taken, true)) return;
        self_tests::run("snapshot", manager, name);
    }
};

// With `ending` (a run that ends when its self-tests are done) the snapshot
// comes after them and the end only guards the run. The snapshot of another
// run, if any, is returned.
std::shared_ptr<TimedSnapshot> arm_timed_end(std::optional<std::uint32_t> exit_after,
                                             const std::optional<std::string>& snapshot,
                                             const std::shared_ptr<WindowManager>& manager, bool ending) {
    // Without an exit time nothing is armed and no timed snapshot exists.
    if (!exit_after) return nullptr;
    const TimedEnd end = timed_end(*exit_after, snapshot.has_value());
    std::shared_ptr<TimedSnapshot> timed;
    // An ending run hands its snapshot to the self-test ending at the earlier of its own time and
    // self_test_snapshot_earliest_ms. The run quits when that ending completes.
    if (end.snapshot_ms && ending) {
        self_tests::begin_ending(
            std::min(*end.snapshot_ms, self_test_snapshot_earliest_ms),
            [manager, name = *snapshot] { self_tests::run("snapshot", manager, name); }, [] { quit_once(); });
    } else if (end.snapshot_ms) {
        // Otherwise the snapshot is shared between its own timer and the run's end, so whichever
        // comes first takes it.
        timed = std::make_shared<TimedSnapshot>(TimedSnapshot{manager, *snapshot});
        dispatcher::set_timer(*end.snapshot_ms, false, [timed] { timed->take(); });
    }
    // The guard is armed in both cases. It marks timed_end, so the code after the loop does not
    // take a snapshot the timed end skipped.
    dispatcher::set_timer(end.quit_ms, false, [seconds = *exit_after, timed] {
        self_tests::guard_reached(seconds);
        if (timed) timed->timed_end = true;
        quit_once();
    });
    return timed;
}

// Each self-test of an ending run is a piece of its work from the moment
// it is armed.
void arm_self_tests(const std::optional<std::string>& snapshot, const std::shared_ptr<WindowManager>& manager,
                    bool ending) {
    // Nothing is armed without a snapshot name.
    const auto armed = self_tests_to_arm(&variable_exists, snapshot.has_value());
    for (const SelfTest& test : armed) {
        self_tests::WorkToken work;
        // In an ending run, each test except TALLOWIN_TEST_CRASH begins a piece of the ending's
        // work when armed. The token carries that work into the test's run.
        if (ending && test.variable != "TALLOWIN_TEST_CRASH") work = self_tests::begin_work(std::string(test.variable));
        dispatcher::set_timer(test.delay_ms, false,
                              [test, manager, name = snapshot.value_or(std::string()), work = std::move(work)] {
                                  self_tests::run(test.variable, manager, name, work);
                              });
    }
}

// Traces "startup: bar filled" once the work the bars' Loaded handlers
// started has run: no posted work waits and no bar has a layout pass
// pending, so that every bar has drawn what it holds. It looks from a
// one-shot timer, whose tick comes only when no posted message waits, and
// again 10 ms later while something is pending, at most 500 times (a bar
// that never settles is not traced as filled). Only while the start-up is
// traced.
void trace_bars_filled(const std::weak_ptr<WindowManager>& weak, int rounds_left = 500) {
    // Only the first call checks TALLOWIN_TRACE; later rounds come with fewer than 500 left.
    if (rounds_left == 500 && !paths::environment_variable(L"TALLOWIN_TRACE")) return;
    // The first look uses a 0 ms timer; later looks wait 10 ms.
    dispatcher::set_timer(rounds_left == 500 ? 0 : 10, false, [weak, rounds_left] {
        const auto manager = weak.lock();
        if (!manager) return;
        bool pending = dispatcher::queued_work() > 0;
        for (const auto& bar : manager->taskbars())
            if (const auto taskbar = std::dynamic_pointer_cast<taskbar::Taskbar>(bar))
                if (const auto host = taskbar->host(); host && host->state()->layout_pending) pending = true;
        if (!pending) return logging::trace("startup: bar filled");
        // When rounds_left reaches 1, the chain stops without a trace.
        if (rounds_left > 1) trace_bars_filled(weak, rounds_left - 1);
    });
}

}  // namespace

int run_message_loop(const MessageSource& get_message) {
    MSG message{};
    // Counts the messages that could not be taken. Only the first failure is logged with its error
    // text; the total is logged after the loop.
    std::uint64_t errors = 0;
    for (;;) {
        const int got = get_message(message);
        // GetMessageW answers 0 for WM_QUIT, which ends the loop.
        if (got == 0) break;
        if (got < 0) {
            // Not a quit: the message could not be taken (Wine fails so on a
            // WM_COPYDATA of some megabytes from another program). The loop
            // goes on; what `message` holds now means nothing.
            if (errors++ == 0) {
                const DWORD code = GetLastError();
                logging::log(logging::warning, fmt::format("App: A message could not be taken ({}); going on",
                                                           files::system_error_text(code)));
            }
            continue;
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    if (errors > 0)
        logging::log(logging::info, fmt::format("App: {} message(s) in all could not be taken", errors));
    // After WM_QUIT, wParam holds the code given to PostQuitMessage.
    return static_cast<int>(message.wParam);
}

int run_message_loop() {
    // Takes every message for every window of the thread.
    return run_message_loop([](MSG& message) { return static_cast<int>(GetMessageW(&message, nullptr, 0, 0)); });
}

void register_control_types() {
    // Comes first, because the clock's register_type must follow app_types::register_all.
    app_types::register_all();
    task_controls::register_types();
    tray_controls::register_all();
    tray_clock::register_type();
    start_controls::register_all();
    toolbar_controls::register_all();
    language_controls::register_all();
}

App App::create() {
    App app;
    // The dispatcher's window and cross-thread delivery come before settings, logging and any
    // service.
    dispatcher::window();
    dispatcher::start_cross_thread_delivery();
    set_running_as_shell(no_shell_window());
    // Settings are initialized before logging and the services, which read them.
    zq_settings::init();
    // The properties window's lists and the clock's tooltip want the
    // system's time zones: read on a thread of their own from now on.
    datetime::system_zone_list().start();

    // The sinks and the log-level subscription are kept on the App, so drop_log_sinks can remove
    // them at the end of run.
    app.file_sink = logger::open_log_files();
    app.debugger_sink = logging::add_sink(std::make_shared<logging::DebuggerLogSink>(), true);
    app.log_level_token = zq_settings::subscribe(&on_debug_logging_changed);
    crash::install_handlers();
    zq_settings::set_save_error_handler(&on_settings_save_error);

    app.graphics = std::make_shared<render::ThreadGraphics>();
    // Control types are registered after the thread's graphics exist and before any service is
    // made.
    register_control_types();

    auto services = std::make_shared<AppServices>();
    // The tray starts with the keys of icons whose behavior is AlwaysShow.
    services->tray = NotificationArea::create(zq_settings::with(&pinned_icon_keys));
    services->appbars =
        AppBarManager::create(ExplorerHelper::create(), paths::data_file_path(appbar::record_file_name));
    services->dictionaries = dictionary::Dictionary::create(make_application_resources());

    logging::trace("tray: start");
    services->tray->start_tray_service();
    logging::trace("tray: initialized");
    services->tray->set_appbar_handler(services->appbars);

    // The tasks service is made with the tray's window, so it follows start_tray_service.
    services->tasks = TasksService::create(services->tray->tray_window());
    services->full_screen = FullScreenHelper::create(services->tasks);
    logging::trace("tasks: start");
    services->tasks->start();
    logging::trace("tasks: initialized");

    services->start_menu = std::make_shared<StartMenuMonitor>();
    start_menu::start(services->start_menu);
    services->hotkeys = std::make_shared<HotkeyManager>();
    hotkeys::start(services->hotkeys);
    Session::start();

    // Windows that a virtual-desktops journal still lists as hidden are shown again, with 2000
    // passed as the limit. Those shown go to the new VirtualDesktops; those still hidden stay in
    // the journal.
    const virtual_desktops::Recovery recovery = virtual_desktops::recover(paths::data_folder(), 2000);
    if (recovery.still_hidden > 0)
        logging::log(logging::warning,
                     fmt::format("VirtualDesktops: {} hidden window(s) did not show again yet; they stay in the "
                                 "recovery journal",
                                 recovery.still_hidden));
    virtual_desktops::VirtualDesktops::Options desktop_options;
    desktop_options.recovered = recovery.shown;
    services->virtual_desktops = virtual_desktops::VirtualDesktops::create(services->tasks, desktop_options);
    // System icons start only when the tray service started.
    if (!services->tray->start_failed()) system_icons::start(services->tray);

    search_window::install_hotkey(services);
    app.services = std::move(services);
    return app;
}

int App::run(App app, std::optional<std::uint32_t> exit_after, std::optional<std::string> snapshot) {
    logging::log(logging::info, fmt::format("Tallowix {} starting (running as shell: {})", version, running_as_shell()));
    log_environment();
    const std::shared_ptr<AppServices> services = app.services;
    // An App without services ends the process here.
    if (!services) fatal::fatal_error("services");

    apply_test_theme();
    apply_software_rendering();
    services->dictionaries->load_language();
    services->dictionaries->apply_theme();
    shell_bridge::apply_icon_size(*services->tasks);
    // The token is kept so the subscription can be removed after the loop.
    const std::uint64_t settings_token =
        zq_settings::subscribe([services](zq_settings::SettingId code) { on_setting_changed(services, code); });

    logging::trace("startup: window manager");
    auto manager = WindowManager::create(services);
    // Explorer's own taskbar is hidden while these bars are open and shown again after
    // close_taskbars.
    if (const auto explorer = services->explorer()) explorer->set_explorer_taskbar_hidden(true);
    manager->subscribe_settings();
    manager->open_taskbars();
    explorer_monitor::create(manager, services);
    logging::trace("startup: taskbars open");
    trace_bars_filled(manager);

    services->start_menu->window_manager = manager;
    // The thread keeps only a weak link to the manager.
    set_thread_window_manager(manager);
    hotkeys::connect(services);
    logging::trace("startup: keys taken");
    app.window_manager = manager;

    for (const auto& diagnostic : apply::take_diagnostics())
        logging::log(logging::debug, fmt::format("XAML: {}", diagnostic.display()));
    const bool ending = self_tests::ends_when_done(exit_after.has_value(), snapshot.has_value(), &variable_exists);
    const std::shared_ptr<TimedSnapshot> timed_snapshot = arm_timed_end(exit_after, snapshot, manager, ending);
    arm_self_tests(snapshot, manager, ending);
    // The local strong reference is dropped. Through the loop, app.window_manager and the armed
    // timers' captures hold the manager.
    manager.reset();

    const int code = run_message_loop();

    logging::trace("message loop ended");
    // Completes the self-test ending however the loop ended.
    self_tests::finish_ending();
    // Ended before the snapshot's time, and not by the timed end (which
    // comes after it, or first with "--exit-after 0"): the snapshot shows
    // the bars as the run ends.
    if (timed_snapshot && !timed_snapshot->timed_end) timed_snapshot->take();
    // The explorer monitor is destroyed before the bars close.
    explorer_monitor::destroy();
    services->virtual_desktops->shutdown();
    // Moving out empties app.window_manager, so the manager is closed at most once.
    if (auto closing = std::move(app.window_manager)) {
        closing->unsubscribe_settings();
        closing->close_taskbars();
        if (const auto explorer = services->explorer()) explorer->set_explorer_taskbar_hidden(false);
    }
    logging::trace("window manager disposed");

    zq_settings::unsubscribe(settings_token);
    shut_down_services(std::move(app.services));
    logging::log(logging::info, "Tallowix exiting");
    logging::trace("logged exit");
    // The log sinks are dropped only after the exit is logged.
    app.drop_log_sinks();
    logging::trace("logger dropped");
    logging::trace("on_exit done");
    return code;
}

void shut_down_services(const std::shared_ptr<AppServices>& services) {
    // Work areas are given back only when running as the shell.
    if (running_as_shell() && services->appbars) services->appbars->restore_work_areas();
    if (services->full_screen) services->full_screen->stop();
    if (services->start_menu) services->start_menu->stop();
    system_icons::stop();
    if (services->tray) services->tray->stop_tray_service();
    if (services->tasks) services->tasks->stop();
    hotkeys::disconnect();
    if (services->hotkeys) services->hotkeys->stop();
    search_window::remove_hotkey();
    search_window::close_open();
}

std::vector<std::string> pinned_icon_keys(const zq_settings::Settings& settings) {
    std::vector<std::string> keys;
    // An AlwaysShow entry without an identifier is skipped.
    for (const auto& entry : settings.notify_icon_behaviors)
        if (entry.behavior == static_cast<std::int32_t>(zq_settings::NotifyIconBehavior::AlwaysShow) &&
            entry.identifier)
            keys.push_back(*entry.identifier);
    return keys;
}

void apply_test_theme() {
    const auto theme = paths::environment_variable(L"TALLOWIN_TEST_THEME");
    // A missing value, or one with an unpaired surrogate, leaves the theme unchanged.
    if (!theme || tlx::has_unpaired_surrogate(*theme)) return;
    zq_settings::SettingsEdit edit;
    edit.set_theme(tlx::to_utf8(*theme));
    zq_settings::update(std::move(edit));
}

void App::drop_log_sinks() {
    // sinks_taken makes a second call do nothing.
    if (sinks_taken) return;
    sinks_taken = true;
    if (log_level_token) zq_settings::unsubscribe(*log_level_token);
    if (file_sink) logging::remove_sink(*file_sink);
    if (debugger_sink) logging::remove_sink(*debugger_sink);
}

void quit_once(int code) {
    ThreadRecord& record = thread_record();
    if (record.quit_posted) return;
    record.quit_posted = true;
    PostQuitMessage(code);
}

void on_debug_logging_changed(zq_settings::SettingId code) {
    // Reacts only to DebugLogging.
    if (code == zq_settings::SettingId::DebugLogging) logger::min_log_level();
}

void on_setting_changed(const std::shared_ptr<AppServices>& services, zq_settings::SettingId code) {
    switch (code) {
        // Theme and TaskbarScale both lead to a new icon size for the tasks service.
        case zq_settings::SettingId::Theme:
        case zq_settings::SettingId::TaskbarScale:
            if (services->tasks) shell_bridge::apply_icon_size(*services->tasks);
            break;
        case zq_settings::SettingId::UseSoftwareRendering: apply_software_rendering(); break;
        default: break;
    }
}

void on_settings_save_error(const std::string& error) {
    ThreadRecord& record = thread_record();
    // Only the first failure per thread is reported. The warning is posted, so the box opens from
    // the message loop rather than inside the failing save.
    if (record.save_error_reported) return;
    record.save_error_reported = true;
    dispatcher::post([text = error + std::string(save_warning_tail)] { show_settings_save_warning(text); });
}

std::shared_ptr<WindowManager> thread_window_manager() {
    return thread_record().window_manager.lock();
}

void set_thread_window_manager(const std::weak_ptr<WindowManager>& manager) {
    thread_record().window_manager = manager;
}

TimedEnd timed_end(std::uint32_t exit_after_seconds, bool with_snapshot) {
    TimedEnd end;
    end.quit_ms = saturated_ms(exit_after_seconds);
    // Example: exit after 5 s with a snapshot gives quit at 5000 ms and the snapshot at 4000 ms.
    // For 0 or 1 s the snapshot is at 1000 ms, so with 0 the quit comes first.
    if (with_snapshot) end.snapshot_ms = saturated_ms(std::max<std::uint32_t>(exit_after_seconds, 2) - 1);
    return end;
}

std::vector<SelfTest> self_tests_to_arm(const std::function<bool(std::string_view variable)>& variable_set,
                                        bool with_snapshot) {
    std::vector<SelfTest> armed;
    // Without a snapshot no test is armed, whatever the variables say.
    if (!with_snapshot) return armed;
    for (const SelfTest& test : self_tests)
        if (variable_set(test.variable)) armed.push_back(test);
    return armed;
}

}  // namespace app
