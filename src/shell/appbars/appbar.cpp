// Appbar registration and placement: the manager's lists, the shell's appbar
// protocol, where a bar goes and the re-placing after Explorer's taskbar was
// hidden again.

#include "shell/appbars/appbar.h"

#include <windows.h>
#include <shellapi.h>

#include <algorithm>

#include <fmt/format.h>

#include "shell/appbars/appbar_record.h"
#include "shell/tray/explorer.h"
#include "base/logging.h"
#include "shell/runtime/shell_mode.h"

namespace appbar {

namespace {

// Explorer's primary taskbar class; find_explorer_tray_window looks for it with an empty title.
constexpr wchar_t tray_class[] = L"Shell_TrayWnd";
constexpr wchar_t secondary_class[] = L"Shell_SecondaryTrayWnd";

// Per-thread replacement for the shell call; null means SHAppBarMessage is used. Only the thread
// that set it through set_message_function_for_thread is affected.
thread_local MessageFunction message_function = nullptr;

// Copies AppBarData into an APPBARDATA, sends it, then copies only the rectangle back.
// ABM_QUERYPOS and ABM_SETPOS answer by rewriting rc; the other fields are never read back.
std::uintptr_t shell_appbar_message(std::uint32_t message, AppBarData& data) {
    APPBARDATA abd{};
    abd.cbSize = sizeof abd;
    // Holds the header's promise that cbSize is 48; the build fails wherever APPBARDATA has
    // another size.
    static_assert(sizeof(APPBARDATA) == 48);
    abd.hWnd = data.window;
    abd.uCallbackMessage = data.callback_message;
    abd.uEdge = data.edge;
    abd.rc = RECT{data.rect.left, data.rect.top, data.rect.right, data.rect.bottom};
    abd.lParam = data.lparam;
    const UINT_PTR result = SHAppBarMessage(message, &abd);
    // Written back for every message, so callers can always read data.rect after the call.
    data.rect = tlx::PixelRect{abd.rc.left, abd.rc.top, abd.rc.right, abd.rc.bottom};
    return result;
}

}  // namespace

// A handle with value 0x1a2b prints as "0x1a2b", and a null handle prints "0x0".
std::string handle_text(HWND window) {
    return fmt::format("{:#x}", reinterpret_cast<std::uintptr_t>(window));
}

std::uintptr_t send_message(std::uint32_t message, AppBarData& data) {
    return message_function ? message_function(message, data) : shell_appbar_message(message, data);
}

void set_message_function_for_thread(MessageFunction function) {
    message_function = function;
}

HWND find_explorer_tray_window(HWND pass_over) {
    // The loop steps past a match only when it is pass_over, then takes the next window of the
    // class with an empty title. A second hit on pass_over cannot happen, so it runs at most once;
    // a null pass_over skips it.
    HWND window = FindWindowW(tray_class, L"");
    while (window && pass_over && window == pass_over) window = FindWindowExW(nullptr, window, tray_class, L"");
    return window;
}

std::vector<HWND> find_secondary_tray_windows() {
    return explorer::windows_of_class(nullptr, secondary_class);
}

std::vector<tlx::PixelRect> explorer_taskbar_rects(HWND primary, const std::vector<HWND>& secondary) {
    std::vector<tlx::PixelRect> out;
    auto add = [&](HWND window) {
        RECT rect;
        // Null windows and failed GetWindowRect calls add nothing, so positions in out need not
        // match positions in the window list.
        if (window && GetWindowRect(window, &rect)) out.push_back({rect.left, rect.top, rect.right, rect.bottom});
    };
    add(primary);
    for (HWND window : secondary) add(window);
    return out;
}

// Only the window and the state in lparam are filled. When no tray window is found, the message is
// still sent with a null window.
void explorer_taskbar_state(HWND pass_over) {
    AppBarData data;
    data.window = find_explorer_tray_window(pass_over);
    data.lparam = ABS_AUTOHIDE;
    send_message(ABM_SETSTATE, data);
}

}  // namespace appbar

// ---- AppBarWindow ----

std::shared_ptr<AppBarWindow> AppBarWindow::create(std::weak_ptr<AppBarManager> manager, screens::Screen screen,
                                                   AppBarEdge edge, AppBarMode mode) {
    // The constructor is private, so every bar is owned by a shared_ptr, which shared_from_this in
    // register_bar, unregister_bar and set_auto_hide requires.
    return std::shared_ptr<AppBarWindow>(new AppBarWindow(std::move(manager), std::move(screen), edge, mode));
}

AppBarWindow::AppBarWindow(std::weak_ptr<AppBarManager> manager, screens::Screen screen, AppBarEdge edge,
                           AppBarMode mode)
    : manager_(std::move(manager)), screen_(std::move(screen)), edge_(edge), mode_(mode) {}

void AppBarWindow::register_bar() {
    // AutoHide and None bars are never registered with the shell here.
    if (mode_ != AppBarMode::Normal) return;
    const auto manager = manager_.lock();
    if (!manager || manager->is_registered(*this)) return;
    // As the shell, toggle_registration answers 0, so callback_message_ stays 0 there even after a
    // registration.
    callback_message_ = manager->toggle_registration(shared_from_this());
}

void AppBarWindow::unregister_bar() {
    const auto manager = manager_.lock();
    if (manager && manager->is_registered(*this)) manager->toggle_registration(shared_from_this());
}

void AppBarWindow::set_auto_hide(bool on) {
    // The mode is set before anything else. A bar still setting up only records it, and
    // register_bar below would return early unless mode_ were already Normal.
    mode_ = on ? AppBarMode::AutoHide : AppBarMode::Normal;
    if (setting_up_) return;
    const auto manager = manager_.lock();
    if (!manager) return;
    if (on) {
        // Unregistering before joining the auto-hide list keeps a bar from being in both the
        // registered and auto-hide lists.
        unregister_bar();
        manager->add_auto_hide_bar(shared_from_this());
    } else {
        register_bar();
        manager->remove_from_list(AppBarManager::List::AutoHide, this);
    }
    // Either way the bar leaves the unreserved list.
    manager->remove_from_list(AppBarManager::List::Unreserved, this);
}

tlx::PixelRect AppBarWindow::desired_rect() const {
    // A Top or Bottom bar passes its height and a Left or Right bar its width, together with the
    // scale, so the thickness is given in device-independent units.
    return appbar::desired_rect(screen_.bounds, edge_, appbar::is_horizontal(edge_) ? height_ : width_, scale_);
}

bool AppBarWindow::set_position(const tlx::PixelRect& r) {
    // An unchanged rectangle skips SetWindowPos and answers false. update_screen relies on that to
    // fall through to setting the work area.
    if (r == position_) return false;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    // A negative width or height moves the window but keeps its current size.
    if (width < 0 || height < 0) flags |= SWP_NOSIZE;
    // Taken first: the window's own WM_WINDOWPOSCHANGED stores the new place.
    const tlx::PixelRect old = position_;
    // moving_ is true only during SetWindowPos, so messages the window receives during the call
    // can see moving() true.
    moving_ = true;
    SetWindowPos(window_, HWND_TOP, r.left, r.top, width, height, flags);
    moving_ = false;
    // Set after the call, overwriting what the window's own handling stored, so position_ holds
    // the requested rectangle.
    position_ = r;
    // As the shell no one negotiates, so each move sets the screen's work area directly; a failure
    // is ignored.
    if (app::running_as_shell()) {
        if (const auto manager = manager_.lock()) (void)manager->update_work_area(screen_);
    }
    logging::log(logging::debug,
                 fmt::format("AppBarWindow: changed position (TxLxBxR) to {}x{}x{}x{} from {}x{}x{}x{}", r.top,
                             r.left, r.bottom, r.right, old.top, old.left, old.bottom, old.right));
    // The owner is told last, after every field is updated and with nothing held, so it may call
    // back into the bar.
    if (const auto owner = owner_.lock()) owner->request_layout();
    return true;
}

bool AppBarWindow::update_position() {
    // Only a Normal bar, while the program is not the shell and the manager is still alive, goes
    // through the shell. Every other case goes straight to the desired rectangle.
    if (mode_ == AppBarMode::Normal && !app::running_as_shell()) {
        if (const auto manager = manager_.lock()) return manager->place_bar(shared_from_this());
    }
    return set_position(desired_rect());
}

void AppBarWindow::update_screen(ScreenChange kind) {
    // A bar on the primary screen follows the current primary monitor after a display or device
    // change; a DPI change keeps the screen.
    if (kind != ScreenChange::Dpi && screen_.is_primary) screen_ = screens::primary_screen();
    // A move already set the work area inside set_position, and a DPI change or running outside
    // the shell needs nothing more.
    if (update_position() || kind == ScreenChange::Dpi || !app::running_as_shell()) return;
    // A new display mode gives the monitor its whole area back as work area:
    // the shell reserves the bar's edge again even where the bar stays put.
    if (const auto manager = manager_.lock()) (void)manager->update_work_area(screen_);
}

// ---- AppBarManager: lists and registration ----

std::shared_ptr<AppBarManager> AppBarManager::create(std::shared_ptr<ExplorerHelper> explorer,
                                                     std::string record_path) {
    auto manager = std::shared_ptr<AppBarManager>(new AppBarManager(std::move(explorer), std::move(record_path)));
    if (manager->explorer_) {
        std::weak_ptr<AppBarManager> weak = manager;
        // The callback holds a weak link, so the helper does not keep the manager alive; once the
        // manager is gone the callback does nothing.
        manager->explorer_->set_rehidden_callback([weak] { on_explorer_taskbar_rehidden(weak); });
    }
    return manager;
}

AppBarManager::AppBarManager(std::shared_ptr<ExplorerHelper> explorer, std::string record_path)
    : explorer_(std::move(explorer)), record_path_(std::move(record_path)) {}

void AppBarManager::record_registration(HWND window, bool registered) {
    // An empty record path turns recording off; a null window is never recorded.
    if (record_path_.empty() || !window) return;
    const auto at = std::find(recorded_.begin(), recorded_.end(), window);
    // Already in the asked state: recording a listed window or dropping an unlisted one writes
    // nothing.
    if (registered == (at != recorded_.end())) return;
    if (registered) {
        recorded_.push_back(window);
    } else {
        recorded_.erase(at);
    }
    // Without the record a killed run's registrations stay with the shell;
    // the run itself goes on.
    if (auto written = appbar::write_record(record_path_, recorded_); !written && !record_failure_logged_) {
        // Only the first failure per manager is logged. recorded_ still changes, so the file may
        // lag behind it.
        record_failure_logged_ = true;
        logging::log(logging::warning, fmt::format("AppBarManager: Unable to record the registered bars in {}: {}",
                                                   record_path_, written.error().message));
    }
}

std::vector<std::weak_ptr<AppBarWindow>>& AppBarManager::list(List which) {
    // Unreserved is answered after the switch, so every value, even one outside the enum, yields a
    // reference.
    switch (which) {
        case List::Registered: return registered_;
        case List::AutoHide: return auto_hide_;
        case List::Unreserved: break;
    }
    return unreserved_;
}

const std::vector<std::weak_ptr<AppBarWindow>>& AppBarManager::list(List which) const {
    // Reuses the non-const lookup, which only picks a member and changes nothing.
    return const_cast<AppBarManager*>(this)->list(which);
}

bool AppBarManager::is_registered(const AppBarWindow& bar) const {
    // Compares addresses through the weak links; expired links lock to null and never match.
    return std::any_of(registered_.begin(), registered_.end(),
                       [&](const auto& link) { return link.lock().get() == &bar; });
}

void AppBarManager::add_to(List which, const std::shared_ptr<AppBarWindow>& bar) {
    auto& bars = list(which);
    // A bar already in the list, compared by pointer, is not added twice.
    if (std::any_of(bars.begin(), bars.end(), [&](const auto& link) { return link.lock() == bar; })) return;
    bars.push_back(bar);
}

void AppBarManager::add_auto_hide_bar(const std::shared_ptr<AppBarWindow>& bar) {
    add_to(List::AutoHide, bar);
}

void AppBarManager::add_unreserved_bar(const std::shared_ptr<AppBarWindow>& bar) {
    add_to(List::Unreserved, bar);
}

void AppBarManager::remove_from_list(List which, const AppBarWindow* bar) {
    // Expired links are also dropped, so each removal prunes the list: [A, expired, B] minus A
    // leaves [B].
    std::erase_if(list(which), [&](const auto& link) {
        const auto live = link.lock();
        return !live || live.get() == bar;
    });
}

// Expired links are skipped here but stay in the list.
std::vector<std::shared_ptr<AppBarWindow>> AppBarManager::live_bars(List which) const {
    std::vector<std::shared_ptr<AppBarWindow>> out;
    for (const auto& link : list(which))
        if (auto bar = link.lock()) out.push_back(std::move(bar));
    return out;
}

std::uint32_t AppBarManager::toggle_registration(const std::shared_ptr<AppBarWindow>& bar) {
    // Cleared for both directions, so the next place_bar sends ABM_SETPOS instead of reusing an
    // earlier answer from the shell.
    bar->cache_valid_ = false;
    const bool shell = app::running_as_shell();
    if (is_registered(*bar)) {
        // As the shell there is no other shell to tell and no record to keep; only the list and
        // the work area change.
        if (!shell) {
            appbar::AppBarData data;
            data.window = bar->window();
            appbar::send_message(ABM_REMOVE, data);
            record_registration(bar->window(), false);
        }
        remove_from_list(List::Registered, bar.get());
        logging::log(logging::debug,
                     fmt::format("AppBarManager: Removed AppBar for handle {}", appbar::handle_text(bar->window())));
        // With the bar out of registered_, the work area no longer leaves room for it.
        if (shell) (void)update_work_area(bar->screen());
        return 0;
    }
    if (!shell) {
        // RegisterWindowMessageW returns the same value for the same string, so all bars share one
        // callback message kept on the manager.
        callback_message_ = RegisterWindowMessageW(L"AppBarMessage");
        appbar::AppBarData data;
        data.window = bar->window();
        data.callback_message = callback_message_;
        // Recorded first: a run killed right after the registration leaves
        // it named.
        record_registration(bar->window(), true);
        appbar::send_message(ABM_NEW, data);
    }
    // Added before placing, so is_registered is already true when place_bar or update_work_area
    // runs.
    registered_.push_back(bar);
    logging::log(logging::debug,
                 fmt::format("AppBarManager: Created AppBar for handle {}", appbar::handle_text(bar->window())));
    if (shell) {
        (void)update_work_area(bar->screen());
        return 0;
    }
    // Outside the shell the bar is placed right after ABM_NEW; whether it moved is not reported.
    place_bar(bar);
    return callback_message_;
}

// ---- AppBarManager: placement ----

bool AppBarManager::place_bar(const std::shared_ptr<AppBarWindow>& bar) {
    const AppBarEdge edge = bar->edge();
    const tlx::PixelRect desired = bar->desired_rect();

    appbar::AppBarData query;
    query.window = bar->window();
    query.edge = static_cast<std::uint32_t>(edge);
    query.rect = desired;
    // ABM_QUERYPOS rewrites the rectangle to the place the shell would allow; inset then measures
    // how far that place lies inward from the desired one.
    appbar::send_message(ABM_QUERYPOS, query);
    const tlx::PixelRect offered = query.rect;

    const std::int32_t inset = appbar::inset(edge, desired, offered);
    tlx::PixelRect decided = offered;
    bool corrected = false;
    if (inset > 0) {
        // Only while the program hides Explorer's taskbar can that taskbar explain the inset. The
        // first taskbar rectangle that explains_inset accepts makes the bar take its outer side
        // from desired instead of from what the shell offered.
        if (explorer_ && explorer_->hiding()) {
            const tlx::PixelRect& screen = bar->screen().bounds;
            const auto rects = appbar::explorer_taskbar_rects(
                appbar::find_explorer_tray_window(explorer_->window_to_pass_over()),
                appbar::find_secondary_tray_windows());
            for (const auto& rect : rects) {
                if (!appbar::explains_inset(edge, screen, rect, inset)) continue;
                logging::log(logging::debug,
                             fmt::format("AppBarManager: The shell kept {} px for the Windows taskbar at {}, which "
                                         "Tallowin hides; using the screen edge",
                                         inset, tlx::to_string(rect)));
                decided = appbar::with_outer_side_of(edge, decided, desired);
                corrected = true;
                break;
            }
        }
        // An inset with any other cause is accepted, and the bar keeps the shell's offer.
        if (!corrected)
            logging::log(logging::debug,
                         fmt::format("AppBarManager: The shell moved the bar in by {} px on the {} edge (other app "
                                     "bars there)",
                                     inset, appbar::edge_name(edge)));
    }
    decided = appbar::with_thickness_of(edge, decided, desired);

    tlx::PixelRect shell_set;
    // ABM_SETPOS is sent only when the decision differs from the last one sent for this bar.
    // Otherwise the shell's earlier answer is reused, until toggle_registration clears the cache.
    if (bar->cache_valid_ && bar->cached_decided_ == decided) {
        shell_set = bar->cached_shell_;
    } else {
        appbar::AppBarData set;
        set.window = bar->window();
        set.edge = static_cast<std::uint32_t>(edge);
        set.rect = decided;
        appbar::send_message(ABM_SETPOS, set);
        shell_set = set.rect;
        bar->cache_valid_ = true;
        bar->cached_decided_ = decided;
        bar->cached_shell_ = shell_set;
        logging::log(logging::debug,
                     fmt::format("AppBarManager: Placed bar {}: desired {}, shell offered {}, decided {}, shell set {}",
                                 appbar::handle_text(bar->window()), tlx::to_string(desired), tlx::to_string(offered),
                                 tlx::to_string(decided), tlx::to_string(shell_set)));
    }

    // An uncorrected bar goes where the shell set it. A corrected one goes to decided even when
    // the shell set something else, and outside the shell a verification is started.
    if (!corrected) return bar->set_position(shell_set);
    const bool moved = bar->set_position(decided);
    if (!app::running_as_shell()) start_verification(bar);
    return moved;
}

// ---- AppBarManager: after Explorer's taskbar was hidden again ----

void AppBarManager::on_explorer_taskbar_rehidden(const std::weak_ptr<AppBarManager>& weak) {
    const auto manager = weak.lock();
    // While a re-place is pending, further notices are dropped.
    if (!manager || manager->replace_pending_) return;
    const std::uint32_t now = explorer::tick_now();
    // Notices within 9999 ticks of the last re-place are ignored. Unsigned subtraction survives
    // the tick wrap: last 4294967000 and now 200 gives 496, which is ignored.
    if (manager->last_replace_tick_ != 0 && now - manager->last_replace_tick_ <= 9999) return;
    // 0 means never re-placed, so a tick of 0 is stored as 1.
    manager->last_replace_tick_ = std::max<std::uint32_t>(now, 1);
    manager->replace_pending_ = true;
    // Two passes run, at 300 and 1500. Only the later one clears replace_pending_, and both hold
    // weak links, so a gone manager stops them.
    manager->replace_timers_ = {dispatcher::set_timer(300, false, [weak] { replace_registered_bars(weak, false); }),
                                dispatcher::set_timer(1500, false, [weak] { replace_registered_bars(weak, true); })};
}

void AppBarManager::replace_registered_bars(const std::weak_ptr<AppBarManager>& weak, bool last) {
    const auto manager = weak.lock();
    if (!manager) return;
    if (last) manager->replace_pending_ = false;
    // live_bars hands back a copy, so update_position may change the lists during the walk; only
    // Normal bars are placed again.
    for (const auto& bar : manager->live_bars(List::Registered))
        if (bar->mode() == AppBarMode::Normal) bar->update_position();
}
