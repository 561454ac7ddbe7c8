/*
 * Finds windows of other processes that fill a monitor or the whole virtual desktop, and keeps
 * them in two lists: active, and inactive (another window is in front on their screen).
 * `full_screen_app_of` decides whether one window qualifies. `scan` checks every entry again,
 * moves entries between the lists, and then tries the foreground window. `on_full_screen_changed`
 * applies the tasks service's own full-screen reports. From Windows 8 on, tasks-service events
 * drive both; earlier versions use a repeating 100 ms timer. Every add or remove on the active
 * list calls the changed subscribers through `raise_changed`.
 */
#include "shell/appbars/fullscreen.h"

#include <windows.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/logging.h"
#include "shell/runtime/screens.h"
#include "shell/tasks/tasks.h"
#include "base/text.h"

namespace {

// Period of the repeating timer that runs `scan` on versions before Windows 8.
constexpr std::uint32_t poll_interval_ms = 100;

bool has_all(LONG bits, LONG flags) {
    return (bits & flags) == flags;
}

// The rectangle a full-screen program fills: the client area of a framed or
// bordered window, the window itself otherwise; all zero when unreadable.
tlx::PixelRect tested_rect(HWND window) {
    // A captioned window counts as framed only with a thick frame as well; a popup counts with
    // either a border or a thick frame. For those windows the client area is compared, so the
    // frame may reach past the screen edge.
    const LONG style = GetWindowLongW(window, GWL_STYLE);
    const bool framed = (has_all(style, WS_POPUP | WS_BORDER)) ||
                        (has_all(style, WS_CAPTION) && has_all(style, WS_THICKFRAME)) ||
                        has_all(style, WS_POPUP | WS_THICKFRAME);
    RECT rect{};
    if (framed) {
        if (!GetClientRect(window, &rect)) return {};
        // `MapWindowPoints` legitimately returns 0 when the offset it applies is zero. Clearing
        // the last error first lets a real failure be told apart from that case.
        SetLastError(0);
        if (!MapWindowPoints(window, HWND_DESKTOP, reinterpret_cast<POINT*>(&rect), 2) && GetLastError() != 0)
            return {};
    } else if (!GetWindowRect(window, &rect)) {
        return {};
    }
    return screens::from_rect(rect);
}

// The screens a window may cover exactly: each monitor, and all of them
// together when there are two or more.
std::vector<fullscreen::ScreenPart> screens_to_match() {
    std::vector<fullscreen::ScreenPart> out;
    for (const auto& screen : screens::all_screens()) out.push_back({screen.device_name, screen.bounds, false});
    // With a single monitor the virtual screen equals that monitor, so it is added only for two or
    // more. Example: x = -1920, y = 0, width 3840, height 1080 gives {-1920, 0, 1920, 1080}.
    if (out.size() >= 2) {
        const int x = GetSystemMetrics(SM_XVIRTUALSCREEN);
        const int y = GetSystemMetrics(SM_YVIRTUALSCREEN);
        out.push_back({fullscreen::virtual_screen_name,
                       {x, y, x + GetSystemMetrics(SM_CXVIRTUALSCREEN), y + GetSystemMetrics(SM_CYVIRTUALSCREEN)},
                       true});
    }
    return out;
}

std::string handle_and_title(HWND window, const std::string& title) {
    return fmt::format("{} ({})", reinterpret_cast<std::uintptr_t>(window), title);
}

bool is_topmost(HWND window) {
    return (GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
}

}  // namespace

namespace fullscreen {

ScreenPart screen_for(HWND window) {
    // Nearest monitor, so a window that lies off every screen still gets one. If no screen record
    // is found for that monitor, the primary screen is used.
    const auto screen = screens::Screen::from_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    if (screen) return {screen->device_name, screen->bounds, false};
    const screens::Screen primary = screens::primary_screen();
    return {primary.device_name, primary.bounds, false};
}

}  // namespace fullscreen

namespace tasks {

std::optional<FullScreenApp> full_screen_app_of(HWND handle, bool reported) {
    return full_screen_app_of(handle, reported, winhelpers::windows_version());
}

std::optional<FullScreenApp> full_screen_app_of(HWND handle, bool reported,
                                                const winhelpers::WindowsVersion& version) {
    const tlx::PixelRect rect = tested_rect(handle);
    std::optional<fullscreen::ScreenPart> covered;
    // A window the tasks service reported skips the exact-rectangle match; its screen is looked up
    // at the end instead.
    if (!reported) {
        for (const auto& screen : screens_to_match())
            if (screen.bounds == rect) {
                covered = screen;
                break;
            }
        if (!covered) return std::nullopt;
    }

    ApplicationWindow window({}, handle);
    // Windows of this process, including the program's own bars, never count.
    if (window.process_id() == GetCurrentProcessId()) return std::nullopt;
    if (!IsWindow(handle) || !IsWindowVisible(handle) || IsIconic(handle)) return std::nullopt;
    const auto non_rude = reinterpret_cast<std::intptr_t>(GetPropW(handle, L"NonRudeHWND"));
    // A `NonRudeHWND` property with a value other than 0 or -1 rules the window out.
    if (non_rude != 0 && non_rude != -1) return std::nullopt;
    // From Windows 8 on, a cloaked window is present but not shown, so it does not count.
    if (is_windows8_or_later(version) && dwm_cloaked(handle) != 0) return std::nullopt;
    if (is_excluded_shell_window(window, version)) return std::nullopt;
    const std::string title = window.title();
    if (is_occlusion_title(title)) return std::nullopt;
    if (!is_windows8_or_later(version)) {
        const std::string class_name = window.class_name();
        // Before Windows 8 the desktop windows `Progman` and `WorkerW` can cover a whole screen,
        // so they are excluded by class name.
        if (class_name == "Progman" || class_name == "WorkerW") return std::nullopt;
    }
    const LONG ex_style = GetWindowLongW(handle, GWL_EXSTYLE);
    // A layered window that is also click-through or never activates is treated as an overlay, not
    // as a full-screen program.
    if ((ex_style & WS_EX_LAYERED) && (ex_style & (WS_EX_TRANSPARENT | WS_EX_NOACTIVATE))) return std::nullopt;

    if (!covered) covered = fullscreen::screen_for(handle);
    return FullScreenApp{covered->name, covered->bounds, covered->virtual_screen, title, handle, rect, reported};
}

}  // namespace tasks

// ---- FullScreenHelper ----

std::shared_ptr<FullScreenHelper> FullScreenHelper::create(const std::shared_ptr<TasksService>& tasks) {
    return create(tasks, winhelpers::windows_version());
}

std::shared_ptr<FullScreenHelper> FullScreenHelper::create(const std::shared_ptr<TasksService>& tasks,
                                                           const winhelpers::WindowsVersion& version) {
    // Callbacks and the timer capture only a weak pointer, so they never keep the helper alive.
    // Each one does nothing once the helper is gone.
    auto helper = std::shared_ptr<FullScreenHelper>(new FullScreenHelper(version));
    std::weak_ptr<FullScreenHelper> weak = helper;
    if (tasks::is_windows8_or_later(version)) {
        // With no tasks service on Windows 8 or later, the helper has neither events nor a timer
        // and changes only through direct calls.
        if (!tasks) return helper;
        auto rescan = [weak] {
            if (const auto self = weak.lock()) self->scan();
        };
        Subscription subscription{tasks, {}};
        subscription.tokens.push_back(tasks->subscribe(
            TasksEvent::FullScreenChanged, std::function<void(HWND, bool)>([weak](HWND window, bool full_screen) {
                if (const auto self = weak.lock()) self->on_full_screen_changed(window, full_screen);
            })));
        subscription.tokens.push_back(tasks->subscribe(
            TasksEvent::MonitorChanged, std::function<void(const ApplicationWindowPtr&)>(
                                            [rescan](const ApplicationWindowPtr&) { rescan(); })));
        subscription.tokens.push_back(tasks->subscribe(TasksEvent::ActivationCleared, std::function<void()>(rescan)));
        subscription.tokens.push_back(tasks->subscribe(
            TasksEvent::WindowActivated, std::function<void(const ApplicationWindowPtr&)>(
                                             [rescan](const ApplicationWindowPtr&) { rescan(); })));
        // Stored so that `stop` can unsubscribe every token from the same service.
        helper->subscription_ = std::move(subscription);
    } else {
        helper->poll_timer_ = dispatcher::set_timer(poll_interval_ms, true, [weak] {
            if (const auto self = weak.lock()) self->scan();
        });
    }
    return helper;
}

FullScreenHelper::FullScreenHelper(const winhelpers::WindowsVersion& version) : version_(version) {}

FullScreenHelper::~FullScreenHelper() {
    stop();
}

std::uint64_t FullScreenHelper::subscribe(std::function<void()> callback) {
    return subscribers_.add(std::move(callback));
}

void FullScreenHelper::unsubscribe(std::uint64_t token) {
    subscribers_.remove(token);
}

std::vector<std::uint64_t> FullScreenHelper::subscription_tokens() const {
    return subscription_ ? subscription_->tokens : std::vector<std::uint64_t>{};
}

// Safe to call more than once. The timer and the subscription are cleared as they are undone, so a
// second call, such as the one from the destructor, finds nothing left to do.
void FullScreenHelper::stop() {
    if (poll_timer_) {
        dispatcher::kill_timer(*poll_timer_);
        poll_timer_.reset();
    }
    if (subscription_) {
        // The member is emptied before any unsubscribe call, so `subscription_tokens` is already
        // empty while the unsubscribes run.
        const Subscription subscription = std::move(*subscription_);
        subscription_.reset();
        for (const auto token : subscription.tokens) subscription.tasks->unsubscribe(token);
    }
}

void FullScreenHelper::add_app(FullScreenApp app) {
    active_.push_back(std::move(app));
    raise_changed();
}

// Only the first entry for the window is removed, and subscribers are called only when an entry
// was actually found.
void FullScreenHelper::remove_app(HWND window) {
    const auto found =
        std::find_if(active_.begin(), active_.end(), [&](const FullScreenApp& app) { return app.window == window; });
    if (found == active_.end()) return;
    active_.erase(found);
    raise_changed();
}

void FullScreenHelper::raise_changed() {
    subscribers_.call();
}

void FullScreenHelper::scan() {
    const auto self = shared_from_this();  // subscribers may drop their links while it runs
    // Example: a video on monitor 1 is active, and the user clicks a non-topmost editor on monitor
    // 1. The video's screen matches the foreground screen, so it moves to inactive. When the video
    // is clicked again, it is found among the inactive entries and added back as reactivated.
    const HWND foreground = GetForegroundWindow();
    bool foreground_active = false;
    std::vector<HWND> removals;
    std::optional<std::string> foreground_screen;  // looked up once, when first needed
    const auto foreground_screen_name = [&]() -> const std::string& {
        if (!foreground_screen) foreground_screen = fullscreen::screen_for(foreground).name;
        return *foreground_screen;
    };

    // The loop works on a copy, and removals are collected and applied afterwards, because
    // `remove_app` calls subscribers that may read the lists.
    for (const FullScreenApp& entry : std::vector<FullScreenApp>(active_)) {
        const auto now = tasks::full_screen_app_of(entry.window, entry.reported, version_);
        if (!now) {
            removals.push_back(entry.window);
        } else if (entry.window == foreground) {
            if (now->screen_name == entry.screen_name) {
                foreground_active = true;
            } else {
                logging::log(logging::debug, "FullScreenHelper: Monitor changed for full screen app " +
                                                 handle_and_title(entry.window, entry.title));
                inactive_.push_back(entry);
                removals.push_back(entry.window);
            }
        } else if (foreground_screen_name() != now->screen_name || is_topmost(foreground)) {
            // Another screen's window, or a topmost one in front of it: it stays.
        } else {
            logging::log(logging::debug,
                         "FullScreenHelper: Inactive full screen app " + handle_and_title(entry.window, entry.title));
            inactive_.push_back(entry);
            removals.push_back(entry.window);
        }
    }

    for (const HWND window : removals) {
        const auto listed = std::find_if(active_.begin(), active_.end(),
                                         [&](const FullScreenApp& app) { return app.window == window; });
        if (listed != active_.end())
            logging::log(logging::debug, "FullScreenHelper: Removing full screen app " +
                                             handle_and_title(listed->window, listed->title));
        remove_app(window);
    }

    std::vector<FullScreenApp> kept;
    // Each inactive entry is checked again: entries that no longer qualify are dropped, and a
    // changed screen is copied in while the title and window rectangle stay as first recorded.
    for (FullScreenApp entry : std::vector<FullScreenApp>(inactive_)) {
        const auto now = tasks::full_screen_app_of(entry.window, entry.reported, version_);
        if (!now) {
            logging::log(logging::debug, "FullScreenHelper: Removing inactive full screen app " +
                                             handle_and_title(entry.window, entry.title));
            continue;
        }
        if (now->screen_name != entry.screen_name) {
            entry.screen_name = now->screen_name;
            entry.screen_rect = now->screen_rect;
            entry.virtual_screen = now->virtual_screen;
        }
        kept.push_back(std::move(entry));
    }
    inactive_ = std::move(kept);

    // The foreground window is already an active entry on its screen, so there is nothing to add.
    if (foreground_active) return;
    std::optional<FullScreenApp> found;
    bool reactivated = false;
    const auto inactive = std::find_if(inactive_.begin(), inactive_.end(),
                                       [&](const FullScreenApp& app) { return app.window == foreground; });
    if (inactive != inactive_.end()) {
        found = *inactive;
        reactivated = true;
    } else {
        // A window not yet tracked must cover a screen exactly, since `reported` is false here.
        found = tasks::full_screen_app_of(foreground, false, version_);
    }
    if (!found) return;
    logging::log(logging::debug, fmt::format("FullScreenHelper: Adding{} full screen app {}",
                                             reactivated ? " reactivated" : "",
                                             handle_and_title(found->window, found->title)));
    if (reactivated)
        std::erase_if(inactive_, [&](const FullScreenApp& app) { return app.window == foreground; });
    add_app(std::move(*found));
}

void FullScreenHelper::on_full_screen_changed(HWND window, bool full_screen) {
    // Keeps the helper alive while the subscribers run from `remove_app` or `add_app`.
    const auto self = shared_from_this();
    // Any inactive entry for the window is dropped first, because the report replaces what `scan`
    // had decided.
    std::erase_if(inactive_, [&](const FullScreenApp& app) { return app.window == window; });
    const auto listed =
        std::find_if(active_.begin(), active_.end(), [&](const FullScreenApp& app) { return app.window == window; });
    if (listed != active_.end()) {
        if (full_screen) {
            // An entry already active that gets reported is only marked, and no change event is
            // raised.
            listed->reported = true;
            return;
        }
        logging::log(logging::debug, "FullScreenHelper: Removing full screen app from TasksService " +
                                         handle_and_title(window, listed->title));
        remove_app(window);
        return;
    }
    if (!full_screen) return;
    // Passing `true` skips the exact-rectangle match, so the report alone is enough once the other
    // checks pass.
    if (auto app = tasks::full_screen_app_of(window, true, version_)) {
        logging::log(logging::debug, "FullScreenHelper: Adding full screen app from TasksService " +
                                         handle_and_title(window, app->title));
        add_app(std::move(*app));
    }
}
