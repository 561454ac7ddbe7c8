/*
 * Finds the thread whose keyboard layout matches what the user is typing, and reads the names of
 * installed layouts from the registry. layout_thread prefers the foreground window. When that
 * window belongs to this process, it falls back on the window recorded for the calling thread by
 * set_last_foreign_window, then on the system's focus or active window. foreground_keyboard_layout
 * passes that thread to GetKeyboardLayout. The name functions open the Keyboard Layouts key and
 * the layout's subkey. They try the resolved display name first, then the plain layout text.
 */
#include "shell/runtime/keyboard.h"

#include <windows.h>
#include <shlwapi.h>

#include <algorithm>

#include "base/text.h"

namespace keyboard {

namespace {

// Thread-local: each thread sees only the window it recorded itself, and null until it records
// one.
thread_local HWND last_foreign = nullptr;

bool is_foreign(HWND window) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    return process != GetCurrentProcessId();
}

DWORD thread_of(HWND window) {
    return GetWindowThreadProcessId(window, nullptr);
}

}  // namespace

void set_last_foreign_window(HWND window) {
    last_foreign = window;
}

HWND last_foreign_window() {
    return last_foreign;
}

std::uint32_t layout_thread() {
    const HWND foreground = GetForegroundWindow();
    if (foreground && !is_foreign(foreground)) {
        // One of our own windows: the foreground may have moved on meanwhile.
        const HWND again = GetForegroundWindow();
        if (again && is_foreign(again)) return thread_of(again);
        // IsWindow skips a recorded window that has since been destroyed.
        if (last_foreign && IsWindow(last_foreign)) return thread_of(last_foreign);
    }
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // With thread id 0, GetGUIThreadInfo describes the foreground thread. Its focus window is
    // preferred, then its active window.
    if (GetGUIThreadInfo(0, &info)) {
        const HWND window = info.hwndFocus ? info.hwndFocus : info.hwndActive;
        if (window) {
            // A window that no longer exists gives thread 0 and falls through to the last resort.
            if (const DWORD thread = thread_of(window)) return thread;
        }
    }
    // A null foreground window gives thread 0, which GetKeyboardLayout takes as the calling
    // thread.
    return thread_of(GetForegroundWindow());
}

HKL foreground_keyboard_layout() {
    return GetKeyboardLayout(layout_thread());
}

std::optional<std::string> read_layout_value(HKEY key, std::string_view name) {
    wchar_t buffer[512] = {};
    DWORD bytes = sizeof buffer;
    if (RegGetValueW(key, nullptr, tlx::to_wide(name).c_str(), RRF_RT_REG_SZ, nullptr, buffer,
                     &bytes) != ERROR_SUCCESS)
        return std::nullopt;
    // The byte count includes the terminating NUL: 12 bytes gives 6 units, less 1 gives 5
    // characters. The min caps the view at the buffer.
    size_t units = bytes / 2;
    units = units > 0 ? units - 1 : 0;  // less the terminating NUL
    return tlx::to_utf8(std::wstring_view(buffer, std::min<size_t>(units, 512)));
}

std::optional<std::string> layout_display_name_in(HKEY layouts, std::string_view layout_id) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(layouts, tlx::to_wide(layout_id).c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    std::optional<std::string> name;
    if (const auto indirect = read_layout_value(key, "Layout Display Name")) {
        wchar_t resolved[512] = {};
        // On failure, name stays empty and Layout Text is tried instead.
        if (SUCCEEDED(SHLoadIndirectString(tlx::to_wide(*indirect).c_str(), resolved, 512, nullptr)))
            name = tlx::to_utf8_until_nul(resolved, 512);
    }
    if (!name) name = read_layout_value(key, "Layout Text");
    RegCloseKey(key);
    return name;
}

std::optional<std::string> layout_display_name(std::string_view layout_id) {
    HKEY layouts = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Keyboard Layouts",
                      0, KEY_READ, &layouts) != ERROR_SUCCESS)
        return std::nullopt;
    auto name = layout_display_name_in(layouts, layout_id);
    RegCloseKey(layouts);
    return name;
}

}  // namespace keyboard
