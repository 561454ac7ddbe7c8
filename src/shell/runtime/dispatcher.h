#pragma once
// The per-thread dispatcher: work posted to run later on the same thread,
// work posted from any thread to run on the user-interface thread, and timers
// whose callbacks run on the thread that set them. Each thread that uses it
// gets one hidden message-only window of class "TallowinDispatcher" whose
// window procedure runs the timers and the queued work while the thread's
// message loop dispatches messages. The window refuses to be closed by other
// programs and takes no WM_DESTROY or WM_NCDESTROY of theirs for a
// destruction; when something of its own thread destroys it, the next operation
// makes a new one, which takes over the timers, the waiting work and, when
// the old one was published, its place as the published window.
//
// Every operation except `post_from_any_thread` acts on the calling thread's
// own state. Timer callbacks and queued work may post work and set or kill
// timers, their own included.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

typedef struct HWND__* HWND;

namespace dispatcher {

using TimerId = std::uint64_t;

// The wake-up messages of the dispatcher window.
inline constexpr unsigned drain_thread_queue_message = 0x8001;  // WM_APP+1
inline constexpr unsigned run_cross_thread_message = 0x8002;    // WM_APP+2

// Repeating timers below this interval are slowed to it while power saving is on.
inline constexpr std::uint32_t power_saving_interval_ms = 2000;

// The calling thread's dispatcher window, created on the first call (and
// published process-wide for `post_from_any_thread`) and again after it was
// destroyed. When it cannot be created the program stops with the fatal
// error "dispatcher window".
HWND window();

// Sets a timer on the calling thread; the first id of a thread is 1 and ids
// are never reused. A one-shot timer is killed before its callback runs.
// Repeating timers armed with the same interval wake the thread together:
// they share one system timer, whose ticks run each of them whose time has
// come, so that a timer set after another of its interval first runs
// between one and two intervals after it was set. Any program can post
// WM_TIMER with a guessed id: a tick runs a timer only when it reaches the
// window the timer is armed on and the timer's time has come (its interval
// after it was armed or last ran, less the system clock's granularity,
// `early_tick_tolerance`).
TimerId set_timer(std::uint32_t interval_ms, bool repeating, std::function<void()> callback);
// Runs the calling thread's timer now as its due tick would (a one-shot
// timer is killed first); an unknown id does nothing. For tests that keep
// time themselves.
void tick(TimerId id);
// Removes the timer and releases its callback; an unknown id does nothing.
void kill_timer(TimerId id);
bool has_timer(TimerId id);
// How many timers the calling thread has set and not yet killed.
std::size_t timer_count();

// Runs `work` later on the calling thread, after the work queued before it.
void post(std::function<void()> work);

// Runs `work` on the user-interface thread (the one that created the most
// recent dispatcher window; when that thread ends, the window published
// before it takes the place back if it still exists). Callable from any
// thread; `work` must carry only data that may move between threads.
void post_from_any_thread(std::function<void()> work);

// Run by the user-interface thread right after it created its window: the
// thread's window becomes the one `post_from_any_thread` wakes (again, when a
// window of another thread took that place meanwhile), and work that other
// threads posted before gets its wake-up now.
void start_cross_thread_delivery();

// Slows (on) or restores (off) the calling thread's repeating timers below
// 2000 ms. Returns whether the flag changed.
bool set_power_saving(bool on);
bool power_saving();

// A system timer may fire up to one tick of the system clock (15.6 ms)
// before its interval has passed by a finer clock.
inline constexpr std::chrono::milliseconds early_tick_tolerance{16};

// Where the calling thread's timers read the time: the steady clock, or a
// test's (none puts the steady clock back).
using Clock = std::chrono::steady_clock::time_point (*)();
void set_clock(Clock clock);

// The interval a timer is armed with: 2000 ms for a repeating timer below
// 2000 ms while power saving is on, else the interval (0 becomes 1).
std::uint32_t effective_interval(std::uint32_t interval_ms, bool repeating, bool power_saving);

// The interval the calling thread's timer was last armed with, or none when
// the id is not a live timer of this thread.
std::optional<std::uint32_t> armed_interval(TimerId id);

// Whether a WM_APP+1 is believed to be on its way to the calling thread's
// window.
bool wake_pending();
// How many items of posted work wait on the calling thread (while the
// queue runs: those after the running one).
std::size_t queued_work();

// A reusable repeating timer owned by its user. It belongs to the thread that
// starts it; releasing it kills its timer.
class DispatcherTimer {
public:
    explicit DispatcherTimer(std::uint32_t interval_ms = 0, std::function<void()> callback = {});
    ~DispatcherTimer();
    DispatcherTimer(const DispatcherTimer&) = delete;
    DispatcherTimer& operator=(const DispatcherTimer&) = delete;

    // Sets a repeating timer of the record's interval when the record is not
    // active and has a callback; otherwise does nothing.
    void start();
    // Kills the timer when active.
    void stop();
    // Stores the interval; an active timer restarts with it at once.
    void set_interval(std::uint32_t interval_ms);
    // Replaces the callback (an empty one keeps the record from starting).
    void set_callback(std::function<void()> callback);

    bool active() const { return active_; }
    bool has_callback() const { return cell_->callback != nullptr; }
    // The dispatcher timer id, meaningful while active.
    TimerId id() const { return id_; }
    std::uint32_t interval() const { return interval_; }

private:
    struct CallbackCell {
        std::shared_ptr<std::function<void()>> callback;
    };
    bool active_ = false;
    TimerId id_ = 0;
    std::shared_ptr<CallbackCell> cell_;
    std::uint32_t interval_ = 0;
};

}  // namespace dispatcher
