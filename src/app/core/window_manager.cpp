/*
 * Keeps the list of taskbars and the screens they were opened for, and drives their lifecycle on
 * the UI thread. open_taskbars picks the screens from ShowMultiMon, records the full screen list
 * and hands off to open_on. open_on appends each bar it gets and sets a one-shot retry timer for
 * the rest; when no bar exists after the last try, it ends the run through the Environment.
 * Display messages go through schedule_screen_check to check_screens, which either re-opens
 * everything through reopen_taskbars or asks each bar to place itself again. Timers and posted
 * work capture a weak link, so they do nothing once the manager is gone.
 */
#include "app/core/window_manager.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include <fmt/format.h>

#include "app/core/app.h"
#include "base/logging.h"
#include "settings/store.h"

std::shared_ptr<WindowManager> WindowManager::create(std::shared_ptr<AppServices> services) {
    return create(std::move(services), Environment{});
}

std::shared_ptr<WindowManager> WindowManager::create(std::shared_ptr<AppServices> services, Environment environment) {
    // Built with new because the constructor is private; the result must be owned by a shared_ptr
    // before open_on or the timers call shared_from_this or weak_from_this.
    return std::shared_ptr<WindowManager>(new WindowManager(std::move(services), std::move(environment)));
}

WindowManager::WindowManager(std::shared_ptr<AppServices> services, Environment environment)
    : services_(std::move(services)), environment_(std::move(environment)) {}

WindowManager::~WindowManager() {
    // The screen check timer is set through dispatcher directly and the retry timer through the
    // Environment, so each is killed through the same path that set it.
    if (screen_check_timer_) dispatcher::kill_timer(*screen_check_timer_);
    cancel_retry();
    unsubscribe_settings();
}

void WindowManager::end_without_taskbar() {
    app::quit_once(no_taskbar_exit_code);
}

void WindowManager::cancel_retry() {
    // Runs before each fresh opening and each close, so a stale retry never adds bars for an
    // outdated screen list.
    if (retry_timer_) environment_.kill_timer(*retry_timer_);
    retry_timer_.reset();
}

void WindowManager::open_taskbars() {
    cancel_retry();
    // Read once per opening; a later ShowMultiMon change comes back through on_setting_changed as
    // a full re-open.
    const bool show_multi_mon = zq_settings::with([](const zq_settings::Settings& s) { return s.show_multi_mon; });
    const std::vector<screens::Screen> chosen =
        show_multi_mon ? environment_.all_screens() : std::vector<screens::Screen>{environment_.primary_screen()};
    logging::log(logging::debug, fmt::format("WindowManager: Opening taskbars on {} screen(s)", chosen.size()));
    // All screens are recorded even when only the primary one is opened, so check_screens compares
    // against the whole setup.
    record_screens();
    open_on(chosen, 0);
}

void WindowManager::open_on(const std::vector<screens::Screen>& chosen, std::size_t tries) {
    // Read again on each try, so a retry uses the edge and auto-hide in force when its timer
    // fires.
    const auto [edge, auto_hide] =
        zq_settings::with([](const zq_settings::Settings& s) { return std::pair(s.edge, s.auto_hide); });
    const auto self = shared_from_this();
    std::vector<screens::Screen> missing;
    for (const auto& screen : chosen) {
        // Opened outside any use of the list: a bar may call back.
        if (auto taskbar = environment_.open_taskbar(services_, self, screen, edge, auto_hide)) {
            taskbars_.push_back(std::move(taskbar));
        } else {
            missing.push_back(screen);
        }
    }
    if (missing.empty()) return;
    // tries counts the tries made so far, this one included. With six delays most_tries is 7: the
    // first failure gives tries 1 and waits retry_delays_ms[0] = 500 ms, the sixth gives tries 6
    // and waits 16000 ms, and the seventh failure gives up.
    ++tries;
    constexpr std::size_t most_tries = std::size(retry_delays_ms) + 1;
    if (tries < most_tries) {
        const std::uint32_t delay = retry_delays_ms[tries - 1];
        for (const auto& screen : missing)
            logging::log(logging::warning, fmt::format("WindowManager: Unable to open a taskbar on {} (try {} of {}); "
                                                       "trying again in {} ms",
                                                       screen.device_name, tries, most_tries, delay));
        // Only the screens still missing are retried, so bars already opened are not doubled; the
        // weak link keeps the timer from holding the manager alive.
        std::weak_ptr<WindowManager> weak = weak_from_this();
        retry_timer_ = environment_.set_timer(delay, [weak, missing, tries] {
            if (const auto manager = weak.lock()) {
                // Cleared before open_on so that a retry set inside it is kept, and cancel_retry
                // never kills the id of a timer that has already fired.
                manager->retry_timer_.reset();
                manager->open_on(missing, tries);
            }
        });
        return;
    }
    for (const auto& screen : missing)
        logging::log(logging::error, fmt::format("WindowManager: Unable to open a taskbar on {} in {} tries; giving up",
                                                 screen.device_name, tries));
    // Screens given up on are tolerated while any bar stands; only an empty list ends the run.
    if (!taskbars_.empty()) return;
    logging::log(logging::error, fmt::format("WindowManager: No taskbar could be opened; Tallowix gives the desktop "
                                             "back and ends (exit code {})",
                                             no_taskbar_exit_code));
    // By default this is end_without_taskbar, which quits with no_taskbar_exit_code.
    environment_.no_taskbar();
}

void WindowManager::close_taskbars() {
    cancel_retry();
    std::vector<std::shared_ptr<Taskbar>> closing;
    // Swapped out first, so taskbars_ is already empty if a bar calls back into the manager while
    // it closes.
    closing.swap(taskbars_);
    for (const auto& taskbar : closing) taskbar->close();
}

void WindowManager::reopen_taskbars() {
    // A nested call from a bar or callback during the close or open is dropped, not deferred.
    if (reopening_) return;
    reopening_ = true;
    // Keeps the manager alive to the end even if closing a bar releases its last other owner.
    const auto keep = shared_from_this();
    close_taskbars();
    open_taskbars();
    reopening_ = false;
}

void WindowManager::schedule_screen_check() {
    // Each call restarts the delay, so a burst of display messages gives one check 1.5 s after the
    // last message.
    screen_check_pending_ = true;
    if (screen_check_timer_) dispatcher::kill_timer(*screen_check_timer_);
    screen_check_timer_.reset();
    std::weak_ptr<WindowManager> weak = weak_from_this();
    screen_check_timer_ = dispatcher::set_timer(screen_check_delay_ms, false, [weak] {
        if (auto manager = weak.lock()) manager->check_screens();
    });
}

void WindowManager::display_changed() {
    schedule_screen_check();
    display_change_pending_ = true;
}

void WindowManager::check_screens() {
    screen_check_timer_.reset();
    screen_check_pending_ = false;
    // Read and cleared together, so the flag never carries over into a later check; after a burst
    // of messages place_again runs at most once.
    const bool display_changed = std::exchange(display_change_pending_, false);
    if (same_screen_setup(environment_.all_screens(), screens_)) {
        if (!display_changed) return;
        // Placed outside any use of the list: a bar may call back.
        const std::vector<std::shared_ptr<Taskbar>> bars = taskbars_;
        for (const auto& bar : bars) bar->place_again();
        return;
    }
    logging::log(logging::debug, "WindowManager: Screen setup changed, re-opening taskbars");
    // open_taskbars records the screens again, so the next comparison uses the new setup.
    reopen_taskbars();
}

void WindowManager::record_screens() {
    screens_ = environment_.all_screens();
}

bool WindowManager::has_screen(HMONITOR monitor) const {
    // Compares against the recorded list, not the live one, so a monitor added since
    // record_screens last ran is not found.
    return std::any_of(screens_.begin(), screens_.end(),
                       [monitor](const screens::Screen& s) { return s.monitor == monitor; });
}

std::shared_ptr<Taskbar> WindowManager::primary_taskbar() const {
    // The list is in opening order, so the earliest primary bar wins.
    for (const auto& taskbar : taskbars_)
        if (taskbar->screen().is_primary) return taskbar;
    return nullptr;
}

void WindowManager::subscribe_settings() {
    unsubscribe_settings();
    std::weak_ptr<WindowManager> weak = weak_from_this();
    // The weak link lets the subscription outlive the manager without keeping it alive; the
    // destructor ends the subscription.
    settings_token_ = zq_settings::subscribe([weak](zq_settings::SettingId code) { on_setting_changed(weak, code); });
}

void WindowManager::unsubscribe_settings() {
    if (settings_token_) zq_settings::unsubscribe(*settings_token_);
    settings_token_.reset();
}

void WindowManager::on_setting_changed(const std::weak_ptr<WindowManager>& manager, zq_settings::SettingId code) {
    if (code != zq_settings::SettingId::ShowMultiMon) return;
    // Posted, so the re-open runs later on the dispatcher rather than inside the settings
    // notification; a manager gone by then makes it do nothing.
    dispatcher::post([manager] {
        if (auto live = manager.lock()) live->reopen_taskbars();
    });
}

void WindowManager::queue_reopen(const std::shared_ptr<WindowManager>& manager) {
    // Captures the shared_ptr by value, unlike on_setting_changed, so the manager lives until the
    // posted work runs.
    dispatcher::post([manager] { manager->reopen_taskbars(); });
}

bool same_screen_setup(const std::vector<screens::Screen>& a, const std::vector<screens::Screen>& b) {
    // The two-range std::equal returns false when the lengths differ, and order counts, so the
    // same screens listed in another order read as a change.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const screens::Screen& x, const screens::Screen& y) {
        return x.bounds == y.bounds && x.device_name == y.device_name && x.is_primary == y.is_primary &&
               x.monitor == y.monitor;
    });
}
