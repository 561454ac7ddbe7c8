/*
 * Tracks whether a start menu is open and opens one for a given bar. A 100 ms timer calls `poll`,
 * which checks the system launcher through IAppVisibility from Windows 8 on, then visible windows
 * of two other menu classes. On each change between open and closed, `poll` calls every listener
 * with the requesting bar's window, the menu's monitor and the new state. `show_start_menu`
 * records the requesting window, which the next change reports and then clears. It opens the menu
 * through the immersive launcher or the Windows key, and `poll` later moves a replacement menu
 * beside the bar. System calls go through a per-thread `System` table that tests may partly
 * replace.
 */
#include "app/start/start_menu_monitor.h"

#include <windows.h>
#include <servprov.h>
#include <shobjidl.h>

#include <string>

#include <fmt/format.h>

#include "app/core/window_manager.h"
#include "app/start/start_button.h"
#include "app/taskbar/taskbar.h"
#include "base/com_ptr.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "shell/immersive/app_visibility.h"
#include "shell/immersive/immersive.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/styling/resources.h"

namespace start_menu {

namespace {

// Class, service and interface ids passed to CoCreateInstance and QueryService below. The launcher
// has one interface id for builds from 14393 on and another for earlier builds.
constexpr GUID clsid_app_visibility = {0x7E5FE3D9, 0x985F, 0x4908, {0x91, 0xF9, 0xEE, 0x19, 0xF9, 0xFD, 0x15, 0x14}};
constexpr GUID iid_app_visibility = {0x2246EA2D, 0xCAEA, 0x4444, {0xA3, 0xC4, 0x6D, 0xE8, 0x27, 0xE4, 0x43, 0x13}};
constexpr GUID sid_monitor_manager = {0x47094E3A, 0x0CF2, 0x430F, {0x80, 0x6F, 0xCF, 0x9E, 0x4F, 0x0F, 0x12, 0xDD}};
constexpr GUID iid_monitor_manager = {0x4D4C1E64, 0xE410, 0x4FAA, {0xBA, 0xFA, 0x59, 0xCA, 0x06, 0x9B, 0xFE, 0xC2}};
constexpr GUID sid_launcher = {0x6F86E01C, 0xC649, 0x4D61, {0xBE, 0x23, 0xF1, 0x32, 0x2D, 0xDE, 0xCA, 0x9D}};
constexpr GUID iid_launcher_win10rs1 = {0xD8D60399, 0xA0F1, 0xF987, {0x55, 0x51, 0x32, 0x1F, 0xD1, 0xB4, 0x98, 0x64}};
constexpr GUID iid_launcher_win81 = {0x93F91F5A, 0xA4CA, 0x4205, {0x9B, 0xEB, 0xCE, 0x4D, 0x17, 0xC7, 0x08, 0xF9}};

// Window classes the code looks for: the system menu's core window, the DV2ControlHost menu, and
// the owner, container and user windows of the replacement menu.
constexpr wchar_t core_window_class[] = L"Windows.UI.Core.CoreWindow";
constexpr wchar_t dv2_class[] = L"DV2ControlHost";
constexpr wchar_t owner_class[] = L"OpenShell.COwnerWindow";
constexpr wchar_t container_class[] = L"OpenShell.CMenuContainer";
constexpr wchar_t user_window_class[] = L"OpenShell.CUserWindow";

// The launcher check's state of the thread.
struct LauncherRecord {
    // One object per thread, kept once made. `failed_at` and `not_registered` limit how often it
    // is made again, `attempts` counts creation tries, `checks` counts reads for the direct query
    // made every twentieth read, and `sink_advised` ensures the event sink is advised at most
    // once.
    tlx::ComPtr<IAppVisibility> visibility;
    std::optional<std::chrono::steady_clock::time_point> failed_at;
    std::uint64_t attempts = 0;
    std::uint32_t checks = 0;
    bool sink_advised = false;
    bool failure_logged = false;
    // The class is not registered: not asked for again.
    bool not_registered = false;
};

LauncherRecord& launcher_record() {
    static tlx::PerThread<LauncherRecord> records;
    return records.get_or_leaked();
}

System& thread_system() {
    static tlx::PerThread<System> systems;
    return systems.get_or_leaked();
}

// The real table with `open_launcher` left as a stub that returns false; `system()` and
// `set_system_for_thread` put `open_immersive_launcher` in its place.
System real_system() {
    System s;
    s.version = [] { return winhelpers::windows_version(); };
    s.launcher_visible = &launcher_visible_now;
    s.send_key_chord = &winhelpers::send_key_chord;
    s.open_launcher = [](HWND) { return false; };  // replaced below
    s.now = [] { return std::chrono::steady_clock::now(); };
    s.create_app_visibility = [](void** out) -> long {
        return CoCreateInstance(clsid_app_visibility, nullptr, 0x17, iid_app_visibility, out);
    };
    return s;
}

// None when the query itself fails; every caller here treats that as not visible.
std::optional<bool> ask_launcher(IAppVisibility* visibility) {
    BOOL visible = FALSE;
    if (FAILED(visibility->IsLauncherVisible(&visible))) return std::nullopt;
    return visible != FALSE;
}

// The slots of Windows' own immersive interfaces, counting IUnknown's three.
template <class Fn>
Fn slot(void* object, std::size_t index) {
    // Reads entry `index` of the object's vtable and casts it to `Fn`; the caller must pass the
    // object itself as the first argument.
    return reinterpret_cast<Fn>((*reinterpret_cast<void***>(object))[index]);
}

// Returns false every time, so failure paths can return its result directly.
bool log_failure(const char* what) {
    logging::log(logging::warning, fmt::format("StartMenuMonitor: {}", what));
    return false;
}

// Opens the system start menu on the monitor nearest the taskbar window. It gets the immersive
// shell, resolves that monitor through the monitor manager, picks the launcher interface by build
// (the RS1 one from 14393 on), connects it to the monitor and then shows it. Every failure returns
// false, and the caller then presses the Windows key.
bool open_immersive_launcher(HWND taskbar_window) {
    tlx::ComPtr<IServiceProvider> provider = immersive::create_immersive_shell();
    if (!provider) return false;
    immersive::allow_progman_foreground();

    tlx::ComPtr<IUnknown> manager;
    if (FAILED(provider->QueryService(sid_monitor_manager, iid_monitor_manager, manager.put_void())) || !manager)
        return log_failure("Failed to query for IImmersiveMonitorManager");
    tlx::ComPtr<IUnknown> monitor;
    using GetFromHandle = HRESULT(STDMETHODCALLTYPE*)(void*, HMONITOR, IUnknown**);
    const HRESULT got = slot<GetFromHandle>(manager.get(), 6)(
        manager.get(), MonitorFromWindow(taskbar_window, MONITOR_DEFAULTTONEAREST), monitor.put());
    // The manager is released as soon as the monitor object is in hand.
    manager.reset();
    if (FAILED(got) || !monitor) return log_failure("Failed to get monitor from taskbar window handle");

    const bool rs1 = system().version().build >= 14393;
    tlx::ComPtr<IUnknown> launcher;
    if (FAILED(provider->QueryService(sid_launcher, rs1 ? iid_launcher_win10rs1 : iid_launcher_win81,
                                      launcher.put_void())) ||
        !launcher) {
        // Logs which interface was missing, then the general failure, and returns false.
        log_failure(rs1 ? "Failed to query for IImmersiveLauncher_Win10RS1"
                        : "Failed to query for IImmersiveLauncher_Win81");
        return log_failure("Failed to show Start menu via IImmersiveLauncher");
    }
    using ConnectToMonitor = HRESULT(STDMETHODCALLTYPE*)(void*, IUnknown*);
    if (FAILED(slot<ConnectToMonitor>(launcher.get(), rs1 ? 10 : 18)(launcher.get(), monitor.get())))
        return log_failure("Failed to show Start menu via IImmersiveLauncher");
    using ShowStartView = HRESULT(STDMETHODCALLTYPE*)(void*, int, int);
    if (FAILED(slot<ShowStartView>(launcher.get(), 3)(launcher.get(), 11, 4)))
        return log_failure("Failed to show Start menu via IImmersiveLauncher");
    return true;
}

std::wstring class_name_of(HWND window) {
    wchar_t name[256] = {};
    const int length = GetClassNameW(window, name, 256);
    // An empty string when GetClassNameW fails.
    return std::wstring(name, length > 0 ? static_cast<std::size_t>(length) : 0);
}

// The first window of the class, or none. Any title: FindWindowW with an
// empty title would find only untitled windows.
HWND first_of(const wchar_t* class_name) {
    return FindWindowW(class_name, nullptr);
}

bool any_visible(const wchar_t* class_name) {
    for (HWND window = FindWindowExW(nullptr, nullptr, class_name, nullptr); window;
         window = FindWindowExW(nullptr, window, class_name, nullptr))
        if (IsWindowVisible(window)) return true;
    return false;
}

HMONITOR monitor_of_first(const wchar_t* class_name) {
    const HWND first = first_of(class_name);
    return first ? MonitorFromWindow(first, MONITOR_DEFAULTTONEAREST) : nullptr;
}

bool right_to_left() {
    const auto direction = resources::find_application_resource(xaml::ResourceKey::from_name("flow_direction"));
    // True only when the application resource "flow_direction" is FlowDirection member 1; an
    // absent or unreadable resource counts as 0.
    return direction && direction->enum_member(xaml::EnumType::FlowDirection).value_or(0) == 1;
}

std::shared_ptr<taskbar::Taskbar> taskbar_on(const WindowManager& manager, HMONITOR monitor) {
    // The first bar on that monitor, cast to Taskbar; null when there is none or the cast fails.
    for (const auto& bar : manager.taskbars())
        if (bar && bar->screen().monitor == monitor) return std::dynamic_pointer_cast<taskbar::Taskbar>(bar);
    return nullptr;
}

// Places the replacement menu beside the bar that asked for it, or beside
// the bar on its own monitor when it was opened some other way (once).
void place_replacement_menu(StartMenuMonitor& monitor) {
    // With no requesting bar, the menu is moved only by the poll that first sees it (while
    // `monitor.open` is still false), to the bar on the container's monitor; later polls of the
    // same opening leave it alone.
    HWND bar_window = monitor.requesting_window;
    if (!bar_window) {
        const HWND first = first_of(container_class);
        const HMONITOR screen = first ? MonitorFromWindow(first, MONITOR_DEFAULTTONEAREST) : nullptr;
        if (!screen || monitor.open) return;
        const auto manager = monitor.window_manager.lock();
        if (!manager) return;
        const auto bar = taskbar_on(*manager, screen);
        if (!bar) return;
        bar_window = bar->window();
        if (!bar_window) return;
    }
    // The container handle is cached for the whole opening; `poll` clears it when the menu closes.
    if (!monitor.menu_container) monitor.menu_container = first_of(container_class);
    const HWND container = monitor.menu_container;
    if (!container) return;

    RECT menu{}, bar{};
    if (!GetWindowRect(container, &menu) || !GetWindowRect(bar_window, &bar)) return;
    // With edge 3, the default case, a bar of {0, 1040, 1920, 1080} and a 400×600 menu give (0,
    // 440), or (1520, 440) right to left.
    const Point to = menu_position(static_cast<std::uint32_t>(zq_settings::read_edge()),
                                   {bar.left, bar.top, bar.right, bar.bottom}, menu.right - menu.left,
                                   menu.bottom - menu.top, right_to_left());
    constexpr UINT flags = SWP_NOSIZE | SWP_NOZORDER;
    // Moves the container only when its position differs, keeping its size and z-order.
    if (to.x != menu.left || to.y != menu.top) SetWindowPos(container, nullptr, to.x, to.y, 0, 0, flags);
    // The user window is shifted by the same amount as the container, so its offset from the
    // container is kept.
    if (const HWND user = first_of(user_window_class)) {
        RECT own{};
        if (GetWindowRect(user, &own))
            SetWindowPos(user, nullptr, to.x + own.left - menu.left, to.y + own.top - menu.top, 0, 0, flags);
    }
}

}  // namespace

void press_windows_key() {
    // Sends the left Windows key through the thread's table, so tests can catch it.
    system().send_key_chord({VK_LWIN});
}

const System& system() {
    // An empty `version` marks a table that was never filled; it is then filled with the real
    // calls, the immersive launcher included.
    System& s = thread_system();
    if (!s.version) {
        System real = real_system();
        real.open_launcher = &open_immersive_launcher;
        s = std::move(real);
    }
    return s;
}

void set_system_for_thread(System replacement) {
    // Starts from the real table and keeps each real call that the replacement leaves empty.
    System real = real_system();
    real.open_launcher = &open_immersive_launcher;
    if (replacement.version) real.version = std::move(replacement.version);
    if (replacement.launcher_visible) real.launcher_visible = std::move(replacement.launcher_visible);
    if (replacement.send_key_chord) real.send_key_chord = std::move(replacement.send_key_chord);
    if (replacement.open_launcher) real.open_launcher = std::move(replacement.open_launcher);
    if (replacement.now) real.now = std::move(replacement.now);
    if (replacement.create_app_visibility) real.create_app_visibility = std::move(replacement.create_app_visibility);
    thread_system() = std::move(real);
}

bool launcher_visible_now() {
    // While no object is held, creation is retried only once `app_visibility_retry` has passed
    // since the last failure, and never again after REGDB_E_CLASSNOTREG. Other failures are logged
    // once. Once an object is held, the answer comes from the sink's cached value; the object is
    // queried directly on every twentieth check (20, 40, …) to refresh the cache, and whenever the
    // cache is empty.
    LauncherRecord& record = launcher_record();
    if (!record.visibility) {
        // Without the service the object is not made again at every poll:
        // only after the retry time, and never when its class is not
        // registered (Wine, some editions).
        if (record.not_registered) return false;
        const auto now = system().now();
        if (record.failed_at && now - *record.failed_at < app_visibility_retry) return false;
        ++record.attempts;
        const HRESULT made = system().create_app_visibility(record.visibility.put_void());
        if (FAILED(made) || !record.visibility) {
            record.visibility.reset();
            record.failed_at = now;
            record.not_registered = made == REGDB_E_CLASSNOTREG;
            if (record.not_registered)
                logging::log(logging::debug, "StartMenuMonitor: The app visibility class is not registered; not "
                                             "asked for again");
            else if (!std::exchange(record.failure_logged, true))
                logging::log(logging::debug,
                             fmt::format("StartMenuMonitor: No app visibility service (0x{:08X}); trying again "
                                         "every {} s",
                                         static_cast<std::uint32_t>(made), app_visibility_retry.count()));
            return false;
        }
        // Success clears the retry clock.
        record.failed_at.reset();
    }
    IAppVisibility* visibility = record.visibility.get();
    // The sink is advised on the first check that has an object. Its reference from `create_sink`
    // is released after Advise, and on success the cache is seeded with a direct query.
    if (!std::exchange(record.sink_advised, true)) {
        IAppVisibilityEvents* sink = app_visibility::create_sink();
        DWORD cookie = 0;
        const HRESULT advised = visibility->Advise(sink, &cookie);
        sink->Release();
        if (SUCCEEDED(advised)) app_visibility::set_launcher_visible(ask_launcher(visibility).value_or(false));
    }
    ++record.checks;
    const std::optional<bool> known = app_visibility::launcher_visible();
    if (!known) return ask_launcher(visibility).value_or(false);
    if (record.checks % 20 != 0) return *known;
    const bool visible = ask_launcher(visibility).value_or(false);
    app_visibility::set_launcher_visible(visible);
    return visible;
}

std::uint64_t app_visibility_attempts() {
    return launcher_record().attempts;
}

Point menu_position(std::uint32_t edge, const Rect& bar, std::int32_t w, std::int32_t h, bool right_to_left) {
    // Returns the menu's top-left corner. Case 0 puts it to the right of the bar at the bar's top,
    // case 1 below the bar, case 2 to the left, and any other value above it. Right to left, cases
    // 1 and default line up the menu's right edge with the bar's: bar.right 1920 and width 400
    // give x 1520.
    switch (edge) {
        case 0: return {bar.right, bar.top};
        case 1: return {right_to_left ? bar.right - w : bar.left, bar.bottom};
        case 2: return {bar.left - w, bar.top};
        default: return {right_to_left ? bar.right - w : bar.left, bar.top - h};
    }
}

void start(const std::shared_ptr<StartMenuMonitor>& monitor) {
    // Kills any earlier timer first, so at most one poll timer runs per monitor. The repeating 100
    // ms timer holds the monitor weakly and polls only while it lives.
    if (!monitor) return;
    monitor->stop();
    const std::weak_ptr<StartMenuMonitor> weak = monitor;
    monitor->poll_timer = dispatcher::set_timer(100, true, [weak] {
        if (const auto live = weak.lock()) live->poll();
    });
}

}  // namespace start_menu

std::uint64_t StartMenuMonitor::add_listener(Listener callback) {
    // Keys count up from `next_key` and are not reused. Each listener sits behind a shared
    // pointer, so `poll`'s copy of the list keeps it alive during the call.
    const std::uint64_t key = next_key++;
    listeners.emplace_back(key, std::make_shared<const Listener>(std::move(callback)));
    return key;
}

void StartMenuMonitor::remove_listeners(std::uint64_t key) {
    // Removes every entry with that key; an unknown key removes nothing.
    std::erase_if(listeners, [key](const auto& entry) { return entry.first == key; });
}

void StartMenuMonitor::poll() {
    // Decides open or closed in this order: the system launcher from Windows 8 on (its monitor is
    // known only when a CoreWindow is in the foreground), then any visible DV2ControlHost, then
    // any visible replacement container, which is also passed to `place_replacement_menu` on each
    // such poll.
    bool now_open = false;
    HMONITOR monitor = nullptr;
    bool decided = false;
    // Windows' own menu, when the launcher says it is open; else the menus
    // of other programs are looked for (one opened by keyboard too).
    if (start_menu::system().version().is_windows8_or_later() && start_menu::system().launcher_visible()) {
        now_open = true;
        decided = true;
        const HWND foreground = GetForegroundWindow();
        if (foreground && start_menu::class_name_of(foreground) == start_menu::core_window_class)
            monitor = MonitorFromWindow(foreground, MONITOR_DEFAULTTONEAREST);
    }
    if (!decided && start_menu::any_visible(start_menu::dv2_class)) {
        now_open = true;
        decided = true;
        monitor = start_menu::monitor_of_first(start_menu::dv2_class);
    }
    if (!decided && start_menu::any_visible(start_menu::container_class)) {
        start_menu::place_replacement_menu(*this);
        now_open = true;
        monitor = start_menu::monitor_of_first(start_menu::container_class);
    }

    // Listeners hear only changes. The list is copied first so a listener may add or remove
    // listeners while being called. `requesting_window` is reported once and then cleared, and the
    // cached container is forgotten on close.
    if (now_open == open) return;
    open = now_open;
    const StartMenuEvent event{requesting_window, monitor, now_open};
    const auto copy = listeners;
    for (const auto& entry : copy) (*entry.second)(event);
    requesting_window = nullptr;
    if (!now_open) menu_container = nullptr;
}

void StartMenuMonitor::show_start_menu(const xaml::ElementPtr& start_button) {
    // Marks the bar's menu open and arms the release timer before opening, so the button comes up
    // after one second unless a poll reports the menu. Without a live bar, or unless both
    // multi-monitor settings are on, the Windows key is pressed instead.
    const auto bar = taskbar::taskbar_host(start_button);
    if (!bar || bar->closed()) {
        start_menu::press_windows_key();
        return;
    }
    bar->sync_tray_window_rect();
    bar->start_menu_open = true;
    bar->update_allow_auto_hide();
    start_button::arm_release_timer(start_button);

    const auto [multi_mon, start_multi_mon] = zq_settings::with([](const zq_settings::Settings& s) {
        return std::pair(s.show_multi_mon, s.show_start_button_multi_mon);
    });
    if (!multi_mon || !start_multi_mon) {
        start_menu::press_windows_key();
        return;
    }
    // With the replacement menu's owner window present, the primary bar's tray rectangle is synced
    // and the Windows key pressed. On Windows 10 with no DV2ControlHost window, the immersive
    // launcher is tried for this bar, falling back to the key. Otherwise the key is pressed.
    const HWND bar_window = bar->window();
    const HWND owner = start_menu::first_of(start_menu::owner_class);
    requesting_window = bar_window;
    const bool windows10 = start_menu::system().version().major >= 10;
    if (owner) {
        // That program opens its menu at the tray; the poll then moves it
        // beside the bar that asked.
        if (const auto manager = window_manager.lock())
            if (const auto primary = std::dynamic_pointer_cast<taskbar::Taskbar>(manager->primary_taskbar()))
                primary->sync_tray_window_rect();
        start_menu::press_windows_key();
    } else if (windows10 && !start_menu::first_of(start_menu::dv2_class)) {
        if (!start_menu::system().open_launcher(bar_window)) start_menu::press_windows_key();
    } else {
        start_menu::press_windows_key();
    }
}

void StartMenuMonitor::stop() {
    // When no timer is set, this only clears the empty id.
    if (poll_timer) dispatcher::kill_timer(*poll_timer);
    poll_timer.reset();
}
