#include "shell/immersive/immersive.h"

#include <windows.h>
#include <inspectable.h>
#include <servprov.h>
#include <winstring.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "settings/store.h"
#include "shell/runtime/screens.h"
#include "shell/runtime/winhelpers.h"

namespace immersive {

// The immersive shell's own interfaces, by their vtable slots. They have
// external linkage on purpose: the compiler must not conclude, as it may for
// an interface of this file alone that nothing here implements, that calls
// through them cannot happen.
struct IExperienceManagerProvider : IInspectable {
    // Slot 6: the experience manager of a named experience.
    virtual HRESULT STDMETHODCALLTYPE GetExperienceManager(HSTRING name, IInspectable** manager) = 0;
};
struct ITrayClockFlyoutExperienceManager : IInspectable {
    // Slot 6: shows the flyout for a rectangle (x, y, width, height).
    virtual HRESULT STDMETHODCALLTYPE ShowFlyout(const float* rect) = 0;
};
struct IActionCenterExperienceManager : IInspectable {
    // Slot 6.
    virtual HRESULT STDMETHODCALLTYPE Show(INT_PTR argument) = 0;
};
struct IClassicClockFlyout : IUnknown {
    // Slot 3: shows the flyout for the owner window's rectangle.
    virtual HRESULT STDMETHODCALLTYPE ShowFlyout(HWND owner, RECT* anchor) = 0;
};

namespace {

using zq_settings::ClockClickOption;

// {C2F03A33-21F5-47FA-B4BB-156362A2F239}
constexpr GUID clsid_immersive_shell = {0xC2F03A33, 0x21F5, 0x47FA, {0xB4, 0xBB, 0x15, 0x63, 0x62, 0xA2, 0xF2, 0x39}};
// {2E8FCB18-A0EE-41AD-8EF8-77FB3A370CA5}: the service and the interface
constexpr GUID experience_manager_provider = {0x2E8FCB18, 0xA0EE, 0x41AD, {0x8E, 0xF8, 0x77, 0xFB, 0x3A, 0x37, 0x0C, 0xA5}};
// {B1604325-6B59-427B-BF1B-80A2DB02D3D8}
constexpr GUID iid_tray_clock_flyout_manager = {0xB1604325, 0x6B59, 0x427B, {0xBF, 0x1B, 0x80, 0xA2, 0xDB, 0x02, 0xD3, 0xD8}};
// {DF65DB57-D504-456E-8BD7-004CE308D8D9}
constexpr GUID iid_action_center_manager = {0xDF65DB57, 0xD504, 0x456E, {0x8B, 0xD7, 0x00, 0x4C, 0xE3, 0x08, 0xD8, 0xD9}};
// {A323554A-0FE1-4E49-AEE1-6722465D799F}
constexpr GUID clsid_classic_clock_flyout = {0xA323554A, 0x0FE1, 0x4E49, {0xAE, 0xE1, 0x67, 0x22, 0x46, 0x5D, 0x79, 0x9F}};
// {7A5FCA8A-76B1-44C8-A97C-E7173CCA5F4F}: Windows 8 and later
constexpr GUID iid_classic_clock_flyout_8 = {0x7A5FCA8A, 0x76B1, 0x44C8, {0xA9, 0x7C, 0xE7, 0x17, 0x3C, 0xCA, 0x5F, 0x4F}};
// {4376DF10-A662-420B-B30D-958881461EF9}: earlier systems
constexpr GUID iid_classic_clock_flyout_7 = {0x4376DF10, 0xA662, 0x420B, {0xB3, 0x0D, 0x95, 0x88, 0x81, 0x46, 0x1E, 0xF9}};

constexpr std::uint32_t action_center_min_build = 16353;
constexpr int flyout_margin = 7;
constexpr int flyout_snap = 16;

// The COM objects of one thread. Released when the thread ends.
struct ThreadCache {
    tlx::ComPtr<IServiceProvider> shell;
    tlx::ComPtr<ITrayClockFlyoutExperienceManager> clock_flyout;
    tlx::ComPtr<IActionCenterExperienceManager> action_center;
    tlx::ComPtr<IUnknown> classic_flyout;
    // The classes asked for and not had, with the answer: not asked for
    // again until the shell restarts.
    std::vector<std::pair<GUID, HRESULT>> missing_classes;
};

ThreadCache* thread_cache() {
    static auto* caches = new tlx::PerThread<ThreadCache>();  // lives as long as the process
    return caches->get();
}

std::string hresult_text(HRESULT hr) {
    return files::system_error_text(static_cast<std::uint32_t>(hr));
}

// The answers of a proxy whose server has gone away, as when Explorer
// restarts: the cached objects are dead and new ones must be made.
bool is_disconnected(HRESULT hr) {
    return hr == RPC_E_DISCONNECTED || hr == HRESULT_FROM_WIN32(RPC_S_SERVER_UNAVAILABLE) ||
           hr == CO_E_OBJNOTCONNECTED;
}

// Forgets the thread's objects of the immersive shell, all made by the
// server that went away.
void drop_immersive_objects() {
    if (ThreadCache* cache = thread_cache()) {
        cache->shell.reset();
        cache->clock_flyout.reset();
        cache->action_center.reset();
    }
}

// Makes an object of a class: asked in-process first, then, when the
// context allows more, out of process. A class that could not be had is not
// asked for again on this thread until the shell restarts: each out-of-process
// ask for a class that is not there costs Wine two handles for good, and a
// class that is missing stays missing until the shell changes.
HRESULT create_object(const ImmersiveSystem& system, const GUID& clsid, std::uint32_t context, const GUID& iid,
                      void** out) {
    *out = nullptr;
    ThreadCache* cache = thread_cache();
    if (cache)
        for (const auto& [missing, answer] : cache->missing_classes)
            if (missing == clsid) return answer;
    HRESULT hr = system.create_instance(clsid, CLSCTX_INPROC_SERVER, iid, out);
    const std::uint32_t outside = context & ~static_cast<std::uint32_t>(CLSCTX_INPROC_SERVER | CLSCTX_INPROC_HANDLER);
    if ((FAILED(hr) || !*out) && outside) {
        if (SUCCEEDED(hr) && *out) static_cast<IUnknown*>(*out)->Release();
        *out = nullptr;
        hr = system.create_instance(clsid, outside, iid, out);
    }
    if (SUCCEEDED(hr) && !*out) hr = E_POINTER;
    if (FAILED(hr) && cache) cache->missing_classes.emplace_back(clsid, hr);
    return hr;
}

// An HSTRING made through combase, which systems before Windows 8 lack.
class HString {
public:
    explicit HString(std::wstring_view text) {
        using Create = HRESULT(WINAPI*)(PCNZWCH, UINT32, HSTRING*);
        static const auto create = winhelpers::system_function<Create>("combase.dll", "WindowsCreateString");
        if (create && FAILED(create(text.data(), static_cast<UINT32>(text.size()), &value_))) value_ = nullptr;
    }
    ~HString() {
        using Delete = HRESULT(WINAPI*)(HSTRING);
        static const auto remove = winhelpers::system_function<Delete>("combase.dll", "WindowsDeleteString");
        if (value_ && remove) remove(value_);
    }
    HString(const HString&) = delete;
    HString& operator=(const HString&) = delete;
    HSTRING get() const { return value_; }

private:
    HSTRING value_ = nullptr;
};

// The experience manager of a named experience, asked of the immersive
// shell, with the answer of the step that failed.
template <class Manager>
std::pair<tlx::ComPtr<Manager>, HRESULT> experience_manager(const ImmersiveSystem& system, std::wstring_view name,
                                                            const GUID& iid) {
    const auto shell = create_immersive_shell(system);
    if (!shell) return {nullptr, E_FAIL};
    tlx::ComPtr<IExperienceManagerProvider> provider;
    HRESULT hr = shell->QueryService(experience_manager_provider, experience_manager_provider, provider.put_void());
    if (FAILED(hr) || !provider) return {nullptr, hr};
    const HString experience_name(name);
    if (!experience_name.get()) return {nullptr, E_FAIL};
    tlx::ComPtr<IInspectable> experience;
    hr = provider->GetExperienceManager(experience_name.get(), experience.put());
    if (FAILED(hr) || !experience) return {nullptr, hr};
    tlx::ComPtr<Manager> manager;
    hr = experience->QueryInterface(iid, manager.put_void());
    if (FAILED(hr)) manager.reset();
    return {manager, hr};
}

// The thread's manager of the experience, looked up when there is none. A
// cached immersive shell that turns out dead is replaced once.
template <class Manager>
tlx::ComPtr<Manager> cached_manager(tlx::ComPtr<Manager> ThreadCache::*slot, const ImmersiveSystem& system,
                                    std::wstring_view name, const GUID& iid) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        ThreadCache* cache = thread_cache();
        if (cache && cache->*slot) return cache->*slot;
        auto [manager, result] = experience_manager<Manager>(system, name, iid);
        if (cache) cache->*slot = manager;
        if (manager || !is_disconnected(result)) return manager;
        drop_immersive_objects();
    }
    return {};
}

// Shows an experience through its manager. When the manager's server has
// gone away, the thread's immersive-shell objects are dropped and the call
// is made once more with new ones; a failure that remains is logged.
template <class Manager, class Show>
void show_experience(tlx::ComPtr<Manager> ThreadCache::*slot, const ImmersiveSystem& system, std::wstring_view name,
                     const GUID& iid, std::string_view what, const Show& show) {
    auto manager = cached_manager(slot, system, name, iid);
    allow_progman_foreground();
    if (!manager) return;
    HRESULT hr = show(*manager.get());
    if (is_disconnected(hr)) {
        drop_immersive_objects();
        manager = cached_manager(slot, system, name, iid);
        if (!manager) return;
        hr = show(*manager.get());
    }
    if (FAILED(hr))
        logging::log(logging::warning, fmt::format("ImmersiveShell: Unable to show {}: {}", what, hresult_text(hr)));
}

// Shows the classic flyout through the thread's object, made when there is
// none; one whose server has gone away is replaced once.
void show_classic_flyout(const ClockHost& host, const ImmersiveSystem& system) {
    HWND window = host.window();
    const auto screen = screens::Screen::from_monitor(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
    RECT anchor{};
    if (!GetWindowRect(window, &anchor)) return;
    const bool modern = system.version.is_windows8_or_later();
    for (int attempt = 0; attempt < 2; ++attempt) {
        ThreadCache* cache = thread_cache();
        tlx::ComPtr<IUnknown> flyout = cache ? cache->classic_flyout : nullptr;
        if (!flyout) {
            if (FAILED(create_object(system, clsid_classic_clock_flyout, CLSCTX_ALL, IID_IUnknown, flyout.put_void())))
                flyout.reset();
            if (cache) cache->classic_flyout = flyout;
        }
        if (!flyout) return;
        tlx::ComPtr<IClassicClockFlyout> shower;
        HRESULT hr = flyout->QueryInterface(modern ? iid_classic_clock_flyout_8 : iid_classic_clock_flyout_7,
                                            shower.put_void());
        if (SUCCEEDED(hr) && shower) hr = shower->ShowFlyout(modern ? window : nullptr, &anchor);
        if (!is_disconnected(hr)) break;
        if (cache) cache->classic_flyout.reset();
    }

    if (!screen) return;
    HWND shown = FindWindowW(L"ClockFlyoutWindow", nullptr);
    RECT rect{};
    if (!shown || !GetWindowRect(shown, &rect)) return;
    const auto place = place_flyout({rect.left, rect.top, rect.right, rect.bottom}, screen->work_area);
    SetWindowPos(shown, nullptr, place.x, place.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void show_modern_flyout(ClockContext& clock, const ClockHost& host, const ImmersiveSystem& system) {
    const ScreenPoint size = clock.actual_size();
    const FloatRect rect = clock_screen_rect(host.to_screen(0, 0), host.to_screen(size.x, size.y));
    const float values[] = {rect.x, rect.y, rect.width, rect.height};
    show_experience(&ThreadCache::clock_flyout, system, L"Windows.Internal.ShellExperience.TrayClockFlyout",
                    iid_tray_clock_flyout_manager, "clock flyout",
                    [&values](ITrayClockFlyoutExperienceManager& manager) { return manager.ShowFlyout(values); });
}

void show_action_center(const ImmersiveSystem& system) {
    if (system.version.major < 10 || system.version.build < action_center_min_build) {
        if (system.send_key_chord) system.send_key_chord({VK_LWIN, 'A'});
        return;
    }
    show_experience(&ThreadCache::action_center, system, L"Windows.Internal.ShellExperience.ActionCenter",
                    iid_action_center_manager, "action center",
                    [](IActionCenterExperienceManager& manager) { return manager.Show(0); });
}

}  // namespace

ImmersiveSystem ImmersiveSystem::current() {
    ImmersiveSystem system;
    system.version = winhelpers::windows_version();
    system.send_key_chord = winhelpers::send_key_chord;
    system.create_instance = [](const GUID& clsid, std::uint32_t context, const GUID& iid, void** out) {
        return CoCreateInstance(clsid, nullptr, context, iid, out);
    };
    return system;
}

tlx::ComPtr<IServiceProvider> create_immersive_shell() {
    return create_immersive_shell(ImmersiveSystem::current());
}

tlx::ComPtr<IServiceProvider> create_immersive_shell(const ImmersiveSystem& system) {
    if (system.version.major < 10) {
        logging::log(logging::error, "ImmersiveShell: ImmersiveShell unsupported");
        return {};
    }
    ThreadCache* cache = thread_cache();
    if (cache && cache->shell) return cache->shell;
    if (cache && std::any_of(cache->missing_classes.begin(), cache->missing_classes.end(),
                             [](const auto& missing) { return missing.first == clsid_immersive_shell; }))
        return {};  // reported when it was asked for
    tlx::ComPtr<IServiceProvider> shell;
    const HRESULT hr = create_object(system, clsid_immersive_shell, CLSCTX_LOCAL_SERVER, IID_IServiceProvider,
                                     shell.put_void());
    if (FAILED(hr)) {
        shell.reset();
        logging::log(logging::warning, fmt::format("ImmersiveShell: Unable to create ImmersiveShell: {}", hresult_text(hr)));
        return {};
    }
    if (cache) cache->shell = shell;
    return shell;
}

void allow_progman_foreground() {
    DWORD process = 0;
    if (HWND progman = FindWindowExW(nullptr, nullptr, L"Progman", L"Program Manager"))
        GetWindowThreadProcessId(progman, &process);
    AllowSetForegroundWindow(process);
}

void show_clock_flyout_or_action_center(ClockContext& clock, bool& handled) {
    const auto action = zq_settings::with([](const zq_settings::Settings& s) { return s.clock_click_action; });
    run_clock_click(action, clock, handled, ImmersiveSystem::current());
}

void run_clock_click(ClockClickOption action, ClockContext& clock, bool& handled, const ImmersiveSystem& system) {
    if (action == ClockClickOption::DoNothing) return;
    const bool immersive = action == ClockClickOption::ModernCalendar || action == ClockClickOption::NotificationCenter;
    if (immersive && system.version.major < 10) return;
    handled = true;
    const std::shared_ptr<ClockHost> host = clock.host_window();
    if (!host) return;
    switch (action) {
    case ClockClickOption::AeroCalendar: show_classic_flyout(*host, system); break;
    case ClockClickOption::ModernCalendar: show_modern_flyout(clock, *host, system); break;
    case ClockClickOption::NotificationCenter: show_action_center(system); break;
    case ClockClickOption::Calendar: clock.toggle_calendar(); break;
    default: break;
    }
}

FlyoutPosition place_flyout(const tlx::PixelRect& flyout, const tlx::PixelRect& work) {
    const auto axis = [](std::int64_t low, std::int64_t high, std::int64_t work_low, std::int64_t work_high) {
        const std::int64_t size = high - low;
        std::int64_t at = low;
        if (std::llabs(low - work_low) < flyout_snap)
            at = work_low + flyout_margin;
        else if (std::llabs(high - work_high) < flyout_snap)
            at = work_high - size - flyout_margin;
        at = std::min(at, work_high - size - flyout_margin);
        at = std::max(at, work_low + flyout_margin);
        return static_cast<std::int32_t>(std::clamp<std::int64_t>(at, std::numeric_limits<std::int32_t>::min(),
                                                                   std::numeric_limits<std::int32_t>::max()));
    };
    return {axis(flyout.left, flyout.right, work.left, work.right),
            axis(flyout.top, flyout.bottom, work.top, work.bottom)};
}

std::int32_t to_pixel(double value) {
    return screens::clamp_to_pixel(std::round(value));  // halves away from zero
}

FloatRect clock_screen_rect(ScreenPoint top_left, ScreenPoint bottom_right) {
    const std::int64_t left = to_pixel(top_left.x), top = to_pixel(top_left.y);
    const std::int64_t right = to_pixel(bottom_right.x), bottom = to_pixel(bottom_right.y);
    return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right - left),
            static_cast<float>(bottom - top)};
}

void on_shell_restarted() {
    if (ThreadCache* cache = thread_cache()) *cache = ThreadCache{};
}

void drop_thread_cache() {
    if (ThreadCache* cache = thread_cache()) *cache = ThreadCache{};
}

}  // namespace immersive
