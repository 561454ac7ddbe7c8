// Taking over the notify icons that Explorer shows when the program starts
// beside it: they are read out of Explorer's tray toolbars, across the
// process boundary, and added as if their owners had sent NIM_ADD.

#include <windows.h>
#include <commctrl.h>
#include <objbase.h>

#include <vector>

#include <fmt/format.h>

#include "shell/appbars/appbar.h"
#include "base/com_ptr.h"
#include "shell/tray/explorer.h"
#include "base/logging.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_internal.h"
#include "shell/runtime/winhelpers.h"

namespace tray {
// Timeout for each message sent to a toolbar, in milliseconds.
tlx::TimeLimit toolbar_answer_limit{1000};
}  // namespace tray

namespace {

using tray::detail::read_at;

// {D133CE13-3537-48BA-93A7-AFCD5D2053B4}, Windows 8 and later
constexpr IID iid_tray_notify_8 = {0xD133CE13, 0x3537, 0x48BA, {0x93, 0xA7, 0xAF, 0xCD, 0x5D, 0x20, 0x53, 0xB4}};
// {FB852B2C-6BAD-4605-9551-F15F87830935}, before Windows 8
constexpr IID iid_tray_notify_7 = {0xFB852B2C, 0x6BAD, 0x4605, {0x95, 0x51, 0xF1, 0x5F, 0x87, 0x83, 0x09, 0x35}};

// Time budget for reading all of one toolbar's buttons. It is measured with tray::now, so a
// per-thread clock also drives it.
constexpr auto toolbar_deadline = std::chrono::seconds(5);

// Explorer's TBBUTTON (64-bit) and its tray data.
constexpr std::size_t button_size = 32;
// fsState is a byte at offset 8 and carries TBSTATE_HIDDEN. dwData at offset 16 is the address, in
// Explorer's memory, of the icon's tray data block.
constexpr std::size_t button_state_at = 8, button_data_at = 16;
// The tip field spans 260 UTF-16 units from offset 568, which is 520 bytes ending at 1088. The
// 16-byte guid at 1092 ends at 1108, inside the 1112 bytes read.
constexpr std::size_t tray_data_size = 1112;
constexpr std::size_t data_owner_at = 0, data_uid_at = 8, data_callback_at = 12, data_version_at = 20,
                      data_icon_at = 24, data_tip_at = 568, data_tip_units = 260, data_guid_at = 1092;

void append_children(std::vector<HWND>& out, HWND parent, const wchar_t* class_name) {
    const auto children = explorer::windows_of_class(parent, class_name);
    out.insert(out.end(), children.begin(), children.end());
}

// Collects toolbars under the taskbar's notify window, both inside its SysPager and directly under
// it, then those in the overflow window. If none of these windows is found, the list is empty.
std::vector<HWND> tray_toolbars() {
    std::vector<HWND> toolbars;
    if (HWND tray = FindWindowW(L"Shell_TrayWnd", L"")) {
        for (HWND notify : explorer::windows_of_class(tray, L"TrayNotifyWnd")) {
            for (HWND pager : explorer::windows_of_class(notify, L"SysPager"))
                append_children(toolbars, pager, TOOLBARCLASSNAMEW);
            append_children(toolbars, notify, TOOLBARCLASSNAMEW);
        }
    }
    if (HWND overflow = FindWindowW(L"NotifyIconOverflowWindow", nullptr))
        append_children(toolbars, overflow, TOOLBARCLASSNAMEW);
    return toolbars;
}

// nullopt means the send failed or timed out, or the target was hung. Callers map that to 0 or
// FALSE with value_or.
std::optional<LRESULT> send_to_toolbar(HWND toolbar, UINT message, WPARAM wparam, LPARAM lparam) {
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(toolbar, message, wparam, lparam, SMTO_ABORTIFHUNG,
                             tray::toolbar_answer_limit.milliseconds(), &answer))
        return std::nullopt;
    return static_cast<LRESULT>(answer);
}

// Reads one button's icon and adds it to the area.
void import_button(NotificationArea& area, HANDLE process, void* remote_button) {
    // remote_button is Explorer's buffer that TB_GETBUTTON just filled. A short or failed read
    // skips the button.
    std::uint8_t button[button_size] = {};
    SIZE_T read = 0;
    if (!ReadProcessMemory(process, remote_button, button, sizeof button, &read) || read != sizeof button) return;
    const auto data_address = read_at<std::uint64_t>(button, button_data_at);
    // A null dwData means there is no tray data to read.
    if (data_address == 0) return;
    std::vector<std::uint8_t> tray_data(tray_data_size, 0);
    if (!ReadProcessMemory(process, reinterpret_cast<const void*>(static_cast<std::uintptr_t>(data_address)),
                           tray_data.data(), tray_data.size(), &read) ||
        read != tray_data.size())
        return;
    const std::uint8_t* d = tray_data.data();

    tray::NotifyIconData data;
    data.tip = tray::utf16_field(d + data_tip_at, data_tip_units);
    logging::log(logging::debug, fmt::format("ExplorerTrayService: Got tray item: {}", data.tip));
    // Handles are widened from their low 32 bits as everywhere else, so
    // that the icon is the one its owner's own messages name.
    data.owner_window = winhelpers::widen_handle<HWND>(read_at<std::uint64_t>(d, data_owner_at));
    // The owner window must still exist here; otherwise the icon is skipped.
    if (!data.owner_window || !IsWindow(data.owner_window)) {
        logging::log(logging::debug,
                     fmt::format("ExplorerTrayService: Ignored notify icon {} due to invalid handle", data.tip));
        return;
    }
    // An icon without a handle is still added, but without nif_icon.
    data.icon = winhelpers::widen_handle<HICON>(read_at<std::uint64_t>(d, data_icon_at));
    data.flags = tray::nif_message | tray::nif_tip | tray::nif_state | tray::nif_guid;
    if (data.icon) {
        data.flags |= tray::nif_icon;
    } else {
        logging::log(logging::warning,
                     fmt::format("ExplorerTrayService: Unable to use {} icon handle for NOTIFYICONDATA struct", data.tip));
    }
    data.guid = tray::guid_from_bytes(d + data_guid_at);
    data.uid = read_at<std::uint32_t>(d, data_uid_at);
    data.callback_message = read_at<std::uint32_t>(d, data_callback_at);
    // Only the hidden bit is carried over, and state_mask limits the update to that bit.
    data.state = (button[button_state_at] & TBSTATE_HIDDEN) ? tray::nis_hidden : 0;
    data.state_mask = tray::nis_hidden;
    data.timeout_or_version = read_at<std::uint32_t>(d, data_version_at);
    // The icon goes through the same NIM_ADD handling as a live message. A refusal is only logged.
    if (!area.handle_notify_icon_message(tray::nim_add, data))
        logging::log(logging::debug, "ExplorerTrayService: Ignored notify icon message");
}

void import_toolbar(NotificationArea& area, HWND toolbar) {
    const auto deadline = tray::now() + toolbar_deadline;
    // A failed or timed-out count becomes 0, and the toolbar is skipped.
    const auto count = send_to_toolbar(toolbar, TB_BUTTONCOUNT, 0, 0).value_or(0);
    logging::log(logging::debug, fmt::format("ExplorerTrayService: Explorer's tray toolbar {} has {} icons",
                                             appbar::handle_text(toolbar), count));
    if (count < 1) return;

    DWORD pid = 0;
    GetWindowThreadProcessId(toolbar, &pid);
    // Only the rights the reads need, and only Explorer's process.
    HANDLE process = OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
    if (!process || process == INVALID_HANDLE_VALUE) return;
    // The process image must be Explorer's before any of its memory is read.
    if (!explorer::is_explorer_image(winhelpers::handle_image_path(process))) {
        logging::log(logging::debug,
                     fmt::format("ExplorerTrayService: Tray toolbar {} does not belong to Explorer; skipped",
                                 appbar::handle_text(toolbar)));
        CloseHandle(process);
        return;
    }
    // TB_GETBUTTON writes its TBBUTTON to the LPARAM address in the toolbar's own process, so the
    // buffer has to live there. One 32-byte buffer is reused for every index.
    void* remote = VirtualAllocEx(process, nullptr, button_size, MEM_COMMIT, PAGE_READWRITE);
    if (!remote) {
        CloseHandle(process);
        return;
    }
    for (LRESULT index = 0; index < count; ++index) {
        // The deadline is checked before each button. Icons already added stay when reading stops.
        if (tray::now() > deadline) {
            logging::log(logging::warning, "ExplorerTrayService: Explorer is slow to answer; stopped reading its tray icons");
            break;
        }
        // A button that went away since the count is answered FALSE, and the
        // reserved bytes still hold the previous button.
        if (send_to_toolbar(toolbar, TB_GETBUTTON, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(remote))
                .value_or(FALSE) == FALSE)
            continue;
        import_button(area, process, remote);
    }
    // Every path past the allocation ends here, freeing the remote buffer and then the handle.
    VirtualFreeEx(process, remote, 0, MEM_RELEASE);
    CloseHandle(process);
}

}  // namespace

// A null tray_notify leaves E_POINTER, and that is only logged. The interface is chosen by Windows
// version, and the matching slot is called directly.
void ExplorerTrayService::set_auto_tray(IUnknown* tray_notify, bool on, const winhelpers::WindowsVersion& version) {
    const bool windows_8 = version.is_windows8_or_later();
    HRESULT hr = E_POINTER;
    if (tray_notify) {
        tlx::ComPtr<IUnknown> target;
        hr = tray_notify->QueryInterface(windows_8 ? iid_tray_notify_8 : iid_tray_notify_7, target.put_void());
        if (SUCCEEDED(hr) && target) {
            // The switch is the fourth (Windows 8 and later) or third method
            // after the three of IUnknown.
            using Switch = HRESULT(STDMETHODCALLTYPE*)(IUnknown*, BOOL);
            // The object's first pointer-sized field is its vtable.
            auto** vtable = *reinterpret_cast<Switch**>(target.get());
            hr = vtable[windows_8 ? 6 : 5](target.get(), on ? TRUE : FALSE);
        } else if (SUCCEEDED(hr)) {
            // A successful query that yields no object counts as failure.
            hr = E_NOINTERFACE;
        }
    }
    if (FAILED(hr)) logging::log(logging::debug, "ExplorerTrayService: Unable to set EnableAutoTray setting");
}

void ExplorerTrayService::import_icons(NotificationArea& area) {
    const auto toolbars = tray_toolbars();
    if (toolbars.empty()) {
        logging::log(logging::info,
                     "ExplorerTrayService: Found no tray toolbar in Explorer; icons it already has (Windows' own "
                     "included) show once their programs add them again");
        return;
    }
    // Toolbars are imported in the order tray_toolbars found them.
    for (HWND toolbar : toolbars) import_toolbar(area, toolbar);
}
