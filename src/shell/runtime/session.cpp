/*
 * Tracks whether the session is locked and whether the displays are off, and turns the
 * dispatcher's power saving on while either holds. Session::start creates one hidden window per
 * thread and registers it for session-change and display-power notifications. session_window_proc
 * updates the thread-local state from those messages and calls apply_power_saving. A lock or
 * unlock message is honoured only when the lock state read from the system agrees. Tests can
 * replace that reading per thread through set_lock_reader_for_thread.
 */
#include "shell/runtime/session.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cstddef>
#include <cstring>
#include <utility>

#include <fmt/format.h>

#include "shell/runtime/dispatcher.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "base/system_module.h"
#include "shell/runtime/winhelpers.h"

namespace {

constexpr wchar_t window_class[] = L"TallowinSession";

// GUID_CONSOLE_DISPLAY_STATE
constexpr GUID console_display_state = {
    0x6fe69556, 0x704a, 0x47a0, {0x8f, 0x24, 0xc2, 0x8d, 0x93, 0x6f, 0xda, 0x47}};

struct SessionState {
    bool started = false;
    bool locked = false;
    bool displays_off = false;
    HWND window = nullptr;
};

// Thread-local: each thread that calls start has its own window and flags. The static Session
// accessors read the calling thread's copy.
thread_local SessionState state;
// Tests' readers of the session's real state, per thread.
tlx::PerThread<std::function<SessionLock()>> lock_readers;

SessionLock read_lock_state() {
    const std::function<SessionLock()>* reader = lock_readers.get();
    // The test reader is used only when one is set and non-empty; otherwise the system is asked.
    return reader && *reader ? (*reader)() : Session::system_lock_state();
}

// The session change a message tells of, when the session's real state
// bears it out.
void on_session_change(WPARAM code) {
    // Logons, connects and other session codes leave the state alone.
    if (code != WTS_SESSION_LOCK && code != WTS_SESSION_UNLOCK) return;
    const bool lock = code == WTS_SESSION_LOCK;
    const SessionLock real = read_lock_state();
    // A lock needs the system to confirm it. An unlock is refused only when the system says
    // locked, so an unknown reading lets an unlock through but not a lock.
    if (lock ? real != SessionLock::locked : real == SessionLock::locked) {
        logging::log(logging::debug, lock ? "Session: Ignored a lock the system does not confirm"
                                          : "Session: Ignored an unlock while the system says the session is locked");
        return;
    }
    state.locked = lock;
}

LRESULT CALLBACK session_window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Any program may ask the window to close: it stays.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    // Other programs can send or post these too: only a real destruction
    // counts.
    if ((message == WM_DESTROY || message == WM_NCDESTROY) && !winhelpers::destruction_under_way(hwnd)) return 0;
    // Clears the handle on the window's final message, so window() returns null afterwards.
    if (message == WM_NCDESTROY && hwnd == state.window) state.window = nullptr;
    if (message == WM_POWERBROADCAST && wparam == PBT_POWERSETTINGCHANGE) {
        // Any program can send or post this with any lParam: the setting is
        // read only where this process has readable memory for it.
        POWERBROADCAST_SETTING setting{};
        // Only the header and the first data byte are copied, which is all the check below reads.
        if (winhelpers::read_untrusted(reinterpret_cast<const void*>(lparam), &setting,
                                       offsetof(POWERBROADCAST_SETTING, Data) + 1) &&
            IsEqualGUID(setting.PowerSetting, console_display_state) && setting.DataLength != 0) {
            // 0 off, 1 on, 2 dimmed: a dimmed display counts as on.
            state.displays_off = setting.Data[0] == 0;
            Session::apply_power_saving();
        }
        // Every power-setting message is answered TRUE, whether it was honoured or not.
        return TRUE;
    }
    if (message == WM_WTSSESSION_CHANGE) {
        on_session_change(wparam);
        // Runs even when the change was ignored; apply_power_saving logs only when
        // set_power_saving returns true.
        Session::apply_power_saving();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void Session::start() {
    // Marked started before the window is made, so a failed start is not attempted again on this
    // thread.
    if (state.started) return;
    state.started = true;

    winhelpers::watch_destructions();
    HWND hwnd = winhelpers::create_hidden_window(window_class, session_window_proc, WS_POPUP, nullptr);
    if (!hwnd) {
        logging::log(logging::warning, "Session: Unable to create the session window; no power saving");
        return;
    }
    state.window = hwnd;
    using RegisterNotification = BOOL(WINAPI*)(HWND, DWORD);
    // Looked up once per process. If it is missing, only session tracking is lost; display power
    // notifications are still registered below.
    static const auto register_notification =
        winhelpers::system_function<RegisterNotification>("wtsapi32.dll", "WTSRegisterSessionNotification");
    if (!register_notification || !register_notification(hwnd, NOTIFY_FOR_THIS_SESSION))
        logging::log(logging::warning, "Session: Unable to watch for the session being locked");
    if (!RegisterPowerSettingNotification(hwnd, &console_display_state, DEVICE_NOTIFY_WINDOW_HANDLE))
        logging::log(logging::warning, "Session: Unable to watch the displays' power state");
}

void Session::apply_power_saving() {
    // Either condition alone turns power saving on.
    const bool on = state.locked || state.displays_off;
    if (!dispatcher::set_power_saving(on)) return;
    logging::log(logging::debug, fmt::format("Session: {} (locked {}, displays off {})",
                                             on ? "Power saving on" : "Power saving off",
                                             state.locked, state.displays_off));
}

HWND Session::window() {
    return state.window;
}

bool Session::locked() {
    return state.locked;
}

bool Session::displays_off() {
    return state.displays_off;
}

void Session::set_lock_reader_for_thread(std::function<SessionLock()> reader) {
    if (auto* slot = lock_readers.get()) *slot = std::move(reader);
}

SessionLock Session::system_lock_state() {
    constexpr int session_info_ex = 25;  // WTSSessionInfoEx
    using Query = BOOL(WINAPI*)(HANDLE, DWORD, int, LPWSTR*, DWORD*);
    using Free = void(WINAPI*)(void*);
    static const auto query = winhelpers::system_function<Query>("wtsapi32.dll", "WTSQuerySessionInformationW");
    static const auto free_memory = winhelpers::system_function<Free>("wtsapi32.dll", "WTSFreeMemory");
    if (!query || !free_memory) return SessionLock::unknown;
    LPWSTR buffer = nullptr;
    DWORD bytes = 0;
    // A null buffer is treated like a failed query.
    if (!query(WTS_CURRENT_SERVER_HANDLE, WTS_CURRENT_SESSION, session_info_ex, &buffer, &bytes) || !buffer)
        return SessionLock::unknown;
    const SessionLock answer = lock_state_from_session_info(buffer, bytes, winhelpers::windows_version());
    free_memory(buffer);
    return answer;
}

SessionLock Session::lock_state_from_session_info(const void* info, std::size_t bytes,
                                                  const winhelpers::WindowsVersion& version) {
    // WTSINFOEXW (not in every SDK's headers): the level, then, 8-aligned,
    // the level-1 record's session id, connect state and flags.
    constexpr std::size_t flags_at = 16;
    constexpr LONG flag_lock = 0, flag_unlock = 1;  // WTS_SESSIONSTATE_LOCK, _UNLOCK
    // The buffer must hold the flags at offset 16 plus their 4 bytes, at least 20 bytes.
    if (!info || bytes < flags_at + sizeof(LONG)) return SessionLock::unknown;
    DWORD level = 0;
    LONG flags = 0;
    std::memcpy(&level, info, sizeof level);
    std::memcpy(&flags, static_cast<const std::uint8_t*>(info) + flags_at, sizeof flags);
    // Any level other than 1, or flags other than the two known values, gives unknown rather than
    // a guess.
    if (level != 1 || (flags != flag_lock && flags != flag_unlock)) return SessionLock::unknown;
    const bool swapped = version.major == 6 && version.minor == 1;
    // On version 6.1 the two flag values are read the other way round. Flags 0 gives unlocked
    // there but locked on other versions.
    return (flags == flag_lock) != swapped ? SessionLock::locked : SessionLock::unlocked;
}
