#pragma once
// The requests that tests make of helpers/task_windows.cpp.

#include <windows.h>

#include <cstdint>
#include <string>

namespace task_windows {

// Sent: how often something reached the window (wParam: `markers`,
// `button_created` or a WM_SYSCOMMAND code).
inline constexpr UINT query_message = WM_APP + 1;
inline constexpr WPARAM markers = 1;
inline constexpr WPARAM button_created = 2;
// Posted: a marker, counted when reached.
inline constexpr UINT marker_message = WM_APP + 2;
// Posted: the helper stops answering, for good. Just before, it gives the
// window the `hanging_property`, which others read without a message.
inline constexpr UINT hang_message = WM_APP + 3;
inline constexpr const wchar_t* hanging_property = L"TallowixTestHanging";
// Posted: the window flashes (FlashWindowEx, caption and button until it
// comes to the foreground); the shell stand-in hears of it, as the shell
// does from Windows.
inline constexpr UINT flash_message = WM_APP + 4;

// Posted: the helper is busy (takes no message) until the test sets its
// release event (`release_event`, named after the helper's process id),
// then goes on. While busy the window has the `busy_property`.
inline constexpr UINT busy_message = WM_APP + 5;
inline constexpr const wchar_t* busy_property = L"TallowixTestBusy";
inline std::wstring release_event(DWORD pid) {
    return L"TallowixTaskWindowsRelease-" + std::to_wstring(pid);
}

// WM_COPYDATA kinds.
inline constexpr ULONG_PTR send_kind = 1;
inline constexpr ULONG_PTR win_event_kind = 2;

// Send `message` to `target`; the answer is the result.
struct SendCommand {
    std::uint64_t target;
    std::uint32_t message;
    std::uint32_t padding;
    std::uint64_t wparam;
    std::int64_t lparam;
};

// NotifyWinEvent with these arguments.
struct WinEventCommand {
    std::uint32_t event;
    std::uint32_t padding;
    std::uint64_t window;
    std::int32_t object_id;
    std::int32_t child_id;
};

}  // namespace task_windows
