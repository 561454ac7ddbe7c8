/*
 * Shows the program's own volume, network and power icons through the program's tray service and
 * answers their clicks. A thread-local record holds the running SystemIcons, the launcher override
 * and the volume resource library, which is loaded at most once. start makes the hidden window,
 * subscribes to tray and language changes and starts the reader. apply_state stores each status
 * and hands every kind to set_icon, which adds, modifies or deletes that icon unless another
 * window owns its GUID. Clicks arrive as callback_message in window_proc and either launch a
 * program, send Win+A or open a menu.
 */
#include "app/sysicons/system_icons.h"

#include <windows.h>

#include <algorithm>
#include <cstring>


#include "app/presentation/message_box.h"
#include "base/logging.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tray/tray.h"
#include "xaml/styling/resources.h"

namespace system_icons {

namespace {

// set_icon indexes this by the IconKind value, so its order has to follow that enumeration.
constexpr std::string_view kind_guids[icon_kinds] = {tray::volume_guid, tray::network_guid, tray::power_guid};
constexpr wchar_t window_class[] = L"Tallowin_SystemIcons";

// thread_local, so each UI thread has its own record, launcher and library handle, and start on
// one thread does not see another thread's icons.
struct ThreadState {
    std::shared_ptr<SystemIcons> icons;
    Launcher launcher;
    // The system's volume resources, tried once per thread.
    bool volume_library_tried = false;
    HMODULE volume_library = nullptr;
};

ThreadState& thread_state() {
    thread_local ThreadState state;
    return state;
}

std::optional<std::string> dictionary_text(std::string_view key) {
    return resources::find_string(key);
}

// An empty launcher converts to false and falls through to the shell.
void launch(const std::string& file, const std::string& arguments) {
    if (const Launcher& launcher = thread_state().launcher) return launcher(file, arguments);
    ShellHelper::shell_execute(file, arguments);
}

// Returns empty when GetSystemDirectoryW fails with 0, or when it returns a length of MAX_PATH or
// more, which is the size it needs rather than a copied path.
std::string system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return {};
    return tlx::to_utf8(std::wstring_view(folder, length));
}

// Marks the calls as the program's own system icons for the tray service.
class OwnIconsMarker {
public:
    // Saves the previous flag and restores it on destruction rather than clearing it, so nested
    // markers leave the outer value in place.
    OwnIconsMarker() : was_(tray::from_system_icons()) { tray::set_from_system_icons(true); }
    ~OwnIconsMarker() { tray::set_from_system_icons(was_); }
    OwnIconsMarker(const OwnIconsMarker&) = delete;
    OwnIconsMarker& operator=(const OwnIconsMarker&) = delete;

private:
    bool was_;
};

// Runs on the dispatcher after tray changes. refresh_pending is cleared first so that a later
// change can post again. Replaying the last status lets set_icon re-add icons the tray lost and
// back off from kinds another window now owns.
void reapply_after_tray_change(const std::weak_ptr<SystemIcons>& weak) {
    const auto icons = weak.lock();
    if (!icons) return;
    icons->refresh_pending = false;
    // A copy is passed so that the argument does not alias the last_status that apply_state
    // assigns.
    if (icons->window && icons->last_status) apply_state(*icons, SystemStatus(*icons->last_status));
}

// Replays the last status so that the tips built through dictionary_text follow the new language.
void reapply_after_language_change() {
    const auto icons = current();
    if (icons && icons->last_status) apply_state(*icons, SystemStatus(*icons->last_status));
}

// Tried once per thread; on failure it stays null and make_icon draws the speaker instead.
HMODULE volume_library() {
    ThreadState& state = thread_state();
    if (!state.volume_library_tried) {
        state.volume_library_tried = true;
        // Loaded as data from the system folder alone: its icons are all we
        // take of it.
        const std::string path = system_program_path("SndVolSSO.dll");
        // Loads only a full path, that is, when system_program_path could read the system folder,
        // so a bare name is never handed to the loader's search.
        if (path.find('\\') != std::string::npos)
            state.volume_library = LoadLibraryExW(tlx::to_wide(path).c_str(), nullptr,
                                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    }
    return state.volume_library;
}

// At least 16 pixels, including when GetSystemMetrics returns 0.
int small_icon_size() {
    return std::max(16, GetSystemMetrics(SM_CXSMICON));
}

// Menu ids start at 1 so that a return of 0 means nothing was chosen, and the volume menu gets a
// separator after its first entry. SetForegroundWindow before TrackPopupMenu and WM_NULL after it
// are the usual steps that let a tray menu close when the user clicks elsewhere.
void show_menu(SystemIcons& icons, IconKind kind, POINT cursor) {
    const auto entries = menu_entries(kind);
    HMENU menu = CreatePopupMenu();
    if (!menu) return;
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const std::string label = menu_label(localized(&dictionary_text, entries[i].key, entries[i].fallback));
        AppendMenuW(menu, MF_STRING, i + 1, tlx::to_wide(label).c_str());
        if (kind == IconKind::volume && i == 0) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    }
    SetForegroundWindow(icons.window);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST), &monitor);
    const UINT flags = menu_flags(message_box::right_to_left(), cursor.y, monitor.rcMonitor.top,
                                  monitor.rcMonitor.bottom);
    const HWND window = icons.window;
    const int chosen = static_cast<int>(TrackPopupMenu(menu, flags, cursor.x, cursor.y, 0, window, nullptr));
    PostMessageW(window, WM_NULL, 0, 0);
    DestroyMenu(menu);
    // Rejects 0 and any id beyond the entries before indexing at chosen - 1.
    if (chosen < 1 || static_cast<std::size_t>(chosen) > entries.size()) return;
    const MenuEntry& entry = entries[static_cast<std::size_t>(chosen) - 1];
    const std::string file = entry.system_program ? system_program_path(entry.file) : std::string(entry.file);
    launch(file, std::string(entry.arguments));
}

// wparam is the uid that set_icon gives, the kind index plus 1, and the low word of lparam is the
// mouse message. Out-of-range uids, or a thread with no record, are ignored, and an unreadable
// cursor falls back to 0,0.
void on_icon_message(std::uintptr_t wparam, std::intptr_t lparam) {
    const auto icons = current();
    if (!icons || wparam < 1 || wparam > icon_kinds) return;
    const auto kind = static_cast<IconKind>(wparam - 1);
    POINT cursor{0, 0};
    if (!GetCursorPos(&cursor)) cursor = POINT{0, 0};
    switch (static_cast<UINT>(lparam & 0xFFFF)) {
        case WM_LBUTTONUP: {
            // Prefers the version the notification area reports, and asks the system only without
            // an area.
            const winhelpers::WindowsVersion version =
                icons->area ? icons->area->windows_version() : winhelpers::windows_version();
            const ClickAction action = left_click_action(kind, version, cursor.x, cursor.y);
            if (action.kind == ClickAction::Kind::quick_settings) {
                winhelpers::send_key_chord({VK_LWIN, 'A'});
            } else if (action.kind == ClickAction::Kind::open) {
                launch(action.system_program ? system_program_path(action.file) : std::string(action.file),
                       action.arguments);
            }
            break;
        }
        case WM_RBUTTONUP:
            show_menu(*icons, kind, cursor);
            break;
        default:
            break;
    }
}

}  // namespace

// For example, a folder of C:\Windows\System32 and the name SndVolSSO.dll give
// C:\Windows\System32\SndVolSSO.dll.
std::string system_program_path(std::string_view name) {
    const std::string folder = system_folder();
    if (folder.empty()) return std::string(name);
    return folder + "\\" + std::string(name);
}

void set_launcher_for_thread(Launcher launcher) {
    thread_state().launcher = std::move(launcher);
}

std::shared_ptr<SystemIcons> current() {
    return thread_state().icons;
}

// The record is stored in the thread slot before the reader starts, so a status posted at once
// finds it through current(). The tray callback holds only a weak pointer, and refresh_pending
// merges every change made before the dispatcher runs into one reapply.
void start(const std::shared_ptr<NotificationArea>& area, ReaderOptions reader) {
    if (!area || !area->tray_window() || thread_state().icons) return;
    const HWND window = winhelpers::create_hidden_window(window_class, &window_proc, WS_POPUP, nullptr);
    if (!window) {
        logging::log(logging::error, "SystemIcons: Unable to create the window");
        return;
    }
    // WS_EX_TOOLWINDOW keeps the hidden window off the taskbar and out of Alt+Tab.
    SetWindowLongPtrW(window, GWL_EXSTYLE, WS_EX_TOOLWINDOW);
    auto icons = std::make_shared<SystemIcons>();
    icons->area = area;
    icons->window = window;
    const std::weak_ptr<SystemIcons> weak = icons;
    icons->tray_token = area->subscribe([weak] {
        const auto live = weak.lock();
        if (!live || live->refresh_pending) return;
        live->refresh_pending = true;
        dispatcher::post([weak] { reapply_after_tray_change(weak); });
    });
    icons->settings_token = zq_settings::subscribe([](zq_settings::SettingId code) {
        if (code == zq_settings::SettingId::Language) dispatcher::post(&reapply_after_language_change);
    });
    thread_state().icons = icons;
    icons->reader = ReaderThread::start(std::move(reader));
    if (!icons->reader) logging::log(logging::error, "SystemIcons: Unable to start reading the state");
}

// The record is moved out first so that current() is null during teardown and posted status or
// language work finds nothing. request_stop lets the reader wind down while icons are removed.
// Icons are deleted before the window is destroyed because set_icon sends a delete only while
// icons.window is set.
void stop() {
    std::shared_ptr<SystemIcons> icons = std::move(thread_state().icons);
    if (!icons) return;
    if (icons->reader) icons->reader->control()->request_stop();
    if (icons->tray_token && icons->area) icons->area->unsubscribe(*icons->tray_token);
    icons->tray_token.reset();
    if (icons->settings_token) zq_settings::unsubscribe(*icons->settings_token);
    icons->settings_token.reset();
    for (std::size_t kind = 0; kind < icon_kinds; ++kind) set_icon(*icons, static_cast<IconKind>(kind), std::nullopt);
    if (icons->window) DestroyWindow(icons->window);
    icons->window = nullptr;
    if (icons->reader) icons->reader->stop(reader_join_bound);
}

void apply_posted(SystemStatus status) {
    if (const auto icons = current()) apply_state(*icons, status);
}

// The status is stored before sending so that tray and language changes can replay it.
void apply_state(SystemIcons& icons, const SystemStatus& status) {
    icons.last_status = status;
    const auto states = icon_states(status, &dictionary_text);
    for (std::size_t kind = 0; kind < icon_kinds; ++kind) set_icon(icons, static_cast<IconKind>(kind), states[kind]);
}

// Scans the tray's icons for the kind's GUID. One owned by another window clears the cache and
// sends nothing; own records whether this window's icon is present. The unchanged-look shortcut
// applies only when own, so an icon the tray dropped is added again. The cache is updated only
// after a successful send, so a failed one is retried by the next status.
void set_icon(SystemIcons& icons, IconKind kind, const std::optional<SystemIconState>& state) {
    const auto index = static_cast<std::size_t>(kind);
    if (!icons.area) return;
    const tray::Guid guid = tray::parse_guid(kind_guids[index]);
    bool own = false;
    for (const auto& icon : icons.area->snapshot_icons()) {
        if (icon->guid() != guid) continue;
        if (icon->owner_window() != icons.window) {
            icons.cache[index].reset();
            return;
        }
        own = true;
    }

    tray::NotifyIconData data;
    data.owner_window = icons.window;
    // on_icon_message maps this uid back to the kind by subtracting 1.
    data.uid = static_cast<std::uint32_t>(index + 1);
    data.guid = guid;
    if (!state) {
        if (own && icons.window) {
            data.flags = tray::nif_guid;
            // The marker brackets the call so that the tray service sees it as coming from the
            // system icons.
            OwnIconsMarker marker;
            ++icons.messages_sent;
            icons.area->handle_notify_icon_message(tray::nim_delete, data);
        }
        icons.cache[index].reset();
        return;
    }
    if (own && icons.cache[index] && same_look(*icons.cache[index], *state)) return;
    // The handle is destroyed after the send whether or not it succeeded.
    HICON picture = make_icon(*state, small_icon_size());
    data.flags = tray::nif_message | tray::nif_icon | tray::nif_tip | tray::nif_guid;
    data.callback_message = callback_message;
    data.icon = picture;
    data.tip = state->tip;
    bool sent;
    {
        OwnIconsMarker marker;
        ++icons.messages_sent;
        sent = icons.area->handle_notify_icon_message(own ? tray::nim_modify : tray::nim_add, data);
    }
    if (picture) DestroyIcon(picture);
    if (sent) {
        icons.cache[index] = *state;
    } else {
        icons.cache[index].reset();
    }
}

// The speaker is loaded from the volume library by resource id state.detail at the requested size.
// When the library or that resource is missing, the glyph is drawn.
HICON make_icon(const SystemIconState& state, int size) {
    if (state.glyph == Glyph::speaker) {
        if (HMODULE library = volume_library()) {
            if (HANDLE loaded = LoadImageW(library, MAKEINTRESOURCEW(state.detail), IMAGE_ICON, size, size,
                                           LR_DEFAULTCOLOR))
                return static_cast<HICON>(loaded);
        }
    }
    return render_glyph(glyph_shapes(state.glyph, state.level, state.detail, state.percent), size);
}

// Builds a top-down 32-bit DIB (the negative height) from rasterize's pixels and an all-zero 1-bit
// mask whose rows are padded to 16 bits. For example, size 20 gives (35 / 16) * 2 = 4 bytes per
// row. CreateIconIndirect copies both bitmaps, so both are deleted afterwards.
HICON render_glyph(const ShapeList& shapes, int size) {
    if (size <= 0) return nullptr;
    const std::vector<std::uint32_t> pixels = rasterize(shapes, size);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = size;
    info.bmiHeader.biHeight = -size;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour || !bits) {
        if (colour) DeleteObject(colour);
        return nullptr;
    }
    std::memcpy(bits, pixels.data(), pixels.size() * sizeof(std::uint32_t));
    const std::size_t mask_row = static_cast<std::size_t>((size + 15) / 16 * 2);
    const std::vector<std::uint8_t> mask_bits(mask_row * static_cast<std::size_t>(size), 0);
    HBITMAP mask = CreateBitmap(size, size, 1, 1, mask_bits.data());
    HICON icon = nullptr;
    if (mask) {
        ICONINFO icon_info{};
        icon_info.fIcon = TRUE;
        icon_info.hbmMask = mask;
        icon_info.hbmColor = colour;
        icon = CreateIconIndirect(&icon_info);
        DeleteObject(mask);
    }
    DeleteObject(colour);
    return icon;
}

std::intptr_t window_proc(HWND window, unsigned message, std::uintptr_t wparam, std::intptr_t lparam) {
    if (message == callback_message) {
        on_icon_message(wparam, lparam);
        return 0;
    }
    // Only the program itself ends this window.
    if (winhelpers::is_close_request(message, wparam)) return 0;
    return DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace system_icons
