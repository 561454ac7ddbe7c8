#pragma once
// What the tests and the fake_explorer helper agree on.

#include <cstdint>
#include <string>

namespace fake_explorer {

// Requests sent to the fake "Shell_TrayWnd".
inline constexpr unsigned show_again = 0x8000 + 1;       // wParam 1: also raise EVENT_OBJECT_SHOW
inline constexpr unsigned copy_data_count = 0x8000 + 2;  // answers how many WM_COPYDATA arrived
inline constexpr unsigned last_copy_kind = 0x8000 + 3;   // answers the last one's dwData
inline constexpr unsigned raise_topmost = 0x8000 + 4;    // moves its tray window to the top
inline constexpr unsigned set_autohide_answer = 0x8000 + 5;  // wParam: the window ABM_GETAUTOHIDEBAR answers
inline constexpr unsigned last_user_message = 0x8000 + 6;    // answers the last WM_USER..WM_APP message
// Posted: it stops answering until the wake event is set (at most a minute);
// it sets the asleep event first.
inline constexpr unsigned sleep = 0x8000 + 7;
// Sends WM_COPYDATA of `forwarded_kind` with `forwarded_bytes` and its own tray
// window as wParam to the window in wParam, as Explorer itself does, with
// SMTO_BLOCK (it answers nothing else meanwhile); answers that window's
// answer, or `send_failed`.
inline constexpr unsigned send_copy_data = 0x8000 + 8;
// Answers 1 when the last WM_COPYDATA it received was one it sent (kind,
// bytes, and its tray window as wParam), else 0.
inline constexpr unsigned last_copy_was_own = 0x8000 + 9;
// Answers the wParam of the last WM_COMMAND its tray window received (0: none).
inline constexpr unsigned last_command = 0x8000 + 10;
inline constexpr std::uintptr_t forwarded_kind = 0x7E;
inline constexpr char forwarded_bytes[] = "sent by Explorer itself";
inline constexpr std::intptr_t send_failed = -77;

// The names of its events.
inline std::wstring asleep_event(std::uint32_t pid) {
    return L"Local\\TallowixFakeExplorerAsleep" + std::to_wstring(pid);
}
inline std::wstring wake_event(std::uint32_t pid) {
    return L"Local\\TallowixFakeExplorerWake" + std::to_wstring(pid);
}

// Its answer to other WM_COPYDATA messages, and to WM_USER..WM_APP messages:
// user_answer_base + the message's wParam.
inline constexpr std::intptr_t copy_data_answer = 0x5EED;
// Appbar position messages (ABM_QUERYPOS, ABM_SETPOS): it moves the
// rectangle in the shared block the message names up by 40 pixels and
// answers copy_data_answer + 1 when the block holds the message's appbar
// window, copy_data_answer when it holds another, and copy_data_answer - 1
// when the block cannot be locked.
inline constexpr std::int32_t position_shift = 40;
inline constexpr std::intptr_t user_answer_base = 0x10000;

// The icons its toolbars hold.
inline constexpr unsigned icon_callback = 0x8100;
inline constexpr const char* guid_icon = "12345678-9abc-def0-1122-334455667788";

}  // namespace fake_explorer
