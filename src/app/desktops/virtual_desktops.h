#pragma once
// The program's own virtual desktops: up to nine numbered desktops, one of
// them current; every tracked task window belongs to one of them, and the
// windows of the other desktops are hidden (ShowWindowAsync SW_HIDE) and
// shown again (SW_SHOWNA). Nothing else about a window changes. A window is
// written to the recovery journal before it is hidden, and an operation
// whose journal write fails hides nothing and is refused: no window is ever
// hidden without a way back.
//
// One record per process, held by `AppServices`; UI thread only. Timer and
// subscription callbacks hold weak links and do nothing once it is gone.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "app/desktops/journal.h"
#include "app/desktops/layout_file.h"
#include "base/subscriber_list.h"
#include "settings/record.h"
#include "shell/runtime/dispatcher.h"

class ApplicationWindow;
class TasksService;

namespace virtual_desktops {

inline constexpr std::size_t max_desktops = 9;
// How long a window placed on another desktop at its appearance is hidden
// again whenever it shows itself.
inline constexpr std::uint32_t placement_grace_ms = 10000;
// How long a hidden window may show itself before it joins the current
// desktop.
inline constexpr std::uint32_t adoption_delay_ms = 1500;
// How often a window that does not appear is shown again.
inline constexpr std::uint32_t reshow_interval_ms = 700;
inline constexpr std::uint32_t refresh_interval_ms = 250;
inline constexpr std::uint32_t focus_interval_ms = 50;
inline constexpr int focus_attempts = 20;

// `VirtualDesktopCount` clamped to 1..9.
std::size_t desktop_count();
std::size_t clamp_desktop_count(std::int32_t setting);
bool enabled_setting();

// The desktop of the first rule of `DesktopRules` ("index|program key") for
// the key; rules whose index does not parse are passed over.
std::optional<std::uint64_t> desktop_rule_for(std::string_view program_key);
std::optional<std::uint64_t> desktop_rule_in(const std::vector<std::string>& rules, std::string_view program_key);

// Removes the first entry of the program with the title (or, with
// `fallback`, of the program at all); whether one was removed.
bool remove_layout_entry(std::vector<LayoutEntry>& layout, std::string_view program_key, std::string_view title,
                         bool fallback);

struct WindowEntry {
    std::string title;
    // None for windows shown again from the journal at start-up.
    std::optional<std::string> program_key;
    std::optional<std::uint32_t> hidden_since;
    std::optional<std::uint32_t> shown_since;
    std::optional<std::uint32_t> placed_since;
    std::size_t desktop = 0;
    std::uint64_t process_start = 0;
    std::uint32_t process_id = 0;
    std::string class_name;
};

class VirtualDesktops : public std::enable_shared_from_this<VirtualDesktops> {
public:
    using Ticks = std::function<std::uint32_t()>;
    using KeyOf = std::function<std::optional<std::string>(ApplicationWindow&)>;
    using ShowAsync = std::function<bool(HWND window, int command)>;

    struct Options {
        // Where "hidden-windows" and "desktops.txt" live; the data folder
        // when empty.
        std::string data_folder;
        // GetTickCount when empty.
        Ticks ticks;
        // The program key of a window; the default one when empty.
        KeyOf program_key;
        // ShowWindowAsync when empty; false when the window refused (an
        // elevated program's window may refuse a program that is not).
        ShowAsync show_async;
        // Windows a recovery just before the record was made showed again
        // (they count in the "Still showing" line).
        std::size_t recovered = 0;
    };

    // The record with its second pass over the journal, its subscriptions
    // and, when the setting says so, the feature on.
    static std::shared_ptr<VirtualDesktops> create(std::shared_ptr<TasksService> tasks, Options options);
    static std::shared_ptr<VirtualDesktops> create(std::shared_ptr<TasksService> tasks);
    ~VirtualDesktops();
    VirtualDesktops(const VirtualDesktops&) = delete;
    // The record made last on this thread while it lives (the one of the
    // run): what the bar asks whether a window is on the current desktop.
    static std::shared_ptr<VirtualDesktops> instance();
    VirtualDesktops& operator=(const VirtualDesktops&) = delete;

    // ---- switching and moving ----
    bool switch_to(std::size_t target, bool carry, HWND window);
    bool switch_by(std::int32_t delta, bool carry);
    void move_windows(const std::vector<HWND>& windows, std::size_t desktop);
    void gather_windows();

    // ---- queries ----
    bool enabled() const { return enabled_; }
    std::size_t current() const { return current_; }
    std::optional<std::size_t> desktop_of_window(HWND window) const;
    bool is_visible_on_current(HWND window) const;
    std::vector<std::size_t> window_counts() const;
    const WindowEntry* entry(HWND window) const;
    std::size_t tracked_count() const { return windows_.size(); }
    const std::vector<LayoutEntry>& layout() const { return layout_; }
    std::optional<HWND> last_active(std::size_t desktop) const;
    // Records the window a switch to the desktop brings forward; none forgets
    // the record.
    void set_last_active(std::size_t desktop, std::optional<HWND> window);
    // Every tracked window with its entry (unordered).
    const std::unordered_map<HWND, WindowEntry>& tracked_windows() const { return windows_; }
    bool refresh_scheduled() const { return refresh_timer_.has_value(); }
    std::optional<dispatcher::TimerId> focus_timer() const { return focus_timer_; }

    // ---- change notification ----
    std::uint64_t subscribe(std::function<void()> callback);
    void unsubscribe(std::uint64_t id);
    void notify_changed();
    bool has_subscribers() const { return !subscribers_.empty(); }

    // ---- primitives ----
    void show_window(HWND window);
    // Journals, then hides the tracked windows of the list; false, with
    // nothing hidden, when the journal cannot be written. Windows that
    // refuse to hide keep their marks cleared and are listed in `refused`.
    bool hide_windows(const std::vector<HWND>& windows, std::vector<HWND>* refused = nullptr);
    std::vector<HWND> windows_to_hide(const std::vector<HWND>& windows) const;
    void show_hidden_windows();
    void schedule_refresh();
    void refresh();
    bool update_journal();
    void save_layout();

    // ---- placement and lifecycle ----
    void enable();
    void on_settings_changed(zq_settings::SettingId code);
    void on_windows_changed();
    void on_window_activated(const std::shared_ptr<ApplicationWindow>& window);
    std::size_t desktop_for_new_window(ApplicationWindow& window);
    void place_window(HWND window, std::size_t desktop);
    void set_desktop_rule(const std::string& program_key, bool set, std::size_t desktop);
    // Shows every hidden window, waits up to a second for them, leaves the
    // journal to those still hidden and ends the subscriptions.
    void shutdown();

    // The tasks service's windows whose ShowInTaskbar state is true.
    std::vector<std::shared_ptr<ApplicationWindow>> task_windows() const;
    std::optional<std::string> key_of(ApplicationWindow& window) const;
    // The tracked windows of the program.
    std::vector<HWND> windows_of_program(std::string_view program_key) const;

    const std::string& data_folder() const { return data_folder_; }

private:
    explicit VirtualDesktops(std::shared_ptr<TasksService> tasks, Options options);
    void start(std::size_t recovered);
    std::uint32_t now() const;
    std::vector<HWND> tracked_on(std::size_t desktop) const;
    void track(ApplicationWindow& window, std::size_t desktop);
    void start_focus(std::size_t target, HWND window);
    void focus_tick(std::size_t target, HWND window, int attempt);
    void stop_refresh();
    void lower_count();
    void keep_task_order();
    void note_task_order(const std::vector<HWND>& listed);

    std::shared_ptr<TasksService> tasks_;
    std::string data_folder_;
    Ticks ticks_;
    KeyOf program_key_;
    ShowAsync show_async_;
    std::size_t current_ = 0;
    std::unordered_map<HWND, WindowEntry> windows_;
    std::unordered_map<std::size_t, HWND> last_active_;
    std::vector<LayoutEntry> layout_;
    tlx::SubscriberList<std::function<void()>> subscribers_;
    std::vector<std::uint64_t> task_tokens_;
    std::optional<std::uint64_t> settings_token_;
    std::optional<dispatcher::TimerId> refresh_timer_;
    std::optional<dispatcher::TimerId> focus_timer_;
    std::optional<std::pair<std::vector<JournalEntry>, std::uint64_t>> last_journal_;
    bool enabled_ = false;
    bool shut_down_ = false;
    bool layout_error_logged_ = false;
    // Set while the window list is being walked: a change announced meanwhile
    // (evaluating a window's task state announces one) runs afterwards.
    bool in_windows_changed_ = false;
    bool windows_changed_again_ = false;
    // The tasks service's order with the windows this record hid (or is
    // showing) kept at their places, while there are such windows; the
    // windows the service listed at the last look; set while the order is
    // being put back.
    std::vector<HWND> task_order_;
    std::unordered_set<HWND> task_listed_;
    bool keeping_order_ = false;
};

// ShowWindowAsync with the command; false when the window refused it (an
// elevated program's window may refuse a program that is not). A window of
// the calling thread takes it at once and is judged by its visibility.
bool show_window_async(HWND window, int command);

// The default program key of a window: the application id of a hosted store
// application, else the process image path; trimmed and lower-cased.
std::optional<std::string> default_program_key(ApplicationWindow& window);

}  // namespace virtual_desktops

