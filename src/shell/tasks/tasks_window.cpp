// The record of one tracked window and the task rule.

#include "shell/tasks/tasks.h"

#include <windows.h>
#include <dwmapi.h>
#include <propsys.h>

#include <algorithm>

#include <fmt/format.h>

#include "base/com_ptr.h"
#include "base/logging.h"
#include "shell/tasks/tasks_internal.h"
#include "base/text.h"
#include "shell/runtime/winhelpers.h"

namespace {

bool has(LONG bits, LONG flag) {
    // True when any bit of flag is set.
    return (bits & flag) != 0;
}

// The window text; a title that grows while it is read is read again with a
// larger buffer, a bounded number of times.
std::string read_window_text(HWND window) {
    // Reads are capped at 65536 characters. The loop breaks when read reaches repeats + 1, so the
    // window is read at most five times.
    constexpr int max_planned = 65536;
    constexpr int repeats = 3;
    int planned = std::max(GetWindowTextLengthW(window), 0);
    std::wstring buffer;
    int count = 0;
    for (int read = 0;; ++read) {
        // The two spare characters let growth show. A 10-character title gets a 12-character
        // buffer. GetWindowTextW copies at most 11 characters, so a return of 11 exceeds 10, and
        // the next try plans 22.
        buffer.assign(static_cast<std::size_t>(planned) + 2, L'\0');
        count = std::max(GetWindowTextW(window, buffer.data(), planned + 2), 0);
        if (count <= planned || read == repeats + 1) break;
        planned = std::min(2 * count, max_planned);
    }
    // The count is clamped to the buffer, which is then trimmed to the characters copied.
    buffer.resize(std::min<std::size_t>(static_cast<std::size_t>(count), buffer.size()));
    return tlx::to_utf8(buffer);
}

std::string read_class_name(HWND window) {
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, 256);
    return length > 0 ? tlx::to_utf8(std::wstring_view(name, static_cast<std::size_t>(length)))
                      : std::string();
}

// The AppUserModelID from the window's property store; empty on any failure.
// SHGetPropertyStoreForWindow is newer than Vista; both are looked up.
std::string read_app_user_model_id(HWND window) {
    using GetStoreFn = HRESULT(WINAPI*)(HWND, REFIID, void**);
    using ToBstrFn = HRESULT(WINAPI*)(REFPROPVARIANT, BSTR*);
    // Looked up once per process; if the function is not found, every call gives an empty id.
    static const auto get_store =
        winhelpers::system_function<GetStoreFn>("shell32.dll", "SHGetPropertyStoreForWindow");
    if (!get_store) return {};
    tlx::ComPtr<IPropertyStore> store;
    if (FAILED(get_store(window, IID_IPropertyStore, store.put_void())) || !store) return {};
    // {9F4C2855-9F79-4B39-A8D0-E1D42DE1D5F3}, 5
    const PROPERTYKEY app_id = {
        {0x9F4C2855, 0x9F79, 0x4B39, {0xA8, 0xD0, 0xE1, 0xD4, 0x2D, 0xE1, 0xD5, 0xF3}}, 5};
    PROPVARIANT value;
    PropVariantInit(&value);
    std::string text;
    // PropVariantToBSTR converts whatever type is stored. Without it, only a VT_LPWSTR value is
    // taken. The value is cleared on both paths.
    if (SUCCEEDED(store->GetValue(app_id, &value))) {
        static const auto to_bstr = winhelpers::system_function<ToBstrFn>("propsys.dll", "PropVariantToBSTR");
        BSTR bstr = nullptr;
        if (to_bstr && SUCCEEDED(to_bstr(value, &bstr)) && bstr) {
            text = tlx::to_utf8(std::wstring_view(bstr, SysStringLen(bstr)));
            SysFreeString(bstr);
        } else if (!to_bstr && value.vt == VT_LPWSTR && value.pwszVal) {
            text = tlx::to_utf8(value.pwszVal);
        }
        PropVariantClear(&value);
    }
    return text;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

}  // namespace

ApplicationWindow::ApplicationWindow(std::weak_ptr<TasksService> service, HWND handle)
    : service_(std::move(service)), handle_(handle) {}

std::shared_ptr<ApplicationWindow> ApplicationWindow::create(std::weak_ptr<TasksService> service,
                                                             HWND handle) {
    // The window holds its service only weakly, so it does not keep the service alive.
    return std::make_shared<ApplicationWindow>(std::move(service), handle);
}

std::string ApplicationWindow::title() {
    // The first call reads the title through update_title, which also raises the title event.
    if (!title_) update_title();
    return title_.value_or(std::string());
}

void ApplicationWindow::update_title() {
    std::string text = read_window_text(handle_);
    // The event is raised only when the text changes; the first read always raises it.
    if (title_ && *title_ == text) return;
    title_ = std::move(text);
    raise_property_changed(window_property::title);
}

std::string ApplicationWindow::class_name() {
    // Read once and kept for the life of the object.
    if (!class_name_) class_name_ = read_class_name(handle_);
    return *class_name_;
}

std::uint32_t ApplicationWindow::process_id() {
    if (!process_id_) {
        DWORD id = 0;
        GetWindowThreadProcessId(handle_, &id);
        process_id_ = id;
    }
    return *process_id_;
}

std::string ApplicationWindow::process_path() {
    // An empty path counts as unread, so a lookup that gave nothing is tried again on the next
    // call.
    if (process_path_.empty()) process_path_ = winhelpers::process_image_path(process_id());
    return process_path_;
}

bool ApplicationWindow::is_frame_host() {
    // The system folder is read once per process.
    static const std::string folder = tasks::system_folder();
    return tasks::is_frame_host_path(process_path(), folder);
}

std::string ApplicationWindow::app_user_model_id() {
    // An empty id is read again on every call; a non-empty one is kept.
    if (!app_user_model_id_ || app_user_model_id_->empty())
        app_user_model_id_ = read_app_user_model_id(handle_);
    return *app_user_model_id_;
}

void ApplicationWindow::update_monitor() {
    const HMONITOR found = MonitorFromWindow(handle_, MONITOR_DEFAULTTONEAREST);
    // The move is logged only from a known monitor, but the event is raised on the first
    // assignment too.
    if (found == monitor_) return;
    if (monitor_)
        logging::log(logging::debug, fmt::format("ApplicationWindow: Monitor changed for {:#x} ({})",
                                                 tasks::detail::handle_value(handle_), title()));
    monitor_ = found;
    raise_property_changed(window_property::monitor);
}

void ApplicationWindow::update_show_in_taskbar() {
    const std::shared_ptr<TasksService> service = service_.lock();
    const winhelpers::WindowsVersion version =
        service ? service->windows_version() : winhelpers::windows_version();
    bool task = false;
    // From Windows 8 on, a cloaked window or an excluded shell surface never counts, and only the
    // rest face the task rule. Earlier versions use the task rule alone. The version and cloak
    // come from the service while it lives, else they are queried directly.
    if (tasks::is_windows8_or_later(version)) {
        const std::uint32_t cloaked = service ? service->cloaked(handle_) : tasks::dwm_cloaked(handle_);
        if (cloaked != 0) {
            logging::log(logging::debug,
                         fmt::format("ApplicationWindow: Cloaked window {:#x} ({}) hidden from taskbar",
                                     tasks::detail::handle_value(handle_), title()));
        } else if (!tasks::is_excluded_shell_window(*this, version)) {
            task = tasks::is_task_candidate(*this);
        }
    } else {
        task = tasks::is_task_candidate(*this);
    }
    // Both events are raised only on a change.
    if (show_in_taskbar_ == task) return;
    show_in_taskbar_ = task;
    raise_property_changed(window_property::show_in_taskbar);
    if (const std::shared_ptr<TasksService> owner = service_.lock()) owner->raise_windows_changed();
}

void ApplicationWindow::set_progress_state(std::uint32_t flags) {
    progress_state_ = flags;
    // Clearing the state also resets the value to 0, and its event comes before the state's.
    if (flags == 0) {
        progress_value_ = 0;
        raise_property_changed(window_property::progress_value);
    }
    raise_property_changed(window_property::progress_state);
}

void ApplicationWindow::set_overlay_icon(HICON icon) {
    if (icon) {
        std::optional<icons::IconBitmap> converted = icons::icon_to_bgra(icon);
        // A failed conversion keeps the previous overlay and raises nothing; a null icon clears
        // it.
        if (!converted) return;
        overlay_icon_ = std::move(converted);
    } else {
        overlay_icon_.reset();
    }
    raise_property_changed(window_property::overlay_icon);
}

void ApplicationWindow::raise_property_changed(std::string_view property) {
    subscribers_.call(property);
}

std::uint64_t ApplicationWindow::subscribe(PropertyCallback callback) {
    // One counter serves both subscribers and minimise-rect providers.
    return subscribers_.add(next_token_++, std::move(callback));
}

void ApplicationWindow::unsubscribe(std::uint64_t token) {
    subscribers_.remove(token);
}

std::uint64_t ApplicationWindow::add_minimize_rect_provider(RectProvider provider) {
    return rect_providers_.add(next_token_++, std::move(provider));
}

void ApplicationWindow::remove_minimize_rect_provider(std::uint64_t token) {
    rect_providers_.remove(token);
}

std::optional<MinimizeRect> ApplicationWindow::minimize_rect() {
    std::optional<MinimizeRect> answer;
    // Every provider is called; the last one that gives a rect wins.
    for (const auto& provider : rect_providers_.snapshot())
        if (auto rect = (*provider)()) answer = rect;
    return answer;
}

namespace tasks {

bool has_task_style(HWND handle) {
    const LONG ex_style = GetWindowLongW(handle, GWL_EXSTYLE);
    const bool app_window = has(ex_style, WS_EX_APPWINDOW);
    const bool tool_window = has(ex_style, WS_EX_TOOLWINDOW);
    // Owned windows and no-activate windows need WS_EX_APPWINDOW without WS_EX_TOOLWINDOW. Any
    // other window only needs to lack WS_EX_TOOLWINDOW.
    if (GetWindow(handle, GW_OWNER)) return app_window && !tool_window;
    if (has(ex_style, WS_EX_NOACTIVATE)) return app_window && !tool_window;
    return !tool_window;
}

bool is_task_candidate(ApplicationWindow& window) {
    const HWND handle = window.handle();
    if (!IsWindow(handle) || !IsWindowVisible(handle)) return false;
    const auto deleted = reinterpret_cast<std::intptr_t>(GetPropW(handle, L"ITaskList_Deleted"));
    // The property is read as an integer: 0 (absent) and -1 pass, and any other value excludes the
    // window.
    if (deleted != 0 && deleted != -1) return false;
    return has_task_style(handle);
}

bool is_excluded_shell_window(ApplicationWindow& window, const winhelpers::WindowsVersion& version) {
    if (!is_windows8_or_later(version)) return false;
    const std::string class_name = window.class_name();
    static constexpr std::string_view immersive_frames[] = {
        "StartMenuSizingFrame", "ApplicationFrameWindow", "Shell_LightDismissOverlay",
        "Windows.UI.Core.CoreWindow"};
    // Immersive frame classes are excluded unless they have WS_EX_WINDOWEDGE.
    if (std::find(std::begin(immersive_frames), std::end(immersive_frames), class_name) !=
        std::end(immersive_frames))
        return !has(GetWindowLongW(window.handle(), GWL_EXSTYLE), WS_EX_WINDOWEDGE);
    static constexpr std::string_view explorer_surfaces[] = {
        "SearchPane", "NativeHWNDHost", "Shell_CharmWindow", "ImmersiveLauncher",
        "ImmersiveBackgroundWindow"};
    // Below major version 10, these classes are excluded only when the lower-cased process path
    // contains explorer.exe.
    if (version.major < 10 &&
        std::find(std::begin(explorer_surfaces), std::end(explorer_surfaces), class_name) !=
            std::end(explorer_surfaces))
        return contains(tlx::ascii_lower(window.process_path()), "explorer.exe");
    return false;
}

bool is_frame_host_path(std::string_view process_path, std::string_view system_folder) {
    if (process_path.empty() || system_folder.empty()) return false;
    std::string expected(system_folder);
    // A missing backslash is added: "C:\Windows\System32" gives
    // c:\windows\system32\applicationframehost.exe, and both sides are compared in lower case.
    if (expected.back() != '\\') expected.push_back('\\');
    expected += "applicationframehost.exe";
    return tlx::ascii_lower(process_path) == tlx::ascii_lower(expected);
}

std::string system_folder() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    // Zero means failure and MAX_PATH or more means truncation. Both give an empty string, which
    // makes is_frame_host_path false.
    if (length == 0 || length >= MAX_PATH) return {};
    return tlx::to_utf8(std::wstring_view(folder, length));
}

bool is_occlusion_title(std::string_view title) {
    // Exact, case-sensitive comparison.
    return title == "Input Occlusion Window" || title == "Backstop Window";
}

bool is_windows8_or_later(const winhelpers::WindowsVersion& version) {
    return version.is_windows8_or_later();
}

bool is_windows8_or_later() {
    return is_windows8_or_later(winhelpers::windows_version());
}

std::uint32_t dwm_cloaked(HWND window) {
    using GetAttribute = HRESULT(WINAPI*)(HWND, DWORD, void*, DWORD);
    static const auto get_attribute = winhelpers::system_function<GetAttribute>("dwmapi.dll", "DwmGetWindowAttribute");
    DWORD cloaked = 0;
    // A missing function or a failed query reports 0, treated as not cloaked.
    if (!get_attribute || FAILED(get_attribute(window, DWMWA_CLOAKED, &cloaked, sizeof cloaked))) return 0;
    return cloaked;
}

}  // namespace tasks
