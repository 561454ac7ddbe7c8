#pragma once
// Full-screen detection: the programs that run full screen (a video, a game,
// a presentation) and are active, one entry per window with the screen it
// covers, so that the taskbars on that screen can step back while they run.
//
// From Windows 8 on the tasks service's events drive it (activation,
// activation cleared, monitor changes, full-screen reports); before Windows 8
// a 100 ms poll does. User-interface thread only. Subscribers are called on a
// copy of the list with nothing held, so they may read the list, subscribe
// or unsubscribe.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "shell/runtime/dispatcher.h"
#include "base/pixel_rect.h"
#include "base/subscriber_list.h"
#include "base/version.h"

typedef struct HWND__* HWND;

class TasksService;

struct FullScreenApp {
    std::string screen_name;  // the screen's device name, or "Virtual" for all monitors
    tlx::PixelRect screen_rect;
    bool virtual_screen = false;
    std::string title;  // when the entry was made
    HWND window = nullptr;
    tlx::PixelRect window_rect;  // the rectangle tested when the entry was made
    bool reported = false;       // the tasks service reported it full screen

    bool operator==(const FullScreenApp&) const = default;
};

namespace fullscreen {

// The screen part of an entry.
struct ScreenPart {
    std::string name;
    tlx::PixelRect bounds;
    bool virtual_screen = false;
    bool operator==(const ScreenPart&) const = default;
};

// The screen of the window's monitor (nearest): the monitor's own record,
// else the primary screen, else "\\.\DISPLAY1" at (0, 0, 1024, 768).
ScreenPart screen_for(HWND window);

// "Virtual" and its rectangle: the whole virtual screen.
inline constexpr const char* virtual_screen_name = "Virtual";

}  // namespace fullscreen

namespace tasks {

// Whether the window is a full-screen program of another process: visible,
// not minimised, not cloaked or excluded, not click-through, and (unless
// the tasks service reported it) covering a screen, or all of them, exactly.
// The Windows version decides the version-dependent exclusions.
std::optional<FullScreenApp> full_screen_app_of(HWND window, bool reported,
                                                const winhelpers::WindowsVersion& version);
std::optional<FullScreenApp> full_screen_app_of(HWND window, bool reported);

}  // namespace tasks

class FullScreenHelper : public std::enable_shared_from_this<FullScreenHelper> {
public:
    // Subscribes to the tasks service's events (Windows 8 and later) or
    // starts the 100 ms poll (earlier versions).
    static std::shared_ptr<FullScreenHelper> create(const std::shared_ptr<TasksService>& tasks);
    static std::shared_ptr<FullScreenHelper> create(const std::shared_ptr<TasksService>& tasks,
                                                    const winhelpers::WindowsVersion& version);
    // Ends all activity that is still going.
    ~FullScreenHelper();
    FullScreenHelper(const FullScreenHelper&) = delete;
    FullScreenHelper& operator=(const FullScreenHelper&) = delete;

    // The active programs, in order of adding (a copy).
    std::vector<FullScreenApp> full_screen_apps() const { return active_; }
    // The programs left for another window on their screen (a copy).
    std::vector<FullScreenApp> inactive_apps() const { return inactive_; }

    // Changed subscribers; tokens count from 1.
    std::uint64_t subscribe(std::function<void()> callback);
    void unsubscribe(std::uint64_t token);

    // Kills the poll timer and leaves the tasks service's events.
    void stop();

    // The rescan, run by the events or the poll.
    void scan();
    // The tasks service reported that a window entered or left full screen.
    void on_full_screen_changed(HWND window, bool full_screen);
    void add_app(FullScreenApp app);
    // Removes the first entry of the window; no event when there is none.
    void remove_app(HWND window);
    void raise_changed();

    std::optional<dispatcher::TimerId> poll_timer() const { return poll_timer_; }
    // The tasks-service tokens of the subscription, empty when there is none.
    std::vector<std::uint64_t> subscription_tokens() const;
    const winhelpers::WindowsVersion& windows_version() const { return version_; }

private:
    explicit FullScreenHelper(const winhelpers::WindowsVersion& version);

    std::vector<FullScreenApp> active_;
    std::vector<FullScreenApp> inactive_;
    tlx::SubscriberList<std::function<void()>> subscribers_;
    std::optional<dispatcher::TimerId> poll_timer_;
    struct Subscription {
        std::shared_ptr<TasksService> tasks;
        std::vector<std::uint64_t> tokens;
    };
    std::optional<Subscription> subscription_;
    winhelpers::WindowsVersion version_;
};
