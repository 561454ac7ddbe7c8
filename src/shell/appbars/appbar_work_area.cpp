// The work area the program sets itself: as the shell from its own bars
// (given back at shutdown), and otherwise made to end at a bar when the shell
// still keeps the space of Explorer's hidden taskbar.

#include <windows.h>

#include <algorithm>

#include <fmt/format.h>

#include "shell/appbars/appbar.h"
#include "shell/tray/explorer.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/per_thread.h"
#include "shell/runtime/shell_mode.h"
#include "base/text.h"

namespace appbar {

namespace {

constexpr std::uint32_t verification_delay_ms = 1500;
constexpr std::uint32_t check_delay_ms = 3000;
constexpr std::uint32_t fix_every_ms = 10000;

struct ThreadState {
    std::vector<PendingVerification> pending;
    std::vector<std::pair<HWND, std::uint32_t>> fixes;
    std::optional<dispatcher::TimerId> last_check;
};

ThreadState* thread_state() {
    static tlx::PerThread<ThreadState> state;
    return state.get();
}

thread_local WorkAreaReader work_area_reader = nullptr;
thread_local WorkAreaWriter work_area_writer = nullptr;

// "<the system's text> (0xHHHHHHHH)", or the code alone.
std::string hresult_text(HRESULT hr) {
    const std::string code = fmt::format("0x{:08X}", static_cast<std::uint32_t>(hr));
    const std::string text = files::system_message(static_cast<std::uint32_t>(hr));
    return text.empty() ? code : fmt::format("{} ({})", text, code);
}

tlx::Result<void> system_set_work_area(const tlx::PixelRect& r) {
    RECT rect{r.left, r.top, r.right, r.bottom};
    if (SystemParametersInfoW(SPI_SETWORKAREA, 1, &rect, SPIF_SENDWININICHANGE)) return {};
    const DWORD error = GetLastError();
    // A failure without an error code still is one.
    const HRESULT hr = error != 0 ? HRESULT_FROM_WIN32(error) : E_FAIL;
    return tlx::fail(hresult_text(hr), static_cast<std::uint32_t>(hr));
}

std::optional<tlx::PixelRect> system_monitor_work_area(HMONITOR monitor) {
    MONITORINFO info{};
    info.cbSize = sizeof info;
    static_assert(sizeof(MONITORINFO) == 40);
    if (!GetMonitorInfoW(monitor, &info)) return std::nullopt;
    return tlx::PixelRect{info.rcWork.left, info.rcWork.top, info.rcWork.right, info.rcWork.bottom};
}

bool is_pending(HWND window) {
    const auto* state = thread_state();
    return state && std::any_of(state->pending.begin(), state->pending.end(),
                                [&](const PendingVerification& p) { return p.window == window; });
}

void remove_pending(HWND window) {
    if (auto* state = thread_state())
        std::erase_if(state->pending, [&](const PendingVerification& p) { return p.window == window; });
}

}  // namespace

tlx::Result<void> set_work_area(const tlx::PixelRect& rect) {
    return work_area_writer ? work_area_writer(rect) : system_set_work_area(rect);
}

std::optional<tlx::PixelRect> monitor_work_area(HMONITOR monitor) {
    return work_area_reader ? work_area_reader(monitor) : system_monitor_work_area(monitor);
}

void set_work_area_functions_for_thread(WorkAreaReader reader, WorkAreaWriter writer) {
    work_area_reader = reader;
    work_area_writer = writer;
}

std::vector<PendingVerification> pending_verifications() {
    const auto* state = thread_state();
    return state ? state->pending : std::vector<PendingVerification>{};
}

std::vector<std::pair<HWND, std::uint32_t>> recent_work_area_fixes() {
    const auto* state = thread_state();
    return state ? state->fixes : std::vector<std::pair<HWND, std::uint32_t>>{};
}

void record_work_area_fix(HWND window, std::uint32_t tick) {
    auto* state = thread_state();
    if (!state) return;
    std::erase_if(state->fixes, [&](const auto& fix) { return fix.first == window; });
    state->fixes.emplace_back(window, tick);
}

std::optional<dispatcher::TimerId> last_work_area_check() {
    const auto* state = thread_state();
    return state ? state->last_check : std::nullopt;
}

void reset_work_area_state_for_tests() {
    if (auto* state = thread_state()) *state = ThreadState{};
}

}  // namespace appbar

tlx::PixelRect AppBarManager::work_area_for(const screens::Screen& screen) const {
    std::vector<std::pair<AppBarEdge, tlx::PixelRect>> bars;
    for (const auto& bar : live_bars(List::Registered))
        if (bar->screen().device_name == screen.device_name && bar->mode() == AppBarMode::Normal)
            bars.emplace_back(bar->edge(), bar->position());
    return appbar::work_area_beside(screen.bounds, bars);
}

tlx::Result<void> AppBarManager::update_work_area(const screens::Screen& screen) {
    const tlx::PixelRect work = work_area_for(screen);
    if (std::none_of(saved_work_areas_.begin(), saved_work_areas_.end(),
                     [&](const SavedWorkArea& saved) { return saved.monitor == screen.monitor; }))
        saved_work_areas_.push_back({screen.monitor, screen.bounds, screen.work_area});
    return appbar::set_work_area(work);
}

void AppBarManager::restore_work_areas() const {
    for (const auto& screen : screens::all_screens()) {
        const auto saved = std::find_if(saved_work_areas_.begin(), saved_work_areas_.end(), [&](const SavedWorkArea& s) {
            return s.monitor == screen.monitor && s.bounds == screen.bounds;
        });
        (void)appbar::set_work_area(saved != saved_work_areas_.end() ? saved->work_area : screen.bounds);
    }
}

void AppBarManager::start_verification(const std::shared_ptr<AppBarWindow>& bar) {
    const HWND window = bar->window();
    if (app::running_as_shell() || appbar::is_pending(window)) return;
    auto* state = appbar::thread_state();
    if (!state) return;
    std::weak_ptr<AppBarWindow> weak_bar = bar;
    const std::shared_ptr<ExplorerHelper> explorer = explorer_;
    const auto timer = dispatcher::set_timer(appbar::verification_delay_ms, false, [weak_bar, explorer, window] {
        verify_work_area(weak_bar, explorer, window);
    });
    state->pending.push_back({window, timer});
}

void AppBarManager::verify_work_area(const std::weak_ptr<AppBarWindow>& weak_bar,
                                     const std::shared_ptr<ExplorerHelper>& explorer, HWND window) {
    appbar::remove_pending(window);
    const auto bar = weak_bar.lock();
    if (!bar) return;
    if (!explorer || !explorer->hiding() || bar->mode() != AppBarMode::Normal) return;
    const HMONITOR monitor = bar->screen().monitor;
    const auto work = appbar::monitor_work_area(monitor);
    if (!work) return;
    const auto fixed = appbar::work_area_ending_at_bar(bar->edge(), *work, bar->position());
    if (!fixed) return;

    const std::uint32_t tick = std::max<std::uint32_t>(explorer::tick_now(), 1);
    for (const auto& [fixed_window, fixed_tick] : appbar::recent_work_area_fixes()) {
        if (fixed_window == window && tick - fixed_tick < appbar::fix_every_ms) {
            logging::log(logging::debug,
                         fmt::format("AppBarManager: The work area {} keeps space beside the bar again; not changed "
                                     "again so soon",
                                     tlx::to_string(*work)));
            return;
        }
    }
    appbar::record_work_area_fix(window, tick);
    logging::log(logging::info,
                 fmt::format("AppBarManager: The work area {} still keeps the hidden Windows taskbar's space; making "
                             "it end at the bar: {}",
                             tlx::to_string(*work), tlx::to_string(*fixed)));
    appbar::explorer_taskbar_state(explorer->window_to_pass_over());
    if (auto set = appbar::set_work_area(*fixed); !set) {
        logging::log(logging::warning,
                     fmt::format("AppBarManager: Windows did not change the work area: {}", set.error().message));
        return;
    }
    const auto now = appbar::monitor_work_area(monitor);
    logging::log(logging::info, fmt::format("AppBarManager: Work area now {}{}", tlx::to_string(now),
                                            now == fixed ? "" : " (not what was asked)"));
    const auto check = schedule_work_area_check(*fixed, monitor);
    if (auto* state = appbar::thread_state()) state->last_check = check;
}

dispatcher::TimerId AppBarManager::schedule_work_area_check(const tlx::PixelRect& asked, HMONITOR monitor) {
    return dispatcher::set_timer(appbar::check_delay_ms, false,
                                 [asked, monitor] { check_work_area_kept(asked, monitor); });
}

void AppBarManager::check_work_area_kept(const tlx::PixelRect& asked, HMONITOR monitor) {
    const auto now = appbar::monitor_work_area(monitor);
    if (now == asked) {
        logging::log(logging::info, fmt::format("AppBarManager: The work area {} was kept", tlx::to_string(asked)));
    } else {
        logging::log(logging::warning, fmt::format("AppBarManager: The work area went back to {} (asked for {})",
                                                   tlx::to_string(now), tlx::to_string(asked)));
    }
}
