#include "shell/runtime/session.h"

#include <windows.h>
#include <wtsapi32.h>

#include <cstddef>
#include <cstring>

#include <fmt/format.h>

#include "shell/runtime/dispatcher.h"
#include "base/logging.h"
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

thread_local SessionState state;

LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // Any program may ask the window to close: it stays.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    // Other programs can send or post these too: only a real destruction
    // counts.
    if ((message == WM_DESTROY || message == WM_NCDESTROY) && !winhelpers::destruction_under_way(hwnd)) return 0;
    if (message == WM_NCDESTROY && hwnd == state.window) state.window = nullptr;
    if (message == WM_POWERBROADCAST && wparam == PBT_POWERSETTINGCHANGE) {
        // Any program can send or post this with any lParam: the setting is
        // read only where this process has readable memory for it.
        POWERBROADCAST_SETTING setting{};
        if (winhelpers::read_untrusted(reinterpret_cast<const void*>(lparam), &setting,
                                       offsetof(POWERBROADCAST_SETTING, Data) + 1) &&
            IsEqualGUID(setting.PowerSetting, console_display_state) && setting.DataLength != 0) {
            // 0 off, 1 on, 2 dimmed: a dimmed display counts as on.
            state.displays_off = setting.Data[0] == 0;
            Session::apply_power_saving();
        }
        return TRUE;
    }
    if (message == WM_WTSSESSION_CHANGE) {
        if (wparam == WTS_SESSION_LOCK) state.locked = true;
        if (wparam == WTS_SESSION_UNLOCK) state.locked = false;
        Session::apply_power_saving();
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

void Session::start() {
    if (state.started) return;
    state.started = true;

    winhelpers::watch_destructions();
    HWND hwnd = winhelpers::create_hidden_window(window_class, window_proc, WS_POPUP, nullptr);
    if (!hwnd) {
        logging::log(logging::warning, "Session: Unable to create the session window; no power saving");
        return;
    }
    state.window = hwnd;
    using RegisterNotification = BOOL(WINAPI*)(HWND, DWORD);
    static const auto register_notification =
        winhelpers::system_function<RegisterNotification>("wtsapi32.dll", "WTSRegisterSessionNotification");
    if (!register_notification || !register_notification(hwnd, NOTIFY_FOR_THIS_SESSION))
        logging::log(logging::warning, "Session: Unable to watch for the session being locked");
    if (!RegisterPowerSettingNotification(hwnd, &console_display_state, DEVICE_NOTIFY_WINDOW_HANDLE))
        logging::log(logging::warning, "Session: Unable to watch the displays' power state");
}

void Session::apply_power_saving() {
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
