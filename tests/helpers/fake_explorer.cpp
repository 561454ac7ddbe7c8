// Explorer as the tray service sees it. Tests copy this program to a folder
// of their own as "explorer.exe" and start it from there.
//
// It owns a visible "Shell_TrayWnd" (empty title) with TrayNotifyWnd >
// SysPager > ToolbarWindow32 holding tray buttons whose dwData point to tray
// data records in its own memory, an empty ToolbarWindow32 directly under
// TrayNotifyWnd, a visible "Shell_SecondaryTrayWnd" and, unless
// --no-overflow, a hidden "NotifyIconOverflowWindow" with a second toolbar.
//
// Its tray window holds an "MSTaskSwWClass" child and a "TaskbandHWND"
// property that names it.
//
// Main toolbar: uID 1 "Sync" (version 4, with an icon), uID 2 "Hidden one"
// (TBSTATE_HIDDEN, no icon), uID 3 "Gone" (its owner window is destroyed),
// uID 4 "With GUID" (fake_explorer::guid_icon), and a button without data.
// Overflow toolbar: uID 1 "Sync" again and uID 5 "Overflow icon".
//   --no-overflow        no overflow window
//   --drop-last-button   the main toolbar's last button is deleted when
//                        TB_GETBUTTON first asks for it (a button that goes
//                        between the count and the read)
//   --high-owner         the tray data hold the owner window as Windows
//                        widens a 32-bit handle whose bit 31 is set: its low
//                        word with 0xFFFF above (a form Windows accepts for
//                        any window), sign-extended
// Reports: tray, notify, secondary, band, main_toolbar, empty_toolbar,
// overflow_toolbar, owner, gone_owner, pid.

#include "helper_common.h"
#include "fake_explorer.h"
#include "shell/tray/tray_shared_memory.h"

#include <commctrl.h>

#include <cstring>
#include <vector>

namespace {

// These are shared between wmain, which sets them up, and tray_proc and its helpers, which read
// and update them on the thread that runs the message loop.
HWND tray_window = nullptr;
HWND secondary = nullptr;
// This is returned for copy-data codes 7 and 11. It stays null until a set_autohide_answer message
// stores a handle from wparam.
HWND autohide_answer = nullptr;
// Tests read these values back through their own messages. copy_count and last_kind change on
// every WM_COPYDATA, last_user on any WM_USER-range message without a case of its own, and
// last_command on WM_COMMAND.
LRESULT copy_count = 0;
LRESULT last_kind = -1;
LRESULT last_user = 0;
LRESULT last_command = 0;
bool last_copy_was_own = false;
HANDLE asleep = nullptr;
HANDLE wake = nullptr;
// The toolbar's original procedure, to which dropping_toolbar_proc passes every message.
// drop_pending makes the deletion happen at most once.
WNDPROC toolbar_proc = nullptr;
bool drop_pending = false;

// A block of 1112 zero-initialized bytes. records keeps every block alive until the process ends,
// so the buttons' dwData pointers stay valid.
struct TrayData {
    std::uint8_t bytes[1112] = {};
};
std::vector<TrayData*> records;

// Writes the owner and icon as 64-bit values, and uid, version and fake_explorer::icon_callback as
// 32-bit values. The tip is copied with its terminating NUL, two bytes per unit, from offset 568,
// and the GUID's 16 bytes go at 1092 only when one is given.
std::uint8_t* make_record(HWND owner, std::uint32_t uid, std::uint32_t version, HICON icon, const wchar_t* tip,
                          const GUID* guid) {
    auto* record = new TrayData();
    auto put64 = [&](std::size_t at, std::uint64_t v) { std::memcpy(record->bytes + at, &v, 8); };
    auto put32 = [&](std::size_t at, std::uint32_t v) { std::memcpy(record->bytes + at, &v, 4); };
    put64(0, reinterpret_cast<std::uintptr_t>(owner));
    put32(8, uid);
    put32(12, fake_explorer::icon_callback);
    put32(20, version);
    put64(24, reinterpret_cast<std::uintptr_t>(icon));
    std::memcpy(record->bytes + 568, tip, (std::wcslen(tip) + 1) * 2);
    if (guid) std::memcpy(record->bytes + 1092, guid, 16);
    records.push_back(record);
    return record->bytes;
}

void add_button(HWND toolbar, const std::uint8_t* data, bool hidden) {
    TBBUTTON button{};
    button.iBitmap = I_IMAGENONE;
    // The command id is the current count plus 100, so buttons get 100, 101 and so on in the order
    // they are added.
    button.idCommand = static_cast<int>(SendMessageW(toolbar, TB_BUTTONCOUNT, 0, 0)) + 100;
    button.fsState = static_cast<BYTE>(TBSTATE_ENABLED | (hidden ? TBSTATE_HIDDEN : 0));
    button.fsStyle = BTNS_BUTTON;
    button.dwData = reinterpret_cast<DWORD_PTR>(data);
    button.iString = -1;
    SendMessageW(toolbar, TB_ADDBUTTONSW, 1, reinterpret_cast<LPARAM>(&button));
}

// An appbar position message: Explorer's answer is written into the block.
LRESULT decide_position(const std::uint8_t* message) {
    // Reads a 32-bit window value at offset 4, a 64-bit block handle at 48 and the sender's pid at
    // 56 of the 64-byte message, then locks that process's shared block.
    std::uint64_t block;
    std::uint32_t pid, window;
    std::memcpy(&window, message + 4, 4);
    std::memcpy(&block, message + 48, 8);
    std::memcpy(&pid, message + 56, 4);
    auto* bytes = static_cast<std::uint8_t*>(
        tray::shared_memory::lock(reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(block)), pid));
    // There are three answers: copy_data_answer - 1 when the block cannot be locked, + 1 when the
    // block's window at offset 4 matches the message's, and copy_data_answer itself otherwise.
    if (!bytes) return fake_explorer::copy_data_answer - 1;
    std::uint32_t block_window;
    std::int32_t rect[4];
    std::memcpy(&block_window, bytes + 4, 4);
    std::memcpy(rect, bytes + 16, 16);
    // The second and fourth of the four 32-bit values at offset 16 are lowered by position_shift
    // and written back into the sender's block before it is unlocked.
    rect[1] -= fake_explorer::position_shift;
    rect[3] -= fake_explorer::position_shift;
    std::memcpy(bytes + 16, rect, 16);
    tray::shared_memory::unlock(bytes);
    return block_window == window ? fake_explorer::copy_data_answer + 1 : fake_explorer::copy_data_answer;
}

HWND make_toolbar(HWND parent) {
    // CCS_NORESIZE keeps the given 200x30 size. TB_BUTTONSTRUCTSIZE must be sent before any button
    // is added.
    HWND toolbar = CreateWindowExW(0, TOOLBARCLASSNAMEW, nullptr, WS_CHILD | WS_VISIBLE | CCS_NORESIZE, 0, 0, 200, 30,
                                   parent, nullptr, GetModuleHandleW(nullptr), nullptr);
    SendMessageW(toolbar, TB_BUTTONSTRUCTSIZE, sizeof(TBBUTTON), 0);
    return toolbar;
}

// The main toolbar with --drop-last-button.
LRESULT CALLBACK dropping_toolbar_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    // When TB_GETBUTTON asks for the last index, the last button is deleted first, and the
    // original procedure then answers for an index past the end. For example, with five buttons
    // the request for index 4 triggers it. The count is asked of the original procedure so the
    // hook does not run again.
    if (message == TB_GETBUTTON && drop_pending &&
        static_cast<LRESULT>(wparam) + 1 == CallWindowProcW(toolbar_proc, hwnd, TB_BUTTONCOUNT, 0, 0)) {
        drop_pending = false;
        CallWindowProcW(toolbar_proc, hwnd, TB_DELETEBUTTON, wparam, 0);
    }
    return CallWindowProcW(toolbar_proc, hwnd, message, wparam, lparam);
}

// A null copy or null data never counts. Otherwise the copy must come from tray_window and match
// forwarded_bytes in kind, size and content.
bool is_own_copy(WPARAM sender, const COPYDATASTRUCT* copy) {
    return reinterpret_cast<HWND>(sender) == tray_window && copy && copy->dwData == fake_explorer::forwarded_kind &&
           copy->cbData == sizeof fake_explorer::forwarded_bytes && copy->lpData &&
           std::memcmp(copy->lpData, fake_explorer::forwarded_bytes, copy->cbData) == 0;
}

// Sends the forwarded bytes as if tray_window sent them, waiting up to 30 seconds. A failed or
// timed-out send answers send_failed instead of the target's reply.
LRESULT send_own_copy(HWND target) {
    COPYDATASTRUCT copy{fake_explorer::forwarded_kind, sizeof fake_explorer::forwarded_bytes,
                        const_cast<char*>(fake_explorer::forwarded_bytes)};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(target, WM_COPYDATA, reinterpret_cast<WPARAM>(tray_window),
                             reinterpret_cast<LPARAM>(&copy), SMTO_BLOCK, 30000, &answer))
        return fake_explorer::send_failed;
    return static_cast<LRESULT>(answer);
}

// SW_SHOWNA shows both bars without activating them. raise_event also fires EVENT_OBJECT_SHOW for
// each bar.
void show_again(bool raise_event) {
    ShowWindow(tray_window, SW_SHOWNA);
    ShowWindow(secondary, SW_SHOWNA);
    if (raise_event) {
        NotifyWinEvent(EVENT_OBJECT_SHOW, tray_window, OBJID_WINDOW, CHILDID_SELF);
        NotifyWinEvent(EVENT_OBJECT_SHOW, secondary, OBJID_WINDOW, CHILDID_SELF);
    }
}

LRESULT CALLBACK tray_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
        case WM_COPYDATA: {
            const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // The count and kind are recorded before anything else, so every WM_COPYDATA is seen,
            // and a null copy records kind -1.
            ++copy_count;
            last_kind = copy ? static_cast<LRESULT>(copy->dwData) : -1;
            last_copy_was_own = is_own_copy(wparam, copy);
            // Only a 64-byte message of kind 0 is looked at further. Its 32-bit code at offset 40
            // picks the answer, and every other message falls through to copy_data_answer.
            if (copy && copy->dwData == 0 && copy->cbData == 64 && copy->lpData) {
                std::uint32_t code;
                std::memcpy(&code, static_cast<const std::uint8_t*>(copy->lpData) + 40, 4);
                if (code == 7 || code == 11) return reinterpret_cast<LRESULT>(autohide_answer);
                if (code == 2 || code == 3) return decide_position(static_cast<const std::uint8_t*>(copy->lpData));
            }
            return fake_explorer::copy_data_answer;
        }
        case fake_explorer::show_again: show_again(wparam != 0); return 1;
        case fake_explorer::copy_data_count: return copy_count;
        case fake_explorer::last_copy_kind: return last_kind;
        case fake_explorer::raise_topmost:
            SetWindowPos(tray_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
            return 1;
        case fake_explorer::set_autohide_answer: autohide_answer = reinterpret_cast<HWND>(wparam); return 1;
        case fake_explorer::last_user_message: return last_user;
        // Blocks the window's thread so it stops answering. asleep is signaled while it waits, and
        // wake or 60 seconds ends the wait. asleep is manual-reset, so it has to be reset here.
        case fake_explorer::sleep:
            SetEvent(asleep);
            WaitForSingleObject(wake, 60000);
            ResetEvent(asleep);
            return 0;
        case fake_explorer::send_copy_data: return send_own_copy(reinterpret_cast<HWND>(wparam));
        case fake_explorer::last_copy_was_own: return last_copy_was_own ? 1 : 0;
        case fake_explorer::last_command: return last_command;
        case WM_COMMAND: last_command = static_cast<LRESULT>(wparam); return 0;
        default: break;
    }
    // For example, a WM_USER-range message with wparam 3 is answered with user_answer_base + 3.
    if (message >= WM_USER && message < WM_APP) {
        last_user = message;
        return fake_explorer::user_answer_base + static_cast<LRESULT>(wparam);
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// Registers the class on every call. Registering the same name again fails, but creation still
// uses the class already registered, which the two FakeExplorerIconOwner windows rely on.
HWND make_window(const wchar_t* class_name, WNDPROC proc, DWORD ex_style, DWORD style, int x, int y, int w, int h,
                 HWND parent) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = class_name;
    RegisterClassW(&wc);
    return CreateWindowExW(ex_style, class_name, L"", style, x, y, w, h, parent, nullptr, wc.hInstance, nullptr);
}

}  // namespace

int wmain() {
    const helper::Args args = helper::parse_args();
    INITCOMMONCONTROLSEX init{sizeof init, ICC_BAR_CLASSES};
    InitCommonControlsEx(&init);

    const int width = GetSystemMetrics(SM_CXSCREEN);
    const int height = GetSystemMetrics(SM_CYSCREEN);
    // The tray bar covers the full width of the bottom 30 pixels of the screen, and the secondary
    // bar sits just above it.
    tray_window = make_window(L"Shell_TrayWnd", tray_proc, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, WS_POPUP, 0, height - 30,
                       width, 30, nullptr);
    HWND notify = make_window(L"TrayNotifyWnd", DefWindowProcW, 0, WS_CHILD | WS_VISIBLE, 0, 0, 400, 30, tray_window);
    HWND pager = make_window(L"SysPager", DefWindowProcW, 0, WS_CHILD | WS_VISIBLE, 0, 0, 300, 30, notify);
    HWND main_toolbar = make_toolbar(pager);
    HWND empty_toolbar = make_toolbar(notify);
    secondary = make_window(L"Shell_SecondaryTrayWnd", DefWindowProcW, WS_EX_TOOLWINDOW, WS_POPUP, 0, height - 60,
                            width, 30, nullptr);
    HWND band = make_window(L"MSTaskSwWClass", DefWindowProcW, 0, WS_CHILD | WS_VISIBLE, 0, 0, 200, 30, tray_window);
    SetPropW(tray_window, L"TaskbandHWND", band);
    HWND owner = make_window(L"FakeExplorerIconOwner", DefWindowProcW, 0, WS_OVERLAPPED, 0, 0, 10, 10, nullptr);
    // This window exists only to yield a handle that no longer names a window. For that reason it
    // is left out of the failure check below.
    HWND gone_owner = make_window(L"FakeExplorerIconOwner", DefWindowProcW, 0, WS_OVERLAPPED, 0, 0, 10, 10, nullptr);
    DestroyWindow(gone_owner);
    if (!tray_window || !notify || !pager || !main_toolbar || !empty_toolbar || !secondary || !band || !owner) return 2;
    const DWORD pid = GetCurrentProcessId();
    // The names are derived from the pid, so each running copy of the program has its own pair of
    // events.
    asleep = CreateEventW(nullptr, TRUE, FALSE, fake_explorer::asleep_event(pid).c_str());
    wake = CreateEventW(nullptr, FALSE, FALSE, fake_explorer::wake_event(pid).c_str());
    if (!asleep || !wake) return 2;
    // Shown without activation: Wine then leaves them to itself, not to a
    // window manager that this virtual display does not have.
    show_again(false);

    GUID guid = {0x12345678, 0x9abc, 0xdef0, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}};
    HICON icon = LoadIconW(nullptr, IDI_APPLICATION);
    HWND recorded_owner = owner;
    if (args.flag("--high-owner")) {
        // Keeps the low 32 bits with the upper 16 set, then sign-extends through int32_t. For
        // example, 0x0001002A becomes 0xFFFF002A and then 0xFFFFFFFFFFFF002A.
        const auto low = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner)) | 0xFFFF0000u;
        recorded_owner = reinterpret_cast<HWND>(static_cast<std::intptr_t>(static_cast<std::int32_t>(low)));
    }
    // The buttons get ids 100 to 104 in this order, and the last one has no data.
    add_button(main_toolbar, make_record(recorded_owner, 1, 4, icon, L"Sync", nullptr), false);
    add_button(main_toolbar, make_record(recorded_owner, 2, 3, nullptr, L"Hidden one", nullptr), true);
    add_button(main_toolbar, make_record(gone_owner, 3, 0, icon, L"Gone", nullptr), false);
    add_button(main_toolbar, make_record(recorded_owner, 4, 4, icon, L"With GUID", &guid), false);
    add_button(main_toolbar, nullptr, false);
    if (args.flag("--drop-last-button")) {
        // The procedure is swapped only after all five buttons exist, so adding them never
        // triggers the drop.
        drop_pending = true;
        toolbar_proc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrW(main_toolbar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dropping_toolbar_proc)));
    }

    HWND overflow_toolbar = nullptr;
    // The overflow toolbar always uses the unmodified owner, even with --high-owner.
    if (!args.flag("--no-overflow")) {
        HWND overflow = make_window(L"NotifyIconOverflowWindow", DefWindowProcW, WS_EX_TOOLWINDOW, WS_POPUP, 0, 0,
                                    200, 100, nullptr);
        overflow_toolbar = make_toolbar(overflow);
        add_button(overflow_toolbar, make_record(owner, 1, 4, icon, L"Sync", nullptr), false);
        add_button(overflow_toolbar, make_record(owner, 5, 0, icon, L"Overflow icon", nullptr), false);
    }

    helper::report_ready(args, {{"tray", helper::hex(tray_window)},
                                {"notify", helper::hex(notify)},
                                {"secondary", helper::hex(secondary)},
                                {"band", helper::hex(band)},
                                {"main_toolbar", helper::hex(main_toolbar)},
                                {"empty_toolbar", helper::hex(empty_toolbar)},
                                {"overflow_toolbar", helper::hex(overflow_toolbar)},
                                {"owner", helper::hex(owner)},
                                {"gone_owner", helper::hex(gone_owner)},
                                {"pid", std::to_string(pid)}});
    // The loop serves tray_proc and the toolbars until the process is ended.
    return helper::run_message_loop();
}
