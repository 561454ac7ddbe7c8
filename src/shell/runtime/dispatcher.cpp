#include "shell/runtime/dispatcher.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/fatal.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/runtime/winhelpers.h"

namespace dispatcher {

namespace {

constexpr wchar_t window_class[] = L"TallowinDispatcher";

using TimePoint = std::chrono::steady_clock::time_point;

struct TimerEntry {
    std::shared_ptr<std::function<void()>> callback;
    std::uint32_t interval = 0;  // as the caller gave it
    bool repeating = false;
    std::uint32_t armed = 0;  // the interval it is armed with
    HWND window = nullptr;    // the window it was armed on
    TimePoint due;            // no tick is taken before this (less the tolerance)
};

// The repeating timers armed with one interval share one system timer, so
// that they wake the thread together: the timer of the first of them (its
// id names the system timer) ticks for all, and each tick runs every member
// whose time has come. A member that joins runs at the first tick at least
// its interval after it was armed.
struct TickGroup {
    std::vector<TimerId> members;  // in the order they joined; the first one's id is the system timer's
};

// One thread's dispatcher. Only its own thread reads or writes it.
struct ThreadState {
    HWND window = nullptr;
    // The window was destroyed: the next one takes over its timers and its
    // pending wake-ups (and its publication, when it was published).
    bool window_lost = false;
    bool lost_window_was_published = false;
    std::unordered_map<TimerId, TimerEntry> timers;
    // The repeating timers by the interval they are armed with.
    std::unordered_map<std::uint32_t, TickGroup> groups;
    TimerId next_timer_id = 0;
    std::deque<std::function<void()>> queue;
    bool wake_pending = false;
    bool power_saving = false;
    Clock clock = nullptr;  // none: the steady clock
    // The window that was published when this thread's window took its
    // place; it gets the place back when this thread ends.
    HWND published_before = nullptr;

    ThreadState() = default;
    ThreadState(const ThreadState&) = delete;
    ThreadState& operator=(const ThreadState&) = delete;
    ~ThreadState();
};

// Released at thread end: queued work is dropped without running and timer
// callbacks are released; anything their destructors call finds no state.
ThreadState* thread_state() {
    static auto* states = new tlx::PerThread<ThreadState>();  // lives as long as the process
    return states->get();
}

// Process-wide: the most recently created dispatcher window and the queue of
// work posted from other threads.
std::atomic<HWND> published_window{nullptr};

struct CrossThreadQueue {
    std::mutex lock;
    std::vector<std::function<void()>> items;
    // A WM_APP+2 could not be posted: the next post tries again even though
    // the queue is not empty.
    bool retry_wake = false;
};

CrossThreadQueue& cross_thread_queue() {
    static CrossThreadQueue queue;
    return queue;
}

void note_failed_cross_thread_wake() {
    auto& queue = cross_thread_queue();
    std::lock_guard guard(queue.lock);
    queue.retry_wake = true;
}

TimePoint now(const ThreadState& state) { return state.clock ? state.clock() : std::chrono::steady_clock::now(); }

// Runs the timer's callback once; a one-shot timer is killed first.
void run_tick(ThreadState& state, TimerId id) {
    const auto found = state.timers.find(id);
    if (found == state.timers.end()) return;
    TimerEntry& entry = found->second;
    // The next tick is due an interval later; ticks the thread was too busy
    // to take are not made up for.
    const TimePoint at = now(state);
    entry.due = std::max(entry.due + std::chrono::milliseconds(entry.armed), at);
    // The callback stays alive while it runs, even when it kills its timer.
    const std::shared_ptr<std::function<void()>> callback = entry.callback;
    if (!entry.repeating) kill_timer(id);
    if (callback && *callback) (*callback)();
}

// Whether a tick that reached `window` is the timer's: a tick of another
// window, or one before the timer's time, was posted by someone else.
bool tick_is_due(ThreadState& state, HWND window, TimerId id) {
    const auto found = state.timers.find(id);
    if (found == state.timers.end()) return false;  // killed after the tick was queued
    const TimerEntry& entry = found->second;
    return entry.window == window && now(state) + early_tick_tolerance >= entry.due;
}

void on_timer(ThreadState& state, HWND window, TimerId id) {
    const auto found = state.timers.find(id);
    if (found == state.timers.end()) return;
    if (!found->second.repeating) {
        if (tick_is_due(state, window, id)) run_tick(state, id);
        return;
    }
    // A repeating timer's tick is its group's: every member whose time has
    // come runs, in the order they joined. A callback may kill or set
    // timers, so each member is looked up again as its turn comes.
    const auto group = state.groups.find(found->second.armed);
    if (group == state.groups.end()) return;
    const std::vector<TimerId> members = group->second.members;
    for (const TimerId member : members) {
        ThreadState* current = thread_state();
        if (!current) return;
        if (tick_is_due(*current, window, member)) run_tick(*current, member);
    }
}

void drain_thread_queue(ThreadState& state) {
    state.wake_pending = false;
    for (;;) {
        // The state is looked up again each round: an item may run a modal
        // loop that drains the rest of the queue.
        ThreadState* current = thread_state();
        if (!current || current->queue.empty()) return;
        std::function<void()> item = std::move(current->queue.front());
        current->queue.pop_front();
        if (item) item();
    }
}

void run_cross_thread_queue() {
    std::vector<std::function<void()>> taken;
    {
        auto& queue = cross_thread_queue();
        std::lock_guard guard(queue.lock);
        taken.swap(queue.items);
        queue.retry_wake = false;
    }
    for (auto& item : taken)
        if (item) item();
}

// The window is gone (destroyed by something in this thread, or at thread
// end): its timers and the wake-up messages queued for it went with it.
void forget_window(ThreadState& state, HWND window) {
    if (state.window != window) return;
    state.window = nullptr;
    state.window_lost = true;
    state.wake_pending = false;
    HWND published = window;
    if (published_window.compare_exchange_strong(published, nullptr)) state.lost_window_was_published = true;
}

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Any program may ask the window to close: it stays.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    ThreadState* state = thread_state();
    if (!state) return DefWindowProcW(hwnd, message, wparam, lparam);
    switch (message) {
    case WM_DESTROY:
        // Other programs can send or post it too: only a real destruction
        // counts.
        if (!winhelpers::destruction_under_way(hwnd)) return 0;
        return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_NCDESTROY:
        if (!winhelpers::destruction_under_way(hwnd)) return 0;
        forget_window(*state, hwnd);
        return DefWindowProcW(hwnd, message, wparam, lparam);
    case WM_TIMER:
        on_timer(*state, hwnd, static_cast<TimerId>(wparam));
        return 0;
    case drain_thread_queue_message:
        drain_thread_queue(*state);
        return 0;
    case run_cross_thread_message:
        run_cross_thread_queue();
        return 0;
    default:
        return DefWindowProcW(hwnd, message, wparam, lparam);
    }
}

// The state with its window, or none at thread end.
ThreadState* state_with_window() {
    ThreadState* state = thread_state();
    if (!state) return nullptr;
    if (!state->window) window();
    return state;
}

// Takes a repeating timer out of its group; when it named the group's
// system timer, the next member's id names it from now on.
void leave_group(ThreadState& state, TimerId id, const TimerEntry& entry) {
    const auto group = state.groups.find(entry.armed);
    if (group == state.groups.end()) return;
    std::vector<TimerId>& members = group->second.members;
    const auto at = std::find(members.begin(), members.end(), id);
    if (at == members.end()) return;
    const bool named = at == members.begin();
    members.erase(at);
    // Without a window the system timer went with the lost one; a null
    // window would name a thread timer instead.
    if (named && state.window) KillTimer(state.window, static_cast<UINT_PTR>(id));
    if (members.empty()) {
        state.groups.erase(group);
    } else if (named && state.window) {
        SetTimer(state.window, static_cast<UINT_PTR>(members.front()), entry.armed, nullptr);
    }
}

void arm(ThreadState& state, TimerId id, TimerEntry& entry) {
    entry.armed = effective_interval(entry.interval, entry.repeating, state.power_saving);
    entry.window = state.window;
    // Read before the system timer starts, so that it never fires before
    // its due time.
    entry.due = now(state) + std::chrono::milliseconds(entry.armed);
    if (!entry.repeating) {
        SetTimer(state.window, static_cast<UINT_PTR>(id), entry.armed, nullptr);
        return;
    }
    std::vector<TimerId>& members = state.groups[entry.armed].members;
    members.push_back(id);
    if (members.size() == 1) SetTimer(state.window, static_cast<UINT_PTR>(id), entry.armed, nullptr);
}

// Arms a live timer again (a new interval, or a new window).
void rearm(ThreadState& state, TimerId id, TimerEntry& entry) {
    if (entry.repeating) leave_group(state, id, entry);
    else if (state.window) KillTimer(state.window, static_cast<UINT_PTR>(id));
    arm(state, id, entry);
}

// Posts WM_APP+2 to `target` when cross-thread work waits; a failure makes
// the next cross-thread post try again.
void deliver_waiting_cross_thread_work(HWND target) {
    auto& queue = cross_thread_queue();
    std::lock_guard guard(queue.lock);
    // Once a wake-up is on its way, a retry left over from a window that
    // died is not needed any more.
    if (!queue.items.empty()) queue.retry_wake = !PostMessageW(target, run_cross_thread_message, 0, 0);
}

// A new window after a lost one: the timers are armed on it, and the work
// that waited for a wake-up gets one.
void take_over_lost_window(ThreadState& state) {
    state.window_lost = false;
    // The groups' system timers went with the lost window.
    state.groups.clear();
    for (auto& [id, entry] : state.timers) arm(state, id, entry);
    if (!state.queue.empty())
        state.wake_pending = PostMessageW(state.window, drain_thread_queue_message, 0, 0) != FALSE;
    if (!std::exchange(state.lost_window_was_published, false)) return;
    HWND expected = nullptr;
    // Another thread's window published meanwhile keeps its place.
    if (published_window.compare_exchange_strong(expected, state.window))
        deliver_waiting_cross_thread_work(state.window);
}

// Posts the thread queue's wake-up. A window that is gone is made again,
// which posts the wake-up itself.
void wake_thread_queue(ThreadState& state) {
    state.wake_pending = true;
    if (PostMessageW(state.window, drain_thread_queue_message, 0, 0)) return;
    // A wake-up that cannot be posted must not block every later post.
    state.wake_pending = false;
    if (IsWindow(state.window)) return;
    forget_window(state, state.window);
    window();
}

}  // namespace

HWND window() {
    ThreadState* state = thread_state();
    if (!state) return nullptr;
    if (state->window) return state->window;

    winhelpers::watch_destructions();
    HWND hwnd = winhelpers::create_hidden_window(window_class, window_proc, 0, HWND_MESSAGE);
    if (!hwnd)
        fatal::fatal_error(
            fmt::format("dispatcher window: {}", files::system_error_text(GetLastError())));
    state->window = hwnd;
    if (state->window_lost)
        take_over_lost_window(*state);
    else
        state->published_before = published_window.exchange(hwnd);
    return hwnd;
}

void set_clock(Clock clock) {
    if (ThreadState* state = thread_state()) state->clock = clock;
}

std::uint32_t effective_interval(std::uint32_t interval_ms, bool repeating, bool power_saving) {
    if (power_saving && repeating && interval_ms < power_saving_interval_ms)
        return power_saving_interval_ms;
    return interval_ms == 0 ? 1 : interval_ms;
}

TimerId set_timer(std::uint32_t interval_ms, bool repeating, std::function<void()> callback) {
    ThreadState* state = state_with_window();
    if (!state) return 0;
    const TimerId id = ++state->next_timer_id;
    TimerEntry& entry = state->timers[id];
    entry.callback = std::make_shared<std::function<void()>>(std::move(callback));
    entry.interval = interval_ms;
    entry.repeating = repeating;
    arm(*state, id, entry);
    return id;
}

void kill_timer(TimerId id) {
    ThreadState* state = thread_state();
    if (!state) return;
    const auto found = state->timers.find(id);
    if (found == state->timers.end()) return;
    // The entry leaves the table before its callback is released, so a
    // callback whose destructor calls in finds a consistent table.
    TimerEntry entry = std::move(found->second);
    state->timers.erase(found);
    if (entry.repeating) {
        leave_group(*state, id, entry);
        return;
    }
    // Without a window the timer went with the lost one; a null window
    // would name a thread timer instead.
    if (state->window) KillTimer(state->window, static_cast<UINT_PTR>(id));
}

void tick(TimerId id) {
    if (ThreadState* state = thread_state()) run_tick(*state, id);
}

bool has_timer(TimerId id) {
    ThreadState* state = thread_state();
    return state && state->timers.contains(id);
}

std::size_t timer_count() {
    ThreadState* state = thread_state();
    return state ? state->timers.size() : 0;
}

std::optional<std::uint32_t> armed_interval(TimerId id) {
    ThreadState* state = thread_state();
    if (!state) return std::nullopt;
    const auto found = state->timers.find(id);
    if (found == state->timers.end()) return std::nullopt;
    return found->second.armed;
}

void post(std::function<void()> work) {
    ThreadState* state = state_with_window();
    if (!state) return;
    state->queue.push_back(std::move(work));
    if (state->wake_pending) return;  // the pending message runs the new work too
    wake_thread_queue(*state);
}

bool wake_pending() {
    ThreadState* state = thread_state();
    return state && state->wake_pending;
}

std::size_t queued_work() {
    ThreadState* state = thread_state();
    return state ? state->queue.size() : 0;
}

void post_from_any_thread(std::function<void()> work) {
    bool wake;
    {
        auto& queue = cross_thread_queue();
        std::lock_guard guard(queue.lock);
        wake = queue.items.empty() || queue.retry_wake;
        queue.retry_wake = false;
        queue.items.push_back(std::move(work));
    }
    if (!wake) return;  // a WM_APP+2 is already on its way
    // Without a window (none made yet, or the published one was destroyed)
    // the work waits; the window's start-up delivery, or the next post once
    // a window is published, wakes it.
    const HWND target = published_window.load();
    if (!target || !PostMessageW(target, run_cross_thread_message, 0, 0)) note_failed_cross_thread_wake();
}

// A thread whose window still holds the place at its end hands it back to
// the window published before, when that still exists, with a wake-up for
// the work waiting; a window whose thread has gone would leave the
// cross-thread work unrun for good.
ThreadState::~ThreadState() {
    HWND mine = window;
    if (!mine) return;
    HWND before = published_before && published_before != mine && IsWindow(published_before) ? published_before : nullptr;
    if (published_window.compare_exchange_strong(mine, before) && before) deliver_waiting_cross_thread_work(before);
}

void start_cross_thread_delivery() {
    // The calling thread takes the published place even from a window of a
    // thread that has ended since (its window went with it, and the work
    // would wait for nobody).
    const HWND own = window();
    const HWND before = published_window.exchange(own);
    if (before != own)
        if (ThreadState* state = thread_state()) state->published_before = before;
    deliver_waiting_cross_thread_work(own);
}

bool set_power_saving(bool on) {
    ThreadState* state = state_with_window();
    if (!state) return false;
    if (state->power_saving == on) return false;
    state->power_saving = on;
    for (auto& [id, entry] : state->timers)
        if (entry.repeating && entry.interval < power_saving_interval_ms) rearm(*state, id, entry);
    return true;
}

bool power_saving() {
    ThreadState* state = thread_state();
    return state && state->power_saving;
}

DispatcherTimer::DispatcherTimer(std::uint32_t interval_ms, std::function<void()> callback)
    : cell_(std::make_shared<CallbackCell>()), interval_(interval_ms) {
    set_callback(std::move(callback));
}

DispatcherTimer::~DispatcherTimer() {
    stop();
}

void DispatcherTimer::start() {
    if (active_ || !cell_->callback) return;
    // The tick reaches the record only through its callback cell, which the
    // record outlives its timer with; the callback itself is held for the
    // length of its call, so it may replace itself or release the record.
    std::weak_ptr<CallbackCell> cell = cell_;
    id_ = set_timer(interval_, true, [cell] {
        const auto held = cell.lock();
        if (!held) return;
        const auto callback = held->callback;
        if (callback) (*callback)();
    });
    active_ = true;
}

void DispatcherTimer::stop() {
    if (!active_) return;
    active_ = false;
    kill_timer(id_);
}

void DispatcherTimer::set_interval(std::uint32_t interval_ms) {
    interval_ = interval_ms;
    if (!active_) return;
    stop();
    start();
}

void DispatcherTimer::set_callback(std::function<void()> callback) {
    if (callback)
        cell_->callback = std::make_shared<std::function<void()>>(std::move(callback));
    else
        cell_->callback.reset();
}

}  // namespace dispatcher
