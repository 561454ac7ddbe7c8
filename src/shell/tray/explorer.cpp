/*
 * Hides Explorer's taskbars while the program's own are shown, keeps them hidden, and gives them
 * back with the appbar state they had. A hide keeps Explorer's state in memory and in the recovery
 * file, switches Explorer to auto-hide, and hides the primary tray window, the window
 * start_orb_window finds and every secondary tray window, putting the `hidden_mark` property on
 * each one it hides. A show-event hook on Explorer's process and a dispatcher timer then both call
 * hide_taskbars_again. Per-thread state lets the hook callback reach the helper being watched and
 * holds the tests' recovery path, appbar sender and tick source. restore_explorer_taskbar works
 * from the file alone, after a run that never gave the taskbars back.
 */
#include "shell/tray/explorer.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "shell/appbars/appbar.h"
#include "shell/runtime/dispatcher.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "shell/runtime/shell_mode.h"
#include "base/text.h"
#include "shell/runtime/winhelpers.h"

namespace explorer {

namespace {

constexpr wchar_t tray_class[] = L"Shell_TrayWnd";
constexpr wchar_t secondary_class[] = L"Shell_SecondaryTrayWnd";
constexpr UINT show_flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_SHOWWINDOW;  // 0x53
constexpr UINT hide_flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_HIDEWINDOW;  // 0x93
// The timer only backs up the hook when the hook is installed. Without a hook it is the only
// watch, so it runs ten times faster.
constexpr std::uint32_t watch_hooked_ms = 1000;
constexpr std::uint32_t watch_polling_ms = 100;
// Re-sending ABS_AUTOHIDE on a re-hide is throttled to once per 10 s. Example: last send at 20000,
// tick 25000, so 5000 < 10000 and nothing is sent.
constexpr std::uint32_t auto_hide_every_ms = 10000;

// The thread's link from the hook callback to the helper, which is weak so it never keeps a helper
// alive, and the recovery path that tests set.
struct ThreadState {
    std::weak_ptr<ExplorerHelper> watching;
    std::string recovery_override;
};

ThreadState* thread_state() {
    static tlx::PerThread<ThreadState> state;
    return state.get();
}

thread_local AppBarSender appbar_sender = nullptr;
thread_local TickSource tick_source = nullptr;

// A sender installed for the thread takes every appbar message in place of SHAppBarMessage.
// `lparam` carries the state for ABM_SETSTATE.
std::uintptr_t send_appbar(std::uint32_t message, HWND window, std::intptr_t lparam) {
    if (appbar_sender) return appbar_sender(message, window, lparam);
    APPBARDATA data{};
    data.cbSize = sizeof data;  // 48
    data.hWnd = window;
    data.lParam = lparam;
    return SHAppBarMessage(message, &data);
}

void show_or_hide(HWND window, bool visible) {
    // Marked before it goes: a run that dies now leaves it marked.
    if (!visible) SetPropW(window, hidden_mark, reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(1)));
    SetWindowPos(window, HWND_BOTTOM, 0, 0, 0, 0, visible ? show_flags : hide_flags);
    if (visible) RemovePropW(window, hidden_mark);
}

HWND start_orb_window() {
    return FindWindowExW(nullptr, nullptr, MAKEINTATOM(0xC017), nullptr);
}

// The state in the recovery file. A file that exists but cannot be read
// now (another program holds it) is `unreadable`: it may hold the user's own
// state from a run that ended abnormally, so it is neither replaced nor
// deleted.
struct SavedState {
    std::optional<std::uint32_t> state;
    bool unreadable = false;
};

// Three cases give no state and are not unreadable: a file over the read limit, no file, and a
// folder in the file's place. Any other read error counts as unreadable and is logged, so callers
// neither overwrite nor delete the file.
SavedState read_recovery_file() {
    const std::string path = recovery_file_path();
    auto content = files::read_all(path, recovery_file_read_limit);
    // A file that large holds no state: it is invalid, as absent.
    if (!content && files::is_too_large(content.error())) return {};
    if (!content) {
        // A folder in the file's place holds no state either.
        const auto found = files::file_information(path);
        if (files::is_not_found(content.error()) || (found && (found->attributes & FILE_ATTRIBUTE_DIRECTORY)))
            return {};
        logging::log(logging::warning, fmt::format("ExplorerHelper: Unable to read Explorer's taskbar state from {}: {}",
                                                   path, content.error().message));
        return {std::nullopt, true};
    }
    return {parse_saved_state(*content), false};
}

// Out-of-context event hooks are delivered on the thread that installed them, so the thread state
// is the helper that thread is watching. Show events of windows other than Explorer's taskbars are
// ignored.
void CALLBACK taskbar_shown_hook(HWINEVENTHOOK, DWORD, HWND window, LONG object_id, LONG, DWORD, DWORD) {
    if (object_id != OBJID_WINDOW || !window || !is_explorer_taskbar_class(window)) return;
    auto* state = thread_state();
    if (!state) return;
    if (auto helper = state->watching.lock()) helper->hide_taskbars_again();
}

}  // namespace

void broadcast_taskbar_created() {
    if (const UINT message = RegisterWindowMessageW(L"TaskbarCreated")) {
        logging::log(logging::debug, "TrayService: Sending TaskbarCreated message");
        SendNotifyMessageW(HWND_BROADCAST, message, 0, 0);
    }
}

void set_appbar_sender_for_thread(AppBarSender sender) {
    appbar_sender = sender;
}

void set_tick_source_for_thread(TickSource source) {
    tick_source = source;
}

// GetTickCount wraps about every 49.7 days. The unsigned subtraction in hide_taskbars_again still
// gives the right elapsed time across a wrap.
std::uint32_t tick_now() {
    return tick_source ? tick_source() : GetTickCount();
}

std::string recovery_file_path() {
    auto* state = thread_state();
    // An empty override means none, so the data folder's file is used.
    if (state && !state->recovery_override.empty()) return state->recovery_override;
    return paths::join(paths::data_folder(), "explorer-taskbar-state");
}

tlx::Result<void> write_recovery_file(std::uint32_t state) {
    const std::string path = recovery_file_path();
    return files::write_through_temporary(path, path + ".tmp", std::to_string(state));
}

void set_recovery_file_for_thread(std::string path) {
    if (auto* state = thread_state()) state->recovery_override = std::move(path);
}

std::optional<std::uint32_t> parse_saved_state(std::string_view text) {
    return tlx::parse_u32_decimal(tlx::trim_blanks(text));
}

bool is_explorer_image(std::string_view path) {
    // The leading backslash is required. "c:\x\myexplorer.exe" does not match, and neither does a
    // bare "explorer.exe".
    return tlx::ascii_lower(path).ends_with("\\explorer.exe");
}

std::vector<HWND> windows_of_class(HWND parent, const wchar_t* class_name) {
    std::vector<HWND> out;
    HWND window = nullptr;
    while ((window = FindWindowExW(parent, window, class_name, nullptr))) out.push_back(window);
    return out;
}

bool is_explorer_taskbar_class(HWND window) {
    // Both class names are far shorter than the 64 characters read. A class name that cannot be
    // read leaves the buffer empty, which matches neither.
    wchar_t name[65] = {};
    GetClassNameW(window, name, 65);
    return std::wcscmp(name, tray_class) == 0 || std::wcscmp(name, secondary_class) == 0;
}

// A window that is already hidden when hiding is left unmarked. explorer_taskbar_hidden therefore
// never counts a taskbar that something else hid.
void set_explorer_taskbars_visible(bool visible) {
    for (HWND window : appbar::find_secondary_tray_windows()) {
        if ((IsWindowVisible(window) != FALSE) != visible) {
            show_or_hide(window, visible);
        } else if (visible) {
            RemovePropW(window, hidden_mark);  // shown by someone else meanwhile
        }
    }
}

namespace {

bool of_explorer(HWND window) {
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    // pid 0 means the window is gone. An image path that cannot be read fails the name test.
    return pid != 0 && is_explorer_image(winhelpers::process_image_path(pid));
}

// The first "Shell_TrayWnd" of Explorer's process, and the first of
// another program (the one to pass over).
struct TrayWindows {
    HWND explorer = nullptr;
    HWND other = nullptr;
};
TrayWindows find_tray_windows() {
    TrayWindows found;
    for (HWND window : windows_of_class(nullptr, tray_class)) {
        if (of_explorer(window)) {
            if (!found.explorer) found.explorer = window;
        } else if (!found.other) {
            found.other = window;
        }
    }
    return found;
}

}  // namespace

// Both conditions are required: a marked window that someone showed again, or a hidden window
// without the mark, is not a taskbar left hidden by a run.
bool explorer_taskbar_hidden() {
    for (const wchar_t* name : {tray_class, secondary_class}) {
        for (HWND window : windows_of_class(nullptr, name))
            if (!IsWindowVisible(window) && GetPropW(window, hidden_mark)) return true;
    }
    return false;
}

bool restore_explorer_taskbar() {
    const auto [explorer_window, other_window] = find_tray_windows();
    // Without Explorer's tray window nothing is changed, and the file stays for a later restore.
    if (!explorer_window) {
        logging::log(logging::warning,
                     "ExplorerHelper: Explorer's taskbar was not found; its state is kept for a later restore");
        return false;
    }
    // This helper was never hiding. set_taskbar_windows_visible(true) still works because only
    // hiding is blocked while `hiding_` is false, and the other tray window is passed over so the
    // lookup finds Explorer's.
    auto helper = ExplorerHelper::create();
    helper->set_window_to_pass_over(other_window);
    const SavedState saved = read_recovery_file();
    if (saved.state) send_appbar(ABM_SETSTATE, helper->primary_taskbar(), *saved.state);
    helper->set_taskbar_windows_visible(true);
    const bool visible = IsWindowVisible(explorer_window) != FALSE;
    // The file is deleted only when the taskbar really came back and the file could be read. An
    // unreadable file may still hold the user's state.
    if (visible && !saved.unreadable) DeleteFileW(tlx::to_wide(recovery_file_path()).c_str());
    // The broadcast asks programs to add their notify icons again, this time to Explorer's tray.
    broadcast_taskbar_created();
    return visible && !saved.unreadable;
}

}  // namespace explorer

std::shared_ptr<ExplorerHelper> ExplorerHelper::create() {
    // The constructor is private, so std::make_shared cannot reach it. A shared_ptr owner is
    // required for weak_from_this, which hide and the timer rely on.
    return std::shared_ptr<ExplorerHelper>(new ExplorerHelper());
}

ExplorerHelper::~ExplorerHelper() {
    unhook();
}

void ExplorerHelper::set_rehidden_callback(std::function<void()> callback) {
    // An empty function is stored as null, so hide_taskbars_again calls nothing.
    rehidden_ = callback ? std::make_shared<std::function<void()>>(std::move(callback)) : nullptr;
}

HWND ExplorerHelper::primary_taskbar() const {
    return appbar::find_explorer_tray_window(pass_over_);
}

void ExplorerHelper::set_explorer_taskbar_hidden(bool hidden) {
    // `hiding_` is set before hide or give_back runs. set_taskbar_windows_visible reads it, so a
    // give-back can no longer re-hide.
    if (hidden == hiding_ || app::running_as_shell()) return;
    hiding_ = hidden;
    if (hidden) {
        hide();
    } else {
        give_back();
    }
}

void ExplorerHelper::hide() {
    // The state is taken only on the first hide of this helper. A state already in the recovery
    // file is kept in place of Explorer's current one, which an earlier hide may have set to
    // auto-hide.
    if (!saved_state_) {
        const explorer::SavedState saved = explorer::read_recovery_file();
        saved_state_ = saved.state;
        record_unread_ = saved.unreadable;
        if (!saved_state_) {
            logging::trace("explorer: ABM_GETSTATE start");
            saved_state_ = static_cast<std::uint32_t>(explorer::send_appbar(ABM_GETSTATE, primary_taskbar(), 0));
            logging::trace("explorer: ABM_GETSTATE done");
        }
        // Without this file a crash would leave Explorer's taskbar hidden
        // with no record of its state, so a failure is worth a warning. A
        // file that cannot be read is kept as it is and read again when the
        // taskbars are given back.
        if (!record_unread_) {
            if (auto written = explorer::write_recovery_file(*saved_state_); !written)
                logging::log(logging::warning,
                             fmt::format("ExplorerHelper: Unable to save Explorer's taskbar state to {}: {}",
                                         explorer::recovery_file_path(), written.error().message));
        }
    }
    explorer::send_appbar(ABM_SETSTATE, primary_taskbar(), ABS_AUTOHIDE);
    // The tick is never stored as 0, so a stored value of 0 cannot come from a send.
    last_auto_hide_tick_ = std::max<std::uint32_t>(explorer::tick_now(), 1);
    set_taskbar_windows_visible(false);
    // The helper must be registered before watch_taskbars installs the hook, so that the first
    // show event finds it.
    if (auto* state = explorer::thread_state()) state->watching = weak_from_this();
    watch_taskbars();
    std::weak_ptr<ExplorerHelper> weak = weak_from_this();
    // The interval is chosen from `hook_` here because watch_taskbars ran before the timer existed
    // and could not set the interval itself.
    auto timer = std::make_shared<dispatcher::DispatcherTimer>(hook_ ? explorer::watch_hooked_ms
                                                                     : explorer::watch_polling_ms,
                                                               [weak] { watch_timer_tick(weak); });
    timer->start();
    watch_timer_ = std::move(timer);
}

void ExplorerHelper::give_back() {
    if (record_unread_) {
        // The state Explorer had at the hide stands in for the file's only
        // while the file still cannot be read; then the file stays.
        const explorer::SavedState saved = explorer::read_recovery_file();
        if (saved.state) saved_state_ = saved.state;
        record_unread_ = saved.unreadable;
    }
    // With no state saved, 0 is sent, which turns Explorer's auto-hide off.
    explorer::send_appbar(ABM_SETSTATE, primary_taskbar(), saved_state_.value_or(0));
    set_taskbar_windows_visible(true);
    // The timer is dropped before the hook is removed. After this, only a stale thread-state link
    // remains, and it finds a helper that is no longer hiding.
    watch_timer_.reset();  // its destructor stops it
    unhook();
    if (!record_unread_) DeleteFileW(tlx::to_wide(explorer::recovery_file_path()).c_str());
}

void ExplorerHelper::unhook() {
    if (hook_) UnhookWinEvent(hook_);
    hook_ = nullptr;
    hook_process_ = 0;
}

void ExplorerHelper::set_taskbar_windows_visible(bool visible) {
    // Hiding is refused unless the helper is hiding, so a late hook event or timer tick after a
    // give-back does nothing. Showing is always allowed.
    if (!visible && !hiding_) return;
    const HWND primary = primary_taskbar();
    const HWND orb = explorer::start_orb_window();
    if (primary && (IsWindowVisible(primary) != FALSE) != visible) {
        explorer::show_or_hide(primary, visible);
        if (orb) explorer::show_or_hide(orb, visible);
    } else if (primary && visible) {
        RemovePropW(primary, explorer::hidden_mark);  // shown by someone else meanwhile
    }
    explorer::set_explorer_taskbars_visible(visible);
}

void ExplorerHelper::watch_taskbars() {
    const HWND primary = primary_taskbar();
    if (!primary) return;
    DWORD pid = 0;
    GetWindowThreadProcessId(primary, &pid);
    if (pid == 0) return;
    // The hook is only made again when Explorer's process changes, for example after Explorer
    // restarts.
    if (hook_ && hook_process_ == pid) return;
    unhook();
    const HWINEVENTHOOK hook = SetWinEventHook(EVENT_OBJECT_SHOW, EVENT_OBJECT_SHOW, nullptr,
                                               explorer::taskbar_shown_hook, pid, 0, WINEVENT_OUTOFCONTEXT);
    // Both null and -1 are treated as a failed hook. Polling then replaces the hook.
    if (hook && hook != reinterpret_cast<HWINEVENTHOOK>(-1)) {
        hook_ = hook;
        hook_process_ = pid;
        if (watch_timer_) watch_timer_->set_interval(explorer::watch_hooked_ms);
        logging::log(logging::debug, fmt::format("ExplorerHelper: Watching Explorer's taskbars (process {})", pid));
    } else {
        logging::log(logging::warning,
                     "ExplorerHelper: Unable to watch Explorer's taskbars; checking them 10 times a second");
        if (watch_timer_) watch_timer_->set_interval(explorer::watch_polling_ms);
    }
}

void ExplorerHelper::watch_timer_tick(const std::weak_ptr<ExplorerHelper>& weak) {
    if (auto helper = weak.lock()) {
        helper->watch_taskbars();
        helper->hide_taskbars_again();
    }
}

void ExplorerHelper::hide_taskbars_again() {
    const HWND primary = primary_taskbar();
    bool any_visible = primary && IsWindowVisible(primary);
    if (!any_visible) {
        for (HWND window : appbar::find_secondary_tray_windows())
            if (IsWindowVisible(window)) any_visible = true;
    }
    // The guard keeps a nested call, such as a hook event delivered while windows are being
    // hidden, from starting a second re-hide.
    if (!any_visible || rehide_guard_) return;
    rehide_guard_ = true;
    logging::log(logging::debug, "ExplorerHelper: Hiding unwanted Windows taskbar");
    const std::uint32_t tick = explorer::tick_now();
    if (tick - last_auto_hide_tick_ >= explorer::auto_hide_every_ms) {
        explorer::send_appbar(ABM_SETSTATE, primary, ABS_AUTOHIDE);
        last_auto_hide_tick_ = std::max<std::uint32_t>(tick, 1);
    }
    set_taskbar_windows_visible(false);
    rehide_guard_ = false;
    // The callback is copied first, so it stays alive even if it replaces itself through
    // set_rehidden_callback while it runs.
    if (auto callback = rehidden_) (*callback)();
}
