// The tray windows: "Shell_TrayWnd" and its "TrayNotifyWnd" child, the
// WM_COPYDATA protocol of notify-icon, appbar and icon-position messages,
// forwarding to Explorer's tray window and the raise timer.

#include <windows.h>
#include <docobj.h>
#include <objbase.h>

#include <cmath>
#include <cstring>
#include <limits>

#include <fmt/format.h>

#include "shell/appbars/appbar.h"
#include "base/com_ptr.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tray/explorer.h"
#include "base/logging.h"
#include "shell/runtime/shell_mode.h"
#include "base/text.h"
#include "shell/tray/tray.h"
#include "shell/tray/tray_internal.h"
#include "shell/runtime/winhelpers.h"

namespace tray {
// A single time limit for every synchronous forward to Explorer's tray window, shared by the whole
// process.
tlx::TimeLimit explorer_forward_limit{5000};
}  // namespace tray

namespace {

using tray::detail::read_at;

constexpr wchar_t tray_class[] = L"Shell_TrayWnd";
constexpr wchar_t notify_class[] = L"TrayNotifyWnd";
// These flags change z-order only; size, position and activation stay as they are.
constexpr UINT z_order_flags = SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE;
constexpr UINT posted_message = WM_USER + 372;  // 0x574

// {35CEC8A3-2BE6-11D2-8773-92E220524153}
constexpr CLSID clsid_tray_sso = {0x35CEC8A3, 0x2BE6, 0x11D2, {0x87, 0x73, 0x92, 0xE2, 0x20, 0x52, 0x41, 0x53}};
// {000214D2-0000-0000-C000-000000000046}
constexpr GUID cgid_shell_service_object = {0x000214D2, 0, 0, {0xC0, 0, 0, 0, 0, 0, 0, 0x46}};
// {25DEAD04-1EAC-4911-9E3A-AD0A4AB560FD}
constexpr CLSID clsid_tray_notify = {0x25DEAD04, 0x1EAC, 0x4911, {0x9E, 0x3A, 0xAD, 0x0A, 0x4A, 0xB5, 0x60, 0xFD}};
constexpr DWORD com_context = CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER | CLSCTX_LOCAL_SERVER |
                              CLSCTX_REMOTE_SERVER;  // 0x17
// Command ids passed to the shell service object's Exec: open is sent at start and close at stop.
constexpr DWORD sso_open = 2, sso_close = 3;
// Appbar codes whose answers on_copy_data filters after forwarding.
constexpr std::uint32_t abm_getautohidebar = 7, abm_getautohidebarex = 11;

// This is the window procedure of both registered classes; all the work happens in
// NotificationArea::tray_window_proc.
LRESULT CALLBACK window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_DESTROY || message == WM_NCDESTROY) {
        // Also sent while CreateWindowExW takes down a window it failed to
        // make: its caller reads that failure's error afterwards.
        const winhelpers::LastErrorKept kept;
        return NotificationArea::tray_window_proc(window, message, wparam, lparam);
    }
    return NotificationArea::tray_window_proc(window, message, wparam, lparam);
}

// Scales 23 pixels at 96 DPI to the screen's vertical DPI and rounds it; 144 DPI gives 34.5, which
// rounds to 35. The NaN and range checks keep the cast to int defined.
int bar_height() {
    HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    const double height = std::round(dpi / 96.0 * 23.0);
    if (std::isnan(height)) return 0;
    if (height >= std::numeric_limits<int>::max()) return std::numeric_limits<int>::max();
    if (height <= std::numeric_limits<int>::min()) return std::numeric_limits<int>::min();
    return static_cast<int>(height);
}

std::string hresult_text(HRESULT hr) {
    return fmt::format("HRESULT 0x{:08X}", static_cast<std::uint32_t>(hr));
}

// When EnableAutoTray reads as anything but 1, icons are imported directly. If it is 1 or the read
// failed, auto-tray is switched off through an ITrayNotify object around the import and back on
// after it. If that object can't be created, nothing is imported.
void read_enable_auto_tray_and_import(NotificationArea& area) {
    DWORD value = 0;
    DWORD size = sizeof value;
    const LSTATUS status =
        RegGetValueW(HKEY_CURRENT_USER, L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer",
                     L"EnableAutoTray", RRF_RT_REG_DWORD, nullptr, &value, &size);
    if (status == ERROR_SUCCESS && value != 1) {
        ExplorerTrayService::import_icons(area);
        return;
    }
    tlx::ComPtr<IUnknown> tray_notify;
    const HRESULT hr = CoCreateInstance(clsid_tray_notify, nullptr, com_context, IID_IUnknown, tray_notify.put_void());
    if (FAILED(hr) || !tray_notify) {
        logging::log(logging::debug, fmt::format("ExplorerTrayService: Unable to get items using ITrayNotify: {}",
                                                 hresult_text(FAILED(hr) ? hr : E_NOINTERFACE)));
        return;
    }
    ExplorerTrayService::set_auto_tray(tray_notify.get(), false, area.windows_version());
    ExplorerTrayService::import_icons(area);
    ExplorerTrayService::set_auto_tray(tray_notify.get(), true, area.windows_version());
}

}  // namespace

// Returns zero when the four bytes at offset don't fit; on 40 bytes, offset 36 reads and offset 37
// gives 0.
std::uint32_t AppBarMessage::read_u32(std::size_t offset) const {
    return offset + 4 <= bytes.size() ? read_at<std::uint32_t>(bytes.data(), offset) : 0;
}

NotificationArea::~NotificationArea() {
    // An area dropped without a stop still releases what it holds.
    if (raise_timer_) dispatcher::kill_timer(*raise_timer_);
    // Each window is destroyed before its class is unregistered, because a class can't be
    // unregistered while windows of it exist.
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (notify_window_) {
        DestroyWindow(notify_window_);
        UnregisterClassW(notify_class, instance);
    }
    if (tray_window_) {
        DestroyWindow(tray_window_);
        UnregisterClassW(tray_class, instance);
    }
    // Releases the shell service object without the close command that stop_tray_service sends.
    shell_service_object_.reset();
}

// Runs only once, since started_ stays true even when creation fails; start_failed_ then keeps
// stop_tray_service from acting. CS_DBLCLKS lets double-clicks reach the windows.
void NotificationArea::start_tray_service() {
    if (started_) return;
    started_ = true;

    if (!app::running_as_shell()) read_enable_auto_tray_and_import(*this);

    const HINSTANCE instance = GetModuleHandleW(nullptr);
    for (const wchar_t* name : {tray_class, notify_class}) {
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = window_proc;
        wc.hInstance = instance;
        wc.lpszClassName = name;
        // A failed registration is only logged; the CreateWindowExW below then fails and is
        // reported.
        if (!RegisterClassW(&wc))
            logging::log(logging::info, fmt::format("TrayService: Error registering {} class", tlx::to_utf8(name)));
    }

    const int height = bar_height();
    winhelpers::watch_destructions();
    // Creates a top-most tool window as wide as the primary screen and bar_height tall. It has no
    // WS_VISIBLE, so it starts hidden.
    tray_window_ = CreateWindowExW(WS_EX_TOOLWINDOW | WS_EX_TOPMOST, tray_class, L"",
                                   WS_POPUP | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                   GetSystemMetrics(SM_CXSCREEN), height, nullptr, nullptr, instance, nullptr);
    if (!tray_window_) {
        // The error is read at once, before logging can overwrite it.
        const DWORD error = GetLastError();
        logging::log(logging::info, fmt::format("TrayService: Error creating Shell_TrayWnd window: {}",
                                                winhelpers::creation_error_text(error)));
        start_failed_ = true;
        return;
    }
    logging::log(logging::debug, "TrayService: Created Shell_TrayWnd");

    // If the child window fails, this is only logged and the service goes on with the tray window
    // alone.
    notify_window_ = CreateWindowExW(0, notify_class, nullptr, WS_CHILD | WS_CLIPSIBLINGS | WS_CLIPCHILDREN, 0, 0,
                                     GetSystemMetrics(SM_CXSCREEN), height, tray_window_, nullptr, instance, nullptr);
    if (notify_window_) {
        logging::log(logging::debug, "TrayService: Created TrayNotifyWnd");
    } else {
        logging::log(logging::info, "TrayService: Error creating TrayNotifyWnd window");
    }

    // Explorer's tray window goes to the bottom and this one to the top. That way a class search
    // in z-order finds this one first, which is what raise_timer_tick checks.
    if (HWND explorer_tray = appbar::find_explorer_tray_window(tray_window_))
        SetWindowPos(explorer_tray, HWND_BOTTOM, 0, 0, 0, 0, z_order_flags);
    SetWindowPos(tray_window_, HWND_TOPMOST, 0, 0, 0, 0, z_order_flags);

    // The callback holds only a weak pointer, so raise_timer_tick returns early once the area is
    // gone.
    if (!raise_timer_) {
        std::weak_ptr<NotificationArea> weak = weak_from_this();
        raise_timer_ = dispatcher::set_timer(100, true, [weak] { raise_timer_tick(weak); });
    }

    // The broadcast goes out only after the windows exist.
    explorer::broadcast_taskbar_created();

    // As the shell, the service object is created and opened. It is kept even if opening failed,
    // so stop still sends it close.
    if (app::running_as_shell()) {
        tlx::ComPtr<IOleCommandTarget> target;
        const HRESULT hr =
            CoCreateInstance(clsid_tray_sso, nullptr, com_context, IID_IOleCommandTarget, target.put_void());
        bool opened = false;
        if (SUCCEEDED(hr) && target)
            opened = SUCCEEDED(target->Exec(&cgid_shell_service_object, sso_open, 0, nullptr, nullptr));
        if (!opened) logging::log(logging::debug, "ShellServiceObject: Unable to start");
        if (target) shell_service_object_ = std::move(target);
    }
}

// Does nothing unless a start succeeded. started_ is never cleared, so start_tray_service cannot
// run again after a stop.
void NotificationArea::stop_tray_service() {
    if (start_failed_ || !started_) return;

    // Moving the object out clears the member, so close is sent at most once.
    if (const auto target = std::move(shell_service_object_)) {
        if (FAILED(target->Exec(&cgid_shell_service_object, sso_close, 0, nullptr, nullptr)))
            logging::log(logging::debug, "ShellServiceObject: Unable to stop");
    }
    if (raise_timer_) {
        dispatcher::kill_timer(*raise_timer_);
        raise_timer_.reset();
    }
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    if (notify_window_) {
        DestroyWindow(notify_window_);
        UnregisterClassW(notify_class, instance);
        logging::log(logging::debug, "TrayService: Unregistered TrayNotifyWnd");
    }
    if (tray_window_) {
        DestroyWindow(tray_window_);
        UnregisterClassW(tray_class, instance);
        logging::log(logging::debug, "TrayService: Unregistered Shell_TrayWnd");
    }
    notify_window_ = nullptr;
    tray_window_ = nullptr;
    if (!app::running_as_shell()) explorer::broadcast_taskbar_created();
}

// A null manager removes the handler. The stored callable holds only weak pointers to the manager
// and the area. Once either is gone it answers nothing, and on_copy_data then forwards the message
// to Explorer.
void NotificationArea::set_appbar_handler(const std::shared_ptr<AppBarMessageHandler>& manager) {
    if (!manager) {
        appbar_handler_.reset();
        return;
    }
    if (auto helper = manager->explorer_helper()) helper->set_window_to_pass_over(tray_window_);
    std::weak_ptr<AppBarMessageHandler> weak_manager = manager;
    std::weak_ptr<NotificationArea> weak_area = weak_from_this();
    appbar_handler_ = std::make_shared<std::function<std::optional<std::intptr_t>(const AppBarMessage&)>>(
        [weak_manager, weak_area](const AppBarMessage& message) -> std::optional<std::intptr_t> {
            const auto manager = weak_manager.lock();
            const auto area = weak_area.lock();
            if (!manager || !area) return std::nullopt;
            return manager->handle_appbar_message(*area, message);
        });
}

std::optional<std::intptr_t> NotificationArea::call_appbar_handler(const AppBarMessage& message) {
    const auto handler = appbar_handler_;  // the handler may be replaced while it runs
    if (!handler) return std::nullopt;
    return (*handler)(message);
}

// Every message to both tray windows comes here. Close requests are swallowed and destroy messages
// count only during a real destruction. WM_COPYDATA is parsed. WM_ACTIVATEAPP, WM_COMMAND and
// every message from WM_USER up go to Explorer's tray window, and everything else gets default
// handling.
std::intptr_t NotificationArea::tray_window_proc(HWND window, unsigned message, std::uintptr_t wparam,
                                                 std::intptr_t lparam) {
    // Any program may ask the windows to close (taskkill does): they stay.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    const auto area = current();  // held for the whole message
    if (!area) return DefWindowProcW(window, message, wparam, lparam);
    switch (message) {
        case WM_DESTROY:
            // Any program can send or post it: only a real destruction counts.
            if (!winhelpers::destruction_under_way(window)) return 0;
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_NCDESTROY:
            if (!winhelpers::destruction_under_way(window)) return 0;
            // Destroyed by something of this thread: nothing may use the handle again.
            if (window == area->tray_window_) area->tray_window_ = nullptr;
            if (window == area->notify_window_) area->notify_window_ = nullptr;
            return DefWindowProcW(window, message, wparam, lparam);
        case WM_ACTIVATEAPP: return area->forward_to_explorer(window, message, wparam, lparam);
        // Whenever a window here is shown, the tray window's WS_VISIBLE style bit is cleared
        // directly.
        case WM_WINDOWPOSCHANGED: {
            const auto* pos = reinterpret_cast<const WINDOWPOS*>(lparam);
            if (pos && (pos->flags & SWP_SHOWWINDOW) && area->tray_window_) {
                const LONG style = GetWindowLongW(area->tray_window_, GWL_STYLE);
                SetWindowLongW(area->tray_window_, GWL_STYLE, style & ~static_cast<LONG>(WS_VISIBLE));
                logging::log(logging::debug, "TrayService: Shell_TrayWnd became visible; hiding");
            }
            return DefWindowProcW(window, message, wparam, lparam);
        }
        case WM_COPYDATA: return area->on_copy_data(window, wparam, lparam);
        default: break;
    }
    if (message == WM_COMMAND || message >= WM_USER) return area->forward_to_explorer(window, message, wparam, lparam);
    return DefWindowProcW(window, message, wparam, lparam);
}

// Dispatches on dwData: 3 is an icon-position query, 1 a notify-icon message and 0 an appbar
// message. Anything that isn't handled is forwarded to Explorer's tray window.
std::intptr_t NotificationArea::on_copy_data(HWND window, std::uintptr_t wparam, std::intptr_t lparam) {
    const auto* copy = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
    if (!copy) {
        logging::log(logging::debug, "TrayService: CopyData is null");
        return forward_to_explorer(window, WM_COPYDATA, wparam, lparam);
    }
    const auto kind = copy->dwData;
    const DWORD size = copy->cbData;
    const auto* bytes = static_cast<const std::uint8_t*>(copy->lpData);
    const bool record_sized = size <= tray::largest_record_message;

    // Reads the selector at offset 4, the owner at 16, the uid at 20 and a GUID from 24, which is
    // why 40 bytes are needed (24 + 16).
    if (kind == 3 && size >= 40 && record_sized && bytes) {
        return icon_position(read_at<std::uint32_t>(bytes, 4), read_at<std::uint32_t>(bytes, 16),
                             read_at<std::uint32_t>(bytes, 20), tray::guid_from_bytes(bytes + 24));
    }
    if (kind == 1 && size >= 32 && record_sized && bytes) {
        // The payload is copied into a zeroed buffer of full message size, so a shorter payload of
        // at least 32 bytes reads zeros past its end. The icon data follows an 8-byte header whose
        // second word is the code.
        std::array<std::uint8_t, tray::notify_message_size> message{};
        std::memcpy(message.data(), bytes, std::min<std::size_t>(size, message.size()));
        std::array<std::uint8_t, tray::notify_data_size> data;
        std::memcpy(data.data(), message.data() + 8, data.size());
        const auto code = read_at<std::uint32_t>(message.data(), 4);
        switch (apply_notify_icon_message(code, tray::parse_notify_icon_data(data))) {
            case MessageResult::Applied: return TRUE;
            case MessageResult::Refused: return FALSE;  // logged once per process
            case MessageResult::Ignored: break;
        }
        logging::log(logging::debug, "TrayService: Ignored notify icon message");
        return forward_to_explorer(window, WM_COPYDATA, wparam, lparam);
    }
    // Appbar data is taken only when the payload is exactly the buffer's size, and handled only
    // when its own size field says 40.
    AppBarMessage appbar;
    const bool whole_appbar = kind == 0 && size == appbar.bytes.size() && bytes;
    if (whole_appbar) std::memcpy(appbar.bytes.data(), bytes, appbar.bytes.size());
    if (kind == 0) {
        if (!whole_appbar) {
            logging::log(logging::debug, "TrayService: AppBar message received, but with unknown size");
        } else if (appbar.cb_size() != 40) {
            logging::log(logging::debug, "TrayService: Size incorrect for AppBarData");
        } else {
            const auto code = static_cast<std::int32_t>(appbar.message());
            if (const auto answer = call_appbar_handler(appbar)) {
                logging::log(logging::debug, fmt::format("TrayService: Handled AppBar message {}", code));
                return *answer;
            }
            logging::log(logging::debug, fmt::format("TrayService: Forwarding AppBar message {}", code));
        }
    }
    // Everything left, including appbar messages the handler declined, is forwarded and Explorer's
    // answer is returned.
    const LRESULT answer = forward_to_explorer(window, WM_COPYDATA, wparam, lparam);
    // The answer to these two queries is a window handle.
    if (whole_appbar && (appbar.message() == abm_getautohidebar || appbar.message() == abm_getautohidebarex)) {
        const HWND bar = reinterpret_cast<HWND>(answer);
        // Explorer's own hidden taskbars are never reported as auto-hide bars.
        if (bar && bar != tray_window_ && explorer::is_explorer_taskbar_class(bar)) return 0;
    }
    return answer;
}

// Finds the first icon that matches, by owner window and uid when the GUID is zero and by GUID
// otherwise. Its rect is the one from an interaction under 10 seconds old, otherwise its
// placeholder rect. When no icon matches, only the volume GUID gets an answer, using the taskbar
// rect; anything else gets 0.
std::intptr_t NotificationArea::icon_position(std::uint32_t selector, std::uint32_t owner, std::uint32_t uid,
                                              const tray::Guid& guid) const {
    std::optional<tlx::PixelRect> rect;
    const HWND owner_window = winhelpers::widen_handle<HWND>(owner);
    for (const auto& icon : icons_) {
        const bool match = guid.is_zero() ? icon->owner_window() == owner_window && icon->uid() == uid
                                          : icon->guid() == guid;
        if (!match) continue;
        const auto& interaction = icon->interaction();
        rect = interaction && tray::now() - interaction->taken < std::chrono::seconds(10) ? interaction->rect
                                                                                           : icon->placeholder_rect();
        break;
    }
    if (!rect) {
        if (guid != tray::detail::parsed_volume_guid()) return 0;
        rect = taskbar_rect_;
    }
    std::uint32_t packed;
    // Selector 1 gives top-left and selector 2 bottom-right, with y in the high word and x in the
    // low word. Left 100 and top 50 give 0x00320064; any other selector gives 0.
    if (selector == 1) {
        packed = (static_cast<std::uint32_t>(rect->top) << 16) | (static_cast<std::uint32_t>(rect->left) & 0xFFFF);
    } else if (selector == 2) {
        packed = (static_cast<std::uint32_t>(rect->bottom) << 16) | (static_cast<std::uint32_t>(rect->right) & 0xFFFF);
    } else {
        return 0;
    }
    return static_cast<std::int32_t>(packed);
}

// Returns the cached handle, looking it up again once IsWindow reports it gone.
HWND NotificationArea::explorer_tray_window() {
    if (explorer_tray_window_ && IsWindow(explorer_tray_window_)) return explorer_tray_window_;
    explorer_tray_window_ = appbar::find_explorer_tray_window(tray_window_);
    return explorer_tray_window_;
}

// Without Explorer's tray window, the message gets default handling.
std::intptr_t NotificationArea::forward_to_explorer(HWND window, unsigned message, std::uintptr_t wparam,
                                                    std::intptr_t lparam) {
    const HWND explorer = explorer_tray_window();
    if (!explorer) return DefWindowProcW(window, message, wparam, lparam);

    // Only a sent WM_COPYDATA whose wparam window belongs to Explorer's own process takes this
    // path.
    if (message == WM_COPYDATA && InSendMessage() && wparam && lparam) {
        DWORD sender_pid = 0, explorer_pid = 0;
        GetWindowThreadProcessId(reinterpret_cast<HWND>(wparam), &sender_pid);
        GetWindowThreadProcessId(explorer, &explorer_pid);
        if (sender_pid != 0 && sender_pid == explorer_pid) {
            // Explorer itself waits for this answer: release it before the
            // copy goes back, so the two never wait on each other.
            const auto* received = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
            // The data is copied first because the sender's buffer may no longer be valid after
            // ReplyMessage. Explorer has already received 0 as its answer, so the forward's result
            // is discarded.
            std::vector<std::uint8_t> bytes;
            if (received->lpData && received->cbData)
                bytes.assign(static_cast<const std::uint8_t*>(received->lpData),
                             static_cast<const std::uint8_t*>(received->lpData) + received->cbData);
            COPYDATASTRUCT copy{received->dwData, static_cast<DWORD>(bytes.size()), bytes.data()};
            ReplyMessage(0);
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(explorer, WM_COPYDATA, wparam, reinterpret_cast<LPARAM>(&copy), SMTO_ABORTIFHUNG,
                                tray::explorer_forward_limit.milliseconds(), &ignored);
            return 0;
        }
    }
    // This one message is posted rather than sent, and also gets default handling here.
    if (message == posted_message) {
        logging::log(logging::debug, fmt::format("TrayService: Forwarding message via PostMessage: {}", message));
        PostMessageW(explorer, message, wparam, lparam);
        return DefWindowProcW(window, message, wparam, lparam);
    }
    DWORD_PTR answer = 0;
    // A timeout or a hung Explorer makes the answer 0.
    if (!SendMessageTimeoutW(explorer, message, wparam, lparam, SMTO_ABORTIFHUNG,
                             tray::explorer_forward_limit.milliseconds(), &answer)) {
        logging::log(logging::debug, fmt::format("TrayService: Forwarding message {:#x} timed out", message));
        return 0;
    }
    return static_cast<std::intptr_t>(answer);
}

// Gone icons are collected first and then erased in one call, so icons_ never changes while it is
// being walked. Listeners are told only if the count actually dropped.
void NotificationArea::sweep_gone_owners() {
    std::vector<std::shared_ptr<NotifyIcon>> gone;
    for (const auto& icon : icons_)
        if (icon->owner_gone_now()) gone.push_back(icon);
    if (gone.empty()) return;
    for (const auto& icon : gone)
        logging::log(logging::debug,
                     fmt::format("NotificationArea: Removing an icon whose owner {:#x} is gone: {}",
                                 reinterpret_cast<std::uintptr_t>(icon->owner_window()), icon->tip()));
    const auto before = icons_.size();
    std::vector<NotifyIcon*> going;
    for (const auto& icon : gone) going.push_back(icon.get());
    erase_icons(going);
    if (icons_.size() != before) announce_icons_changed();
}

// Every 20th tick sweeps icons whose owners are gone, which is every 2 seconds at 100 ms. Each
// tick raises the tray window again whenever the class search finds a different window first.
void NotificationArea::raise_timer_tick(const std::weak_ptr<NotificationArea>& weak) {
    const auto area = weak.lock();
    if (!area || !area->tray_window_) return;
    ++area->tick_count_;
    if (area->tick_count_ % 20 == 0) area->sweep_gone_owners();
    if (FindWindowW(tray_class, L"") != area->tray_window_) {
        logging::log(logging::debug, "TrayService: Raising Shell_TrayWnd");
        SetWindowPos(area->tray_window_, HWND_TOPMOST, 0, 0, 0, 0, z_order_flags);
    }
}
