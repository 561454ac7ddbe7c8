/*
 * Sends synthetic mouse and keyboard input through SendInput and helps a test wait for its
 * effects. Mouse helpers turn screen pixels into the absolute 0 to 65535 coordinates SendInput
 * takes. Key helpers send virtual-key or Unicode events as down and up pairs. settle_window makes
 * a window's thread answer two sent messages in turn. hold_key_for_clicks_at combines that with
 * pump_until and the asynchronous key state to leave a key held both on Windows and under Wine.
 * describe_window formats a window for failure messages.
 */
#include "support/screen_input.h"

#include <windows.h>

#include <cstdio>

#include "base/text.h"
#include "support/folder_links.h"
#include "support/message_loop.h"

namespace tests {

namespace {

INPUT mouse_input(int x, int y, std::uint32_t flags) {
    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    INPUT input{};
    input.type = INPUT_MOUSE;
    // Absolute coordinates span 0 to 65535 over the screen, so the last pixel maps to 65535. On a
    // screen 1920 wide, x = 1919 gives 1919 * 65535 / 1919 = 65535, and x = 960 gives 32784 after
    // integer division.
    input.mi.dx = x * 65535 / (width - 1);
    input.mi.dy = y * 65535 / (height - 1);
    input.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    return input;
}

void send_key_state(std::uint16_t virtual_key, DWORD flags) {
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = virtual_key;
    input.ki.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

bool async_down(std::uint16_t virtual_key) {
    return (GetAsyncKeyState(virtual_key) & 0x8000) != 0;
}

}  // namespace

bool settle_window(HWND window) {
    for (int i = 0; i < 2; ++i)
        if (!SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 60000, nullptr)) return false;
    return true;
}

// The same for the window at the point.
void settle_window_at(POINT point) {
    if (const HWND window = WindowFromPoint(point)) settle_window(window);
}

bool hold_key_for_clicks_at(std::uint16_t virtual_key, int x, int y) {
    const POINT point{x, y};
    if (on_wine()) {
        // The pointer goes elsewhere with the key up, and the window there
        // reads that crossing (it has nothing to let go): only the way back
        // then lets the key go, in the window at the point.
        const int height = GetSystemMetrics(SM_CYSCREEN);
        // The away point lies a quarter of the screen height into the other half from y. On a
        // screen 1080 high, y = 900 sends the pointer to y = 270, and y = 100 sends it to y = 810.
        const POINT away{x, y > height / 2 ? height / 4 : height * 3 / 4};
        SetCursorPos(away.x, away.y);
        settle_window_at(away);
        send_key_state(virtual_key, 0);
        SetCursorPos(x, y);
        // Waits while pumping until Wine has let the first press go on the pointer's way back;
        // only then is the second press sent, and no later crossing undoes it.
        if (!pump_until([&] { return !async_down(virtual_key); }, 60000)) return false;
        settle_window_at(point);
    } else {
        SetCursorPos(x, y);
    }
    send_key_state(virtual_key, 0);
    // Succeeds once GetAsyncKeyState shows the key's high bit set, checked while this thread keeps
    // dispatching its messages for up to 60 s.
    return pump_until([&] { return async_down(virtual_key); }, 60000);
}

void release_key(std::uint16_t virtual_key) {
    send_key_state(virtual_key, KEYEVENTF_KEYUP);
}

void send_mouse(int x, int y, std::uint32_t flags) {
    INPUT input = mouse_input(x, y, flags);
    SendInput(1, &input, sizeof(INPUT));
}

void send_click(int x, int y, std::uint32_t down, std::uint32_t up) {
    // All three inputs go in one SendInput call, so they are inserted as one unbroken series. The
    // flags are overwritten so that only the first input carries MOUSEEVENTF_MOVE, and the press
    // and release happen at the point it moved to.
    INPUT inputs[3] = {mouse_input(x, y, 0), mouse_input(x, y, 0), mouse_input(x, y, 0)};
    inputs[0].mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    inputs[1].mi.dwFlags = down | MOUSEEVENTF_ABSOLUTE;
    inputs[2].mi.dwFlags = up | MOUSEEVENTF_ABSOLUTE;
    SendInput(3, inputs, sizeof(INPUT));
}

void send_key(std::uint16_t virtual_key) {
    INPUT inputs[2]{};
    for (INPUT& input : inputs) {
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = virtual_key;
    }
    inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
    SendInput(2, inputs, sizeof(INPUT));
}

void send_text(std::wstring_view text) {
    for (const wchar_t c : text) {
        INPUT inputs[2]{};
        for (INPUT& input : inputs) {
            input.type = INPUT_KEYBOARD;
            // With KEYEVENTF_UNICODE the UTF-16 unit goes in wScan and no virtual key is used;
            // each unit of the view, a surrogate half included, is pressed and released on its
            // own.
            input.ki.wScan = c;
            input.ki.dwFlags = KEYEVENTF_UNICODE;
        }
        inputs[1].ki.dwFlags |= KEYEVENTF_KEYUP;
        SendInput(2, inputs, sizeof(INPUT));
    }
}

std::string describe_window(HWND window) {
    wchar_t name[64] = {}, title[64] = {};
    GetClassNameW(window, name, 64);
    GetWindowTextW(window, title, 64);
    DWORD pid = 0;
    GetWindowThreadProcessId(window, &pid);
    char line[300];
    // The class and title are cut to 63 units by their 64-unit buffers, and the whole line is
    // bounded by the 300-byte buffer.
    std::snprintf(line, sizeof line, "%p %s \"%s\" of process %lu%s", static_cast<void*>(window),
                  tlx::to_utf8(name).c_str(), tlx::to_utf8(title).c_str(), pid,
                  pid == GetCurrentProcessId() ? " (this one)" : "");
    return line;
}

}  // namespace tests
