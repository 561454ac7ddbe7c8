#pragma once
// Window tracking: which top-level windows of other programs are tasks, the
// record kept for each (`ApplicationWindow`), the user-interface thread's
// register of them with its events (`TasksService`), the hidden hook window
// that turns shell-hook codes and taskbar-list messages into changes, the
// worker thread that fetches task icons, and the operations on windows
// (bring forward, minimise, maximise, move, close).
//
// Everything here lives on the user-interface thread, except the icon worker,
// which only ever sees copies of what it needs.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "shell/runtime/dispatcher.h"
#include "shell/runtime/icons.h"
#include "base/subscriber_list.h"
#include "base/time_limit.h"
#include "base/version.h"

typedef struct HWND__* HWND;
typedef struct HICON__* HICON;
typedef struct HMONITOR__* HMONITOR;
typedef struct HWINEVENTHOOK__* HWINEVENTHOOK;

class TasksService;

enum class ApplicationWindowState : std::uint32_t {
    Active = 0,
    Inactive = 1,  // the initial state
    Flashing = 3,
};

// The names under which an `ApplicationWindow` announces its changes.
namespace window_property {
inline constexpr std::string_view title = "Title";
inline constexpr std::string_view state = "State";
inline constexpr std::string_view show_in_taskbar = "ShowInTaskbar";
inline constexpr std::string_view monitor = "HMonitor";
inline constexpr std::string_view progress_value = "ProgressValue";
inline constexpr std::string_view progress_state = "ProgressState";
inline constexpr std::string_view overlay_icon = "OverlayIcon";
inline constexpr std::string_view icon = "Icon";
}  // namespace window_property

// Where a task button lies on the screen, as Windows wants it for the
// minimise animation.
struct MinimizeRect {
    std::int16_t left = 0;
    std::int16_t top = 0;
    std::int16_t right = 0;
    std::int16_t bottom = 0;
    bool operator==(const MinimizeRect&) const = default;
};

namespace tasks {

// What the user-interface thread asks the icon worker for one window.
struct IconRequest {
    std::string app_user_model_id;  // only for the frame of a hosted app
    std::string process_path;
    HWND window = nullptr;
    HICON current_icon = nullptr;  // the handle the window's icon of this size came from
    bool current_is_fallback = false;
    std::uint8_t size_index = 1;  // 1 = 16 pixels, 0 = 32 pixels
};

// What the worker sends back.
struct IconAnswer {
    bool handle_found = false;  // the icon came from the window or its class
    HICON handle = nullptr;
    std::optional<icons::IconBitmap> icon;  // none when nothing new was found
    bool fallback = false;  // the program file's icon or the system application icon
    HWND window = nullptr;
    std::uint8_t size_index = 1;
};

}  // namespace tasks

// One tracked top-level window. Facts about the window are read lazily and
// cached; the presentation state comes from the shell hook and the
// taskbar-list messages. Changes are announced to subscribers by property
// name (see `window_property`). User-interface thread only.
class ApplicationWindow : public std::enable_shared_from_this<ApplicationWindow> {
public:
    using PropertyCallback = std::function<void(std::string_view property)>;
    using RectProvider = std::function<std::optional<MinimizeRect>()>;

    // A new record; nothing is read from the system. The service link may be
    // empty (a record made for a one-off test of a window).
    ApplicationWindow(std::weak_ptr<TasksService> service, HWND handle);
    static std::shared_ptr<ApplicationWindow> create(std::weak_ptr<TasksService> service,
                                                     HWND handle);

    HWND handle() const { return handle_; }
    std::shared_ptr<TasksService> service() const { return service_.lock(); }

    // The cached title, read first when none is cached; empty when unreadable.
    std::string title();
    // Reads the title again; raises "Title" when it is new or changed.
    void update_title();
    // Cached; empty when unreadable.
    std::string class_name();
    std::uint32_t process_id();
    // Cached full image path of the window's process; an empty result is
    // read again at the next use.
    std::string process_path();
    // The window is a frame of a hosted app: its process is the system's
    // own ApplicationFrameHost.exe (a program of that name elsewhere is not).
    bool is_frame_host();
    // The window's own AppUserModelID; an empty value is read again at the
    // next use.
    std::string app_user_model_id();

    HMONITOR monitor() const { return monitor_; }
    // MonitorFromWindow (nearest); raises "HMonitor" when it changed.
    void update_monitor();

    // The task rule's decision: none until first evaluated.
    std::optional<bool> show_in_taskbar() const { return show_in_taskbar_; }
    // Applies the task rule; on a new or changed result stores it, raises
    // "ShowInTaskbar" and the service's WindowsChanged.
    void update_show_in_taskbar();

    ApplicationWindowState state() const { return state_; }
    // Stores the state; the caller raises "State".
    void set_state(ApplicationWindowState state) { state_ = state; }

    std::uint32_t progress_state() const { return progress_state_; }
    std::int32_t progress_value() const { return progress_value_; }
    // Stores the flags (0 also resets the value and raises "ProgressValue")
    // and raises "ProgressState".
    void set_progress_state(std::uint32_t flags);
    // Stores the value; the caller raises "ProgressValue".
    void set_progress_value(std::int32_t value) { progress_value_ = value; }

    const std::optional<icons::IconBitmap>& icon() const { return icon_; }
    const std::optional<icons::IconBitmap>& overlay_icon() const { return overlay_icon_; }
    // Converts and stores the badge (0 clears it) and raises "OverlayIcon";
    // an icon that cannot be converted changes nothing.
    void set_overlay_icon(HICON icon);
    const std::string& overlay_icon_description() const { return overlay_icon_description_; }
    void set_overlay_icon_description(std::string text) { overlay_icon_description_ = std::move(text); }

    // The icon's bookkeeping (see `request_icon`).
    HICON icon_handle() const { return icon_handle_; }
    bool icon_is_fallback() const { return icon_is_fallback_; }
    std::uint8_t icon_size_index() const { return icon_size_index_; }  // 255: no icon yet
    bool icon_request_pending() const { return icon_request_pending_; }

    // Calls every subscriber with the name, on a copy of the list.
    void raise_property_changed(std::string_view property);
    std::uint64_t subscribe(PropertyCallback callback);
    void unsubscribe(std::uint64_t token);
    std::uint64_t add_minimize_rect_provider(RectProvider provider);
    void remove_minimize_rect_provider(std::uint64_t token);
    // Asks every provider in order; the last answer wins.
    std::optional<MinimizeRect> minimize_rect();

    // Asks the icon worker for the window's icon; at most one request per
    // window is on its way. A window that is no task asks nothing.
    void request_icon();
    // The worker's answer, run on the user-interface thread: stored on the
    // listed window it names and announced as "Icon".
    static void apply_icon(const tasks::IconAnswer& answer);

    // Window operations. Messages that need an answer wait at most 200 ms
    // and are abandoned at once when the window is hung.
    void activate();
    void start_move();
    void maximize();
    bool can_minimize() const;
    void minimize();
    // Asks the window to close. When it does not answer in time, the
    // command is posted to it as well, and a follow-up timer of 3000 ms
    // removes it from the list if it is gone by then; its id is returned.
    std::optional<dispatcher::TimerId> close();

private:
    std::weak_ptr<TasksService> service_;
    HWND handle_ = nullptr;
    std::optional<std::string> title_;
    std::optional<std::string> class_name_;
    std::string process_path_;
    std::optional<std::string> app_user_model_id_;
    std::optional<std::uint32_t> process_id_;
    std::optional<icons::IconBitmap> icon_;
    HICON icon_handle_ = nullptr;
    std::optional<icons::IconBitmap> overlay_icon_;
    std::string overlay_icon_description_;
    HMONITOR monitor_ = nullptr;
    tlx::SubscriberList<PropertyCallback> subscribers_;
    std::uint64_t next_token_ = 1;
    tlx::SubscriberList<RectProvider> rect_providers_;
    std::uint32_t progress_state_ = 0;
    std::int32_t progress_value_ = 0;
    ApplicationWindowState state_ = ApplicationWindowState::Inactive;
    bool icon_request_pending_ = false;
    std::uint8_t icon_size_index_ = 255;
    bool request_icon_again_ = false;
    std::optional<bool> show_in_taskbar_;
    bool icon_is_fallback_ = false;
};

using ApplicationWindowPtr = std::shared_ptr<ApplicationWindow>;

enum class TasksEvent {
    WindowsChanged,     // the list, its order or a window's ShowInTaskbar changed
    WindowActivated,    // a window became the active one
    ActivationCleared,  // activation went to no window
    FullScreenChanged,  // a window entered or left full screen
    MonitorChanged,     // a window moved to another monitor
};

// A subscriber: no arguments for WindowsChanged and ActivationCleared, the
// window for WindowActivated and MonitorChanged, the handle and whether it
// entered for FullScreenChanged.
using TasksCallback = std::variant<std::function<void()>,
                                   std::function<void(const ApplicationWindowPtr&)>,
                                   std::function<void(HWND, bool)>>;

// The user-interface thread's register of the top-level windows announced by
// the shell hook, in task-button order, and its five events.
class TasksService : public std::enable_shared_from_this<TasksService> {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using CloakQuery = std::function<std::uint32_t(HWND)>;

    // Makes the service of the calling thread (replacing the link to an
    // earlier one). `tray_window` is the program's own "Shell_TrayWnd", if
    // any: the "TaskbandHWND" property goes there.
    static std::shared_ptr<TasksService> create(HWND tray_window = nullptr);
    // The calling thread's live service, or none.
    static std::shared_ptr<TasksService> current();

    // Releases what a started service still holds, without events.
    ~TasksService();
    TasksService(const TasksService&) = delete;
    TasksService& operator=(const TasksService&) = delete;

    // Takes the next token and appends the callback to the event's list. A
    // callback whose kind does not fit the event is a fatal error.
    std::uint64_t subscribe(TasksEvent event, TasksCallback callback);
    // Removes the token from all five lists.
    void unsubscribe(std::uint64_t token);

    std::vector<ApplicationWindowPtr> windows() const { return windows_; }
    ApplicationWindowPtr find_window(HWND handle) const;
    // Moves one window (the target is limited to the list) and raises
    // WindowsChanged; false, with nothing changed, for a source out of range.
    bool move_window(std::size_t from, std::size_t to);
    // Accepts only the same records in another order; raises WindowsChanged.
    bool reorder_windows(const std::vector<ApplicationWindowPtr>& windows);
    void raise_windows_changed();

    // Adds a record for the window (unless `check` is set and it fails the
    // candidate test), back at its old place when it returns within 5
    // seconds. As the shell the window also gets "TaskbarButtonCreated".
    ApplicationWindowPtr add_window(HWND handle, ApplicationWindowState state, bool check);
    // Removes the window; one that still exists is remembered for 5 seconds.
    void remove_window(HWND handle);
    // Title, task status and icon of the window and of every other listed
    // window of the same program.
    void refresh_program_windows(const ApplicationWindowPtr& window);

    // Creates the hook window, registers it with the system, hides minimised
    // windows and lists the task windows that exist. A started service does
    // nothing.
    void start();
    // Undoes `start`: the list is emptied, the subscribers stay.
    void stop();
    bool started() const { return started_; }
    HWND hook_window() const { return hook_window_; }
    HWND tray_window() const { return tray_window_; }

    // Points "TaskbandHWND" of the top tray window at `window`, or with none
    // back at Explorer's task-switch window. The value taken from Explorer's
    // own tray window is given back to it at the stop (and by the destructor).
    void set_taskband_property(HWND window);

    // The registered message ids ("SHELLHOOK", "TaskbarCreated", "TaskbarButtonCreated").
    unsigned shellhook_message() const { return shellhook_message_; }
    unsigned taskbar_created_message() const { return taskbar_created_message_; }
    unsigned taskbar_button_created_message() const { return taskbar_button_created_message_; }

    // 1 = 16-pixel icons (the start value), 0 = 32-pixel icons.
    std::uint8_t icon_size_index() const { return icon_size_index_; }
    void set_icon_size_index(std::uint8_t index) { icon_size_index_ = index; }

    // The facts the task rule and the return rule depend on. Tests replace
    // them: the monotonic clock, the Windows version and the cloak query
    // (DWMWA_CLOAKED, 0 when the query fails).
    void set_clock(Clock clock) { clock_ = std::move(clock); }
    void set_windows_version(const winhelpers::WindowsVersion& version) { version_ = version; }
    const winhelpers::WindowsVersion& windows_version() const { return version_; }
    void set_cloak_query(CloakQuery query) { cloak_query_ = std::move(query); }
    std::uint32_t cloaked(HWND window) const;

    // Work the cloak callback posts for a window that is not listed.
    void add_window_after_cloak_event(HWND handle);

    // The hook window's procedure and the cloak WinEvent callback.
    static std::intptr_t hook_window_proc(HWND window, unsigned message, std::uintptr_t wparam,
                                          std::intptr_t lparam);
    static void on_cloak_event(HWINEVENTHOOK hook, unsigned long event, HWND window,
                               long object_id, long child_id, unsigned long thread,
                               unsigned long time);

private:
    struct RemovedWindow {
        HWND handle = nullptr;
        std::uint32_t process_id = 0;
        std::chrono::steady_clock::time_point stamp;
    };
    explicit TasksService(HWND tray_window);

    void raise_window_activated(const ApplicationWindowPtr& window);
    void raise_activation_cleared();
    void raise_full_screen_changed(HWND window, bool entered);
    void raise_monitor_changed(const ApplicationWindowPtr& window);
    void drop_expired_removals(std::chrono::steady_clock::time_point now);
    void place_window(const ApplicationWindowPtr& window);
    void release_system_resources();

    std::intptr_t on_shell_hook(std::uintptr_t code, std::intptr_t lparam);
    void on_activation(HWND handle);
    std::intptr_t on_minimize_rect_request(std::intptr_t lparam);
    std::optional<std::intptr_t> on_taskbar_list_message(unsigned message, std::uintptr_t wparam,
                                                         std::intptr_t lparam);

    std::vector<ApplicationWindowPtr> windows_;
    std::vector<RemovedWindow> removed_windows_;
    std::vector<HWND> order_at_last_removal_;
    tlx::SubscriberList<std::function<void()>> windows_changed_;
    tlx::SubscriberList<std::function<void(const ApplicationWindowPtr&)>> window_activated_;
    tlx::SubscriberList<std::function<void()>> activation_cleared_;
    tlx::SubscriberList<std::function<void(HWND, bool)>> full_screen_changed_;
    tlx::SubscriberList<std::function<void(const ApplicationWindowPtr&)>> monitor_changed_;
    HWND hook_window_ = nullptr;
    HWINEVENTHOOK cloak_hook_ = nullptr;
    // Explorer's tray window and the "TaskbandHWND" value taken from it.
    struct RemovedTaskband {
        HWND window = nullptr;
        void* value = nullptr;
    };
    std::optional<RemovedTaskband> removed_taskband_;
    std::uint64_t next_token_ = 1;
    unsigned shellhook_message_ = 0;
    unsigned taskbar_created_message_ = 0;
    unsigned taskbar_button_created_message_ = 0;
    std::uint8_t icon_size_index_ = 1;
    bool started_ = false;
    HWND tray_window_ = nullptr;
    Clock clock_;
    winhelpers::WindowsVersion version_;
    CloakQuery cloak_query_;
};

namespace tasks {

// The two halves of the task rule.
bool is_task_candidate(ApplicationWindow& window);
// The candidate's styles alone, whether or not the window is visible: an
// unowned window that is no tool window and not a no-activate one unless it
// asks for a button (WS_EX_APPWINDOW); an owned one only when it asks for a
// button and is no tool window.
bool has_task_style(HWND window);
bool is_excluded_shell_window(ApplicationWindow& window, const winhelpers::WindowsVersion& version);

// Whether a process image path is the system folder's
// ApplicationFrameHost.exe: the whole path compared, ignoring letter case.
bool is_frame_host_path(std::string_view process_path, std::string_view system_folder);
// The system folder (GetSystemDirectoryW); empty when it cannot be read.
std::string system_folder();

// "Input Occlusion Window" or "Backstop Window".
bool is_occlusion_title(std::string_view title);
bool is_windows8_or_later(const winhelpers::WindowsVersion& version);
bool is_windows8_or_later();

// DWMWA_CLOAKED of a window; 0 when the query fails.
std::uint32_t dwm_cloaked(HWND window);

// The first child (at any depth) whose class name is exactly `class_name`.
HWND find_child_of_class(HWND parent, std::string_view class_name);

// Whether `size` bytes at `address` are committed, writable memory of this
// process (the check made before a pointer that another program handed over
// is used).
bool is_own_writable_memory(const void* address, std::size_t size);

// The icon worker: `spawn_icon_thread` runs once, at the first request.
void spawn_icon_thread();
// Queues a request for the worker (starting it first when needed).
void send_icon_request(tasks::IconRequest request);
// The worker's answer to one request (runs on the worker).
IconAnswer fetch_icon(const IconRequest& request);
// The program file's icon (small for size index 1), else the system
// application icon; none when even that fails.
std::optional<icons::IconBitmap> fallback_icon(std::string_view process_path,
                                               std::uint8_t size_index);
// The program files' icons are kept for the last this many paths and sizes
// (a file written since is read again); how many times a file was read.
inline constexpr std::size_t file_icon_cache_size = 32;
std::uint64_t file_icon_reads();
// How long the worker waits for a window's answer (1000 ms).
extern tlx::TimeLimit icon_answer_limit;
// How long a window command (restore, maximise, move, ...) waits for the
// window's answer (200 ms; none for a window the system counts as hung).
extern tlx::TimeLimit window_answer_limit;

// Sends the window a system command (SC_RESTORE, SC_CLOSE, ...), waiting
// `window_answer_limit` for its answer; whether it answered in time. A
// command it did not answer is posted instead, to wait in its queue: the
// program may just be busy, and a send that timed out may never reach it
// (Wine drops it).
bool send_system_command(HWND window, unsigned command);
// The showCmd of the window's placement; 0 when it cannot be read.
unsigned window_show_command(HWND window);
// The follow-up of a close: removes the window when the service still exists
// and the window does not.
void remove_if_closed(const std::weak_ptr<TasksService>& service, HWND handle);

}  // namespace tasks
