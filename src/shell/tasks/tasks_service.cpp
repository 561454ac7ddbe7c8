// The register of announced windows: its order, the return of hidden windows
// to their old place, and its events.

#include "shell/tasks/tasks.h"

#include <windows.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/runtime/shell_mode.h"
#include "shell/tasks/tasks_internal.h"

namespace {

// A hidden window that comes back within 5 s of its removal returns to its old place; older
// entries expire.
constexpr auto return_period = std::chrono::seconds(5);

// Gives -1 when the handle is absent.
std::ptrdiff_t index_in(const std::vector<HWND>& list, HWND handle) {
    const auto found = std::find(list.begin(), list.end(), handle);
    return found == list.end() ? -1 : found - list.begin();
}

}  // namespace

namespace tasks::detail {

std::weak_ptr<TasksService>* service_slot() {
    // get may give null; every caller checks.
    static auto* slots = new tlx::PerThread<std::weak_ptr<TasksService>>();  // lives as long as the process
    return slots->get();
}

std::uintptr_t handle_value(const void* handle) {
    return reinterpret_cast<std::uintptr_t>(handle);
}

}  // namespace tasks::detail

TasksService::TasksService(HWND tray_window)
    : tray_window_(tray_window),
      clock_([] { return std::chrono::steady_clock::now(); }),
      version_(winhelpers::windows_version()),
      cloak_query_(tasks::dwm_cloaked) {
    // RegisterWindowMessageW gives the same id to every process that registers the same string.
    // The last of these ids is sent to each added window in add_window.
    shellhook_message_ = RegisterWindowMessageW(L"SHELLHOOK");
    taskbar_created_message_ = RegisterWindowMessageW(L"TaskbarCreated");
    taskbar_button_created_message_ = RegisterWindowMessageW(L"TaskbarButtonCreated");
}

std::shared_ptr<TasksService> TasksService::create(HWND tray_window) {
    std::shared_ptr<TasksService> service(new TasksService(tray_window));
    // The service is bound to the creating thread's slot only; current() on any other thread
    // returns null. The slot holds a weak link, so it does not keep the service alive.
    if (auto* slot = tasks::detail::service_slot()) *slot = service;
    return service;
}

std::shared_ptr<TasksService> TasksService::current() {
    auto* slot = tasks::detail::service_slot();
    // Empty when the thread has no slot, no service was created on it, or the service is gone.
    return slot ? slot->lock() : nullptr;
}

TasksService::~TasksService() {
    // System changes are undone only for a service that was started.
    if (!started_) return;
    release_system_resources();
    tasks::detail::restore_minimized_metrics();
}

// The callback's variant alternative must match the event. Tokens come from one counter shared by
// all five lists, so a token names at most one subscription.
std::uint64_t TasksService::subscribe(TasksEvent event, TasksCallback callback) {
    using NoArgs = std::function<void()>;
    using WithWindow = std::function<void(const ApplicationWindowPtr&)>;
    using FullScreen = std::function<void(HWND, bool)>;
    const auto* no_args = std::get_if<NoArgs>(&callback);
    const auto* with_window = std::get_if<WithWindow>(&callback);
    const auto* full_screen = std::get_if<FullScreen>(&callback);
    switch (event) {
        case TasksEvent::WindowsChanged:
            if (no_args) return windows_changed_.add(next_token_++, *no_args);
            break;
        case TasksEvent::ActivationCleared:
            if (no_args) return activation_cleared_.add(next_token_++, *no_args);
            break;
        case TasksEvent::WindowActivated:
            if (with_window) return window_activated_.add(next_token_++, *with_window);
            break;
        case TasksEvent::MonitorChanged:
            if (with_window) return monitor_changed_.add(next_token_++, *with_window);
            break;
        case TasksEvent::FullScreenChanged:
            if (full_screen) return full_screen_changed_.add(next_token_++, *full_screen);
            break;
    }
    // Reached for any mismatch, for example a no-argument callback for WindowActivated.
    fatal::fatal_error("TasksService: the callback does not fit the event");
}

// Tokens are unique across lists, so trying every list removes at most the one subscription.
void TasksService::unsubscribe(std::uint64_t token) {
    windows_changed_.remove(token);
    window_activated_.remove(token);
    activation_cleared_.remove(token);
    full_screen_changed_.remove(token);
    monitor_changed_.remove(token);
}

// Linear search; gives nullptr for a handle that is not listed.
ApplicationWindowPtr TasksService::find_window(HWND handle) const {
    for (const auto& window : windows_)
        if (window->handle() == handle) return window;
    return nullptr;
}

// The index from must be in range. The target is clamped after the erase: with 4 windows,
// move_window(0, 10) leaves 3, clamps 10 to 3 and appends the window at the end.
bool TasksService::move_window(std::size_t from, std::size_t to) {
    if (from >= windows_.size()) return false;
    ApplicationWindowPtr window = windows_[from];
    windows_.erase(windows_.begin() + static_cast<std::ptrdiff_t>(from));
    const std::size_t target = std::min(to, windows_.size());
    windows_.insert(windows_.begin() + static_cast<std::ptrdiff_t>(target), std::move(window));
    raise_windows_changed();
    return true;
}

bool TasksService::reorder_windows(const std::vector<ApplicationWindowPtr>& windows) {
    // The new list must have the same size and contain every current window. For distinct current
    // entries, this makes it a reordering of them.
    if (windows.size() != windows_.size()) return false;
    for (const auto& current : windows_)
        if (std::find(windows.begin(), windows.end(), current) == windows.end()) return false;
    windows_ = windows;
    raise_windows_changed();
    return true;
}

void TasksService::raise_windows_changed() {
    windows_changed_.call();
}

void TasksService::raise_window_activated(const ApplicationWindowPtr& window) {
    window_activated_.call(window);
}

void TasksService::raise_activation_cleared() {
    activation_cleared_.call();
}

void TasksService::raise_full_screen_changed(HWND window, bool entered) {
    full_screen_changed_.call(window, entered);
}

void TasksService::raise_monitor_changed(const ApplicationWindowPtr& window) {
    monitor_changed_.call(window);
}

std::uint32_t TasksService::cloaked(HWND window) const {
    // Gives 0, meaning not cloaked, when no query is set.
    return cloak_query_ ? cloak_query_(window) : 0;
}

void TasksService::drop_expired_removals(std::chrono::steady_clock::time_point now) {
    // An entry stamped later than now stays.
    std::erase_if(removed_windows_, [now](const RemovedWindow& entry) {
        // An entry exactly 5 s old is dropped; one 4.9 s old stays.
        return now >= entry.stamp && now - entry.stamp >= return_period;
    });
}

void TasksService::place_window(const ApplicationWindowPtr& window) {
    // With nothing remembered, the saved order is discarded too, and the window is appended.
    if (removed_windows_.empty()) {
        order_at_last_removal_.clear();
        windows_.push_back(window);
        return;
    }
    const HWND handle = window->handle();
    const std::uint32_t process_id = window->process_id();
    const auto entry = std::find_if(removed_windows_.begin(), removed_windows_.end(),
                                    [&](const RemovedWindow& removed) {
                                        return removed.handle == handle &&
                                               removed.process_id == process_id;
                                    });
    // Matching needs both the handle and the process id, so a handle reused by another process is
    // appended like a new window.
    if (entry == removed_windows_.end()) {
        windows_.push_back(window);
        return;
    }
    removed_windows_.erase(entry);

    const auto listed_at = [this](HWND saved) -> std::ptrdiff_t {
        for (std::size_t i = 0; i < windows_.size(); ++i)
            if (windows_[i]->handle() == saved) return static_cast<std::ptrdiff_t>(i);
        return -1;
    };
    std::optional<std::ptrdiff_t> position;
    const std::ptrdiff_t k = index_in(order_at_last_removal_, handle);
    // The nearest earlier neighbour in the saved order that is still listed wins, and the window
    // goes after it. Otherwise the nearest later one wins, and the window goes before it. With
    // saved [A,B,C] and listed [A,C], B returns at k=1 after A at index 0, giving [A,B,C].
    if (k >= 0) {
        for (std::ptrdiff_t i = k - 1; i >= 0 && !position; --i)
            if (const auto p = listed_at(order_at_last_removal_[i]); p >= 0) position = p + 1;
        for (std::size_t i = static_cast<std::size_t>(k) + 1;
             i < order_at_last_removal_.size() && !position; ++i)
            if (const auto p = listed_at(order_at_last_removal_[i]); p >= 0) position = p;
    }
    if (position)
        windows_.insert(windows_.begin() + *position, window);
    else
        windows_.push_back(window);
    // The saved order is dropped once every remembered window has returned or expired.
    if (removed_windows_.empty()) order_at_last_removal_.clear();
}

ApplicationWindowPtr TasksService::add_window(HWND handle, ApplicationWindowState state, bool check) {
    // The window object is created and returned even when the check rejects it. It is then not
    // listed.
    auto window = ApplicationWindow::create(weak_from_this(), handle);
    if (state != ApplicationWindowState::Inactive) window->set_state(state);
    // Passing check as false lists the window without the task rule.
    if (!check || tasks::is_task_candidate(*window)) {
        // Expired entries go first, so a window hidden long ago is appended instead of returning
        // to its old place.
        drop_expired_removals(clock_());
        place_window(window);
        logging::log(logging::debug, fmt::format("TasksService: Added window {:#x} ({})",
                                                 tasks::detail::handle_value(handle), window->title()));
        raise_windows_changed();
    }
    // Sent to every added window, listed or not. SendNotifyMessageW does not wait for windows of
    // other threads to handle it.
    if (app::running_as_shell())
        SendNotifyMessageW(handle, taskbar_button_created_message_, 0, 0);
    return window;
}

void TasksService::remove_window(HWND handle) {
    const ApplicationWindowPtr removed = find_window(handle);
    if (!removed) return;
    std::vector<HWND> noted;
    // The order is noted before the erase; it becomes the base of the new saved order.
    noted.reserve(windows_.size());
    for (const auto& window : windows_) noted.push_back(window->handle());
    std::erase_if(windows_, [handle](const ApplicationWindowPtr& window) { return window->handle() == handle; });

    // Only a window that still exists, hidden rather than destroyed, is remembered for return.
    if (IsWindow(handle)) {
        const auto now = clock_();
        drop_expired_removals(now);
        // An older entry for the same handle is replaced, so the new stamp starts a fresh 5 s.
        std::erase_if(removed_windows_, [handle](const RemovedWindow& entry) { return entry.handle == handle; });
        const auto is_removed = [this](HWND saved) {
            return std::any_of(removed_windows_.begin(), removed_windows_.end(),
                               [saved](const RemovedWindow& entry) { return entry.handle == saved; });
        };
        const std::vector<HWND>& old_order = order_at_last_removal_;
        std::vector<HWND> order = noted;
        // Each remembered window from the old saved order that is missing from the noted order is
        // put back next to its nearest old neighbour. With old [A,B,C], B remembered, noted [A,C]
        // and C now removed, B goes after A, giving [A,B,C]. Both hidden windows then keep their
        // places.
        for (std::size_t i = 0; i < old_order.size(); ++i) {
            const HWND saved = old_order[i];
            if (!is_removed(saved) || index_in(order, saved) >= 0) continue;
            std::optional<std::ptrdiff_t> at;
            for (std::size_t j = i; j-- > 0 && !at;)
                if (const auto p = index_in(order, old_order[j]); p >= 0) at = p + 1;
            for (std::size_t j = i + 1; j < old_order.size() && !at; ++j)
                if (const auto p = index_in(order, old_order[j]); p >= 0) at = p;
            if (at)
                order.insert(order.begin() + *at, saved);
            else
                order.push_back(saved);
        }
        order_at_last_removal_ = std::move(order);
        // The process id is recorded so place_window can tell a reused handle.
        removed_windows_.push_back({handle, removed->process_id(), now});
    }
    logging::log(logging::debug,
                 fmt::format("TasksService: Removed window {:#x}", tasks::detail::handle_value(handle)));
    // Raised for every listed window removed, whether remembered or not.
    raise_windows_changed();
}

void TasksService::refresh_program_windows(const ApplicationWindowPtr& window) {
    const auto refresh = [](const ApplicationWindowPtr& target) {
        target->update_title();
        target->update_show_in_taskbar();
        target->request_icon();
    };
    // Title, taskbar visibility and icon are refreshed for the window and for every other listed
    // window with an equal process path. An empty path counts as equal too.
    refresh(window);
    const std::string path = window->process_path();
    for (const auto& other : windows())
        if (other != window && other->process_path() == path) refresh(other);
}
