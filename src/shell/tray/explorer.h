#pragma once
// Explorer's own taskbars: hidden while the program's taskbars are shown,
// watched so that they stay hidden (also after Explorer restarts), and given
// back at the end. The appbar state Explorer had is kept in memory and in the
// recovery file "explorer-taskbar-state" of the data folder, so that a
// standalone restore can give it back after an abnormal end.
//
// Nothing here acts while the program runs as the shell.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

typedef struct HWND__* HWND;
typedef struct HWINEVENTHOOK__* HWINEVENTHOOK;

namespace dispatcher {
class DispatcherTimer;
}

class ExplorerHelper : public std::enable_shared_from_this<ExplorerHelper> {
public:
    static std::shared_ptr<ExplorerHelper> create();
    // Releases the watch timer and removes a dead watch hook; it does not
    // give the taskbars back.
    ~ExplorerHelper();
    ExplorerHelper(const ExplorerHelper&) = delete;
    ExplorerHelper& operator=(const ExplorerHelper&) = delete;

    // Hides (true) or gives back (false); does nothing when already so or
    // while the program runs as the shell.
    void set_explorer_taskbar_hidden(bool hidden);
    // Called after every re-hide.
    void set_rehidden_callback(std::function<void()> callback);

    // A "Shell_TrayWnd" that the lookups of Explorer's taskbar skip: the
    // tray service's own.
    HWND window_to_pass_over() const { return pass_over_; }
    void set_window_to_pass_over(HWND window) { pass_over_ = window; }

    bool hiding() const { return hiding_; }
    std::optional<std::uint32_t> saved_state() const { return saved_state_; }
    // Explorer's primary taskbar window, or null.
    HWND primary_taskbar() const;
    // The process whose taskbars the show-event hook watches (0: no hook).
    std::uint32_t hooked_process() const { return hook_ ? hook_process_ : 0; }
    const dispatcher::DispatcherTimer* watch_timer() const { return watch_timer_.get(); }

    void set_taskbar_windows_visible(bool visible);
    void watch_taskbars();
    void hide_taskbars_again();
    static void watch_timer_tick(const std::weak_ptr<ExplorerHelper>& helper);

private:
    ExplorerHelper() = default;
    void hide();
    void give_back();
    void unhook();

    std::shared_ptr<dispatcher::DispatcherTimer> watch_timer_;
    std::optional<std::uint32_t> saved_state_;
    HWND pass_over_ = nullptr;
    std::shared_ptr<std::function<void()>> rehidden_;
    HWINEVENTHOOK hook_ = nullptr;
    std::uint32_t hook_process_ = 0;
    std::uint32_t last_auto_hide_tick_ = 0;
    bool hiding_ = false;
    bool rehide_guard_ = false;
    // The recovery file exists but could not be read when the taskbars were
    // hidden: it is left alone, and `saved_state_` is what Explorer had.
    bool record_unread_ = false;
};

namespace explorer {

// Shows or hides every "Shell_SecondaryTrayWnd" whose visibility differs.
void set_explorer_taskbars_visible(bool visible);

// Whether one of Explorer's taskbar windows ("Shell_TrayWnd",
// "Shell_SecondaryTrayWnd") is hidden and carries the mark a run puts on
// the taskbar windows it hides (the window property `hidden_mark`, taken
// off when it shows them again). With no instance running, that is a
// taskbar a run hid and did not give back, whether or not it could write
// the recovery file; a taskbar hidden by anything else is left alone.
bool explorer_taskbar_hidden();
inline constexpr wchar_t hidden_mark[] = L"Tallowin.HiddenExplorerTaskbar";

// Gives Explorer's taskbar back from the recovery file alone; true when
// Explorer's taskbar window is visible at the end and the file, if there is
// one, could be read (one that cannot be read now stays for a later try).
bool restore_explorer_taskbar();

// Asks every program to add its notify icons again (HWND_BROADCAST of the
// registered "TaskbarCreated").
void broadcast_taskbar_created();

// The recovery file; tests give the calling thread another place.
std::string recovery_file_path();
void set_recovery_file_for_thread(std::string path);
// The most that is read of the recovery file: a larger file holds no state
// (it counts as absent).
inline constexpr std::uint64_t recovery_file_read_limit = 4096;
// Writes the state to the recovery file through its ".tmp" companion
// (flushed, then renamed over it, waiting for a program that has the file
// open): a crash during the write leaves the former file whole, so the
// watchdog never finds half a state. The folder is made when missing.
tlx::Result<void> write_recovery_file(std::uint32_t state);
// The saved state of the file's text: an unsigned 32-bit decimal number
// between blanks, with one optional "+"; none for anything else.
std::optional<std::uint32_t> parse_saved_state(std::string_view text);

// Whether a path names Explorer's image ("...\explorer.exe", any case).
bool is_explorer_image(std::string_view path);

// The windows of the class among the parent's children (null: the top-level
// windows), in Z order.
std::vector<HWND> windows_of_class(HWND parent, const wchar_t* class_name);

// Whether the window's class is one of Explorer's taskbars: "Shell_TrayWnd"
// or "Shell_SecondaryTrayWnd".
bool is_explorer_taskbar_class(HWND window);

// Appbar messages to Explorer's taskbar (SHAppBarMessage). Tests replace
// the sender and the tick count for the calling thread (null restores).
using AppBarSender = std::uintptr_t (*)(std::uint32_t message, HWND window, std::intptr_t lparam);
void set_appbar_sender_for_thread(AppBarSender sender);
using TickSource = std::uint32_t (*)();
void set_tick_source_for_thread(TickSource source);
// GetTickCount, or the calling thread's tick source (the appbar code uses
// the same one).
std::uint32_t tick_now();

}  // namespace explorer
