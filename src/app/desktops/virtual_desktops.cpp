/*
 * Keeps every task window on one of several virtual desktops by hiding the windows of the other
 * desktops and showing them again on a switch. A map from window handle to WindowEntry holds each
 * window's desktop, program key, title, process identity and the tick stamps of a pending hide,
 * show or placement. Every change that hides a window first writes the recovery journal from that
 * map, so a crash cannot leave a hidden window unlisted. A repeating refresh timer watches the
 * windows until each pending show is seen and each hidden window settles, while the layout file
 * and per-program rules decide where new windows go. The record must come from create(), which
 * gives it the shared ownership its timers and subscriptions need; shutdown() shows everything
 * again.
 */
#include "app/desktops/virtual_desktops.h"

#include <windows.h>

#include <algorithm>
#include <unordered_set>

#include <fmt/format.h>

#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/tasks/tasks.h"
#include "xaml/types/unicode_lower.h"

namespace virtual_desktops {

namespace {

bool remember_layout() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.remember_desktop_layout; });
}

// A remembered or ruled desktop, at most the last one.
std::size_t at_most(std::uint64_t desktop, std::size_t last) {
    // The minimum is taken in 64 bits before the cast, so a large remembered number cannot wrap:
    // at_most(7, 3) is 3.
    return static_cast<std::size_t>(std::min<std::uint64_t>(desktop, last));
}

// Whether the window still belongs to the process the entry names.
bool same_identity(HWND window, const WindowEntry& entry) {
    // A handle can be reused after its window is destroyed. Process id and creation time together
    // tell the windows apart, and a window whose identity cannot be read counts as gone.
    if (!IsWindow(window)) return false;
    const auto identity = window_identity(window);
    return identity && *identity == WindowIdentity{entry.process_id, entry.process_start};
}

// The first remembered line of the program with the title.
std::vector<LayoutEntry>::iterator exact_entry(std::vector<LayoutEntry>& layout, std::string_view key,
                                               std::string_view title) {
    // Callers erase the match they use, so two remembered lines with the same key and title are
    // claimed by two windows in turn.
    return std::find_if(layout.begin(), layout.end(),
                        [&](const LayoutEntry& entry) { return entry.program_key == key && entry.title == title; });
}

std::vector<HWND> listed_handles(const TasksService& tasks) {
    std::vector<HWND> handles;
    for (const ApplicationWindowPtr& window : tasks.windows()) handles.push_back(window->handle());
    return handles;
}

}  // namespace

std::size_t clamp_desktop_count(std::int32_t setting) {
    // Any setting of 1 or less, 0 and negatives included, gives one desktop.
    if (setting <= 1) return 1;
    if (setting >= static_cast<std::int32_t>(max_desktops)) return max_desktops;
    return static_cast<std::size_t>(setting);
}

std::size_t desktop_count() {
    return clamp_desktop_count(zq_settings::read_virtual_desktop_count());
}

bool enabled_setting() {
    return zq_settings::with([](const zq_settings::Settings& s) { return s.enable_virtual_desktops; });
}

std::optional<std::uint64_t> desktop_rule_in(const std::vector<std::string>& rules, std::string_view program_key) {
    for (const std::string& rule : rules) {
        const std::size_t bar = rule.find('|');
        // Everything after the first "|" must equal the key exactly, so "2|c:\app.exe" names
        // desktop 2 for that key.
        if (bar == std::string::npos || std::string_view(rule).substr(bar + 1) != program_key) continue;
        // A matching rule whose number does not parse is skipped, and the search goes on.
        if (const auto desktop = parse_unsigned(std::string_view(rule).substr(0, bar))) return desktop;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> desktop_rule_for(std::string_view program_key) {
    return zq_settings::with(
        [&](const zq_settings::Settings& s) { return desktop_rule_in(s.desktop_rules, program_key); });
}

bool remove_layout_entry(std::vector<LayoutEntry>& layout, std::string_view program_key, std::string_view title,
                         bool fallback) {
    auto found = std::find_if(layout.begin(), layout.end(), [&](const LayoutEntry& entry) {
        return entry.program_key == program_key && entry.title == title;
    });
    // With no line of that title, the fallback takes the program's first line of any title.
    if (found == layout.end() && fallback)
        found = std::find_if(layout.begin(), layout.end(),
                             [&](const LayoutEntry& entry) { return entry.program_key == program_key; });
    if (found == layout.end()) return false;
    layout.erase(found);
    return true;
}

bool show_window_async(HWND window, int command) {
    // ShowWindowAsync does not wait for the window's thread, so a hung program cannot stall this
    // one.
    const bool started = ShowWindowAsync(window, command) != FALSE;
    // A window of this thread is not sent the command but shown or hidden
    // at once, and the answer is then whether it was visible before: what
    // it is now tells whether the command took.
    if (GetWindowThreadProcessId(window, nullptr) == GetCurrentThreadId())
        return (IsWindowVisible(window) != FALSE) == (command != SW_HIDE);
    return started;
}

std::optional<std::string> default_program_key(ApplicationWindow& window) {
    const std::string source = window.is_frame_host() ? window.app_user_model_id() : window.process_path();
    const std::string_view trimmed = trim_white_space(source);
    if (trimmed.empty()) return std::nullopt;
    // The key is the trimmed text in lower case, so paths that differ only in case or surrounding
    // blanks share a key. A window with blank text has no key, and rules and layout never place
    // it.
    return unicode::to_lower(trimmed);
}

// ---- creation and end ----

VirtualDesktops::VirtualDesktops(std::shared_ptr<TasksService> tasks, Options options)
    : tasks_(std::move(tasks)),
      data_folder_(options.data_folder.empty() ? paths::data_folder() : std::move(options.data_folder)),
      ticks_(options.ticks ? std::move(options.ticks) : Ticks([] { return static_cast<std::uint32_t>(GetTickCount()); })),
      program_key_(options.program_key ? std::move(options.program_key) : KeyOf(&default_program_key)),
      show_async_(options.show_async ? std::move(options.show_async) : ShowAsync(&show_window_async)) {}

namespace {

std::weak_ptr<VirtualDesktops>& thread_instance() {
    // Each thread sees only the record created on it, and only while something else owns it.
    static tlx::PerThread<std::weak_ptr<VirtualDesktops>> records;
    return records.get_or_leaked();
}

}  // namespace

std::shared_ptr<VirtualDesktops> VirtualDesktops::create(std::shared_ptr<TasksService> tasks, Options options) {
    // Read before the options are moved into the constructor.
    const std::size_t recovered = options.recovered;
    std::shared_ptr<VirtualDesktops> record(new VirtualDesktops(std::move(tasks), std::move(options)));
    // Registered before start, so code reached from start already finds the record through
    // instance(). start runs after construction because weak_from_this is empty inside a
    // constructor.
    thread_instance() = record;
    record->start(recovered);
    return record;
}

std::shared_ptr<VirtualDesktops> VirtualDesktops::instance() {
    return thread_instance().lock();
}

std::shared_ptr<VirtualDesktops> VirtualDesktops::create(std::shared_ptr<TasksService> tasks) {
    return create(std::move(tasks), Options{});
}

void VirtualDesktops::start(std::size_t recovered) {
    const std::uint32_t started = now();
    std::size_t counted = 0;
    // Windows an earlier session left hidden: each one that still passes may_show and is invisible
    // is taken over as a pending show. The refresh timer then keeps showing it until it appears.
    for (const JournalEntry& journalled : read_journal(data_folder_)) {
        const HWND window = window_of(journalled);
        if (!may_show(window, journalled) || IsWindowVisible(window)) continue;
        WindowEntry entry;
        entry.shown_since = started;
        entry.process_id = journalled.process_id;
        entry.process_start = journalled.process_start;
        entry.class_name = journalled.class_name;
        windows_[window] = std::move(entry);
        show_async_(window, SW_SHOWNA);
        ++counted;
    }
    // The log counts the larger of this pass and the recovery done before the record was made,
    // which may have handled the same windows.
    if (const std::size_t still = std::max(recovered, counted); still > 0)
        logging::log(logging::info, fmt::format("VirtualDesktops: Still showing {} window(s) a previous session hid", still));
    if (counted > 0) {
        // The journal is rewritten from these entries, so they stay listed until they are seen.
        update_journal();
        schedule_refresh();
    }

    const std::weak_ptr<VirtualDesktops> weak = weak_from_this();
    if (tasks_) {
        task_tokens_.push_back(tasks_->subscribe(TasksEvent::WindowsChanged, std::function<void()>([weak] {
                                                     if (const auto self = weak.lock()) self->on_windows_changed();
                                                 })));
        task_tokens_.push_back(tasks_->subscribe(
            TasksEvent::WindowActivated, std::function<void(const ApplicationWindowPtr&)>(
                                             [weak](const ApplicationWindowPtr& window) {
                                                 if (const auto self = weak.lock()) self->on_window_activated(window);
                                             })));
    }
    settings_token_ = zq_settings::subscribe([weak](zq_settings::SettingId code) {
        if (const auto self = weak.lock()) self->on_settings_changed(code);
    });
    // enable keeps the pending shows found above, because it drops only entries without
    // shown_since.
    if (enabled_setting()) enable();
}

VirtualDesktops::~VirtualDesktops() {
    // Nothing is shown here. Windows still hidden stay in the journal for a later recovery;
    // shutdown is the path that shows them.
    stop_refresh();
    if (focus_timer_) dispatcher::kill_timer(*focus_timer_);
    if (tasks_)
        for (const std::uint64_t token : task_tokens_) tasks_->unsubscribe(token);
    if (settings_token_) zq_settings::unsubscribe(*settings_token_);
}

void VirtualDesktops::shutdown() {
    if (shut_down_) return;
    // The layout is saved first, while the windows still carry their desktops.
    if (enabled_) save_layout();
    show_hidden_windows();
    // After every hidden or pending window was shown, only entries still awaiting confirmation of
    // their show remain.
    std::erase_if(windows_, [](const auto& item) { return !item.second.shown_since; });
    update_journal();
    // The journal now lists exactly the unconfirmed windows. recover waits up to 1000 ms for them
    // to appear, showing them again, then rewrites the journal or deletes it.
    recover(data_folder_, 1000);
    windows_.clear();
    stop_refresh();
    if (focus_timer_) dispatcher::kill_timer(*focus_timer_);
    focus_timer_.reset();
    if (tasks_)
        for (const std::uint64_t token : task_tokens_) tasks_->unsubscribe(token);
    task_tokens_.clear();
    if (settings_token_) zq_settings::unsubscribe(*settings_token_);
    settings_token_.reset();
    enabled_ = false;
    // With shut_down_ set, a second call, enable and schedule_refresh do nothing.
    shut_down_ = true;
}

// ---- queries ----

std::uint32_t VirtualDesktops::now() const {
    return ticks_();
}

std::optional<std::size_t> VirtualDesktops::desktop_of_window(HWND window) const {
    const auto found = windows_.find(window);
    if (found == windows_.end()) return std::nullopt;
    return found->second.desktop;
}

bool VirtualDesktops::is_visible_on_current(HWND window) const {
    // With the feature off, and for any untracked window, a window counts as on the current
    // desktop.
    if (!enabled_) return true;
    const auto found = windows_.find(window);
    return found == windows_.end() || found->second.desktop == current_;
}

std::vector<std::size_t> VirtualDesktops::window_counts() const {
    // Sized by the current count, so an entry on a desktop beyond it is not counted until
    // lower_count moves it.
    std::vector<std::size_t> counts(desktop_count(), 0);
    for (const auto& [window, entry] : windows_)
        if (entry.desktop < counts.size()) ++counts[entry.desktop];
    return counts;
}

const WindowEntry* VirtualDesktops::entry(HWND window) const {
    const auto found = windows_.find(window);
    return found == windows_.end() ? nullptr : &found->second;
}

std::optional<HWND> VirtualDesktops::last_active(std::size_t desktop) const {
    const auto found = last_active_.find(desktop);
    if (found == last_active_.end()) return std::nullopt;
    return found->second;
}

void VirtualDesktops::set_last_active(std::size_t desktop, std::optional<HWND> window) {
    if (window)
        last_active_[desktop] = *window;
    else
        last_active_.erase(desktop);
}

std::vector<HWND> VirtualDesktops::tracked_on(std::size_t desktop) const {
    std::vector<HWND> found;
    for (const auto& [window, entry] : windows_)
        if (entry.desktop == desktop) found.push_back(window);
    return found;
}

std::vector<HWND> VirtualDesktops::windows_of_program(std::string_view program_key) const {
    std::vector<HWND> found;
    for (const auto& [window, entry] : windows_)
        if (entry.program_key && *entry.program_key == program_key) found.push_back(window);
    return found;
}

std::optional<std::string> VirtualDesktops::key_of(ApplicationWindow& window) const {
    return program_key_(window);
}

std::vector<ApplicationWindowPtr> VirtualDesktops::task_windows() const {
    std::vector<ApplicationWindowPtr> found;
    if (!tasks_) return found;
    for (const ApplicationWindowPtr& window : tasks_->windows()) {
        // The taskbar flag is computed when not yet known; a flag still unknown counts as not
        // shown.
        if (!window->show_in_taskbar()) window->update_show_in_taskbar();
        if (window->show_in_taskbar().value_or(false)) found.push_back(window);
    }
    return found;
}

// ---- change notification ----

std::uint64_t VirtualDesktops::subscribe(std::function<void()> callback) {
    return subscribers_.add(std::move(callback));
}

void VirtualDesktops::unsubscribe(std::uint64_t id) {
    subscribers_.remove(id);
}

void VirtualDesktops::notify_changed() {
    subscribers_.call();
}

// ---- primitives ----

void VirtualDesktops::show_window(HWND window) {
    // Stamping shown_since keeps the window in the journal and lets refresh send the show again
    // until the window is seen visible. An untracked handle is shown with nothing recorded.
    if (const auto found = windows_.find(window); found != windows_.end()) {
        found->second.hidden_since.reset();
        found->second.shown_since = now();
        found->second.placed_since.reset();
    }
    if (!show_async_(window, SW_SHOWNA))
        logging::log(logging::warning,
                     fmt::format("VirtualDesktops: Window {} refused to be shown; it stays in the recovery journal",
                                 handle_value(window)));
    // Only refresh confirms that the show took effect.
    schedule_refresh();
}

bool VirtualDesktops::hide_windows(const std::vector<HWND>& windows, std::vector<HWND>* refused) {
    // Nothing to hide is a success, and nothing is written.
    if (windows.empty()) return true;
    const std::uint32_t stamp = now();
    struct Mark {
        HWND window;
        std::optional<std::uint32_t> hidden_since;
        std::optional<std::uint32_t> shown_since;
    };
    std::vector<Mark> marked;
    for (const HWND window : windows) {
        const auto found = windows_.find(window);
        // Untracked handles are skipped.
        if (found == windows_.end()) continue;
        marked.push_back({window, found->second.hidden_since, found->second.shown_since});
        found->second.hidden_since = stamp;
        found->second.shown_since.reset();
    }
    const auto put_back = [this](const Mark& mark) {
        if (const auto found = windows_.find(mark.window); found != windows_.end()) {
            found->second.hidden_since = mark.hidden_since;
            found->second.shown_since = mark.shown_since;
        }
    };
    // The journal is written before any window is hidden. If the write fails, the marks are undone
    // and no window is hidden, so the file never misses a hidden window.
    if (!update_journal()) {
        for (const Mark& mark : marked) put_back(mark);
        return false;
    }
    // Their places among the buttons, before the shell announces them gone.
    if (tasks_ && !marked.empty()) note_task_order(listed_handles(*tasks_));
    bool any_refused = false;
    for (const Mark& mark : marked) {
        if (show_async_(mark.window, SW_HIDE)) continue;
        // Left visible: it must not stay in the journal as hidden.
        put_back(mark);
        any_refused = true;
        if (refused) refused->push_back(mark.window);
        logging::log(logging::warning,
                     fmt::format("VirtualDesktops: Window {} refused to be hidden; it stays on the current desktop",
                                 handle_value(mark.window)));
    }
    // Rewritten only when something was undone, to drop the refused windows from the journal.
    if (any_refused) update_journal();
    // Refusals still return true; callers learn of them through `refused`.
    return true;
}

std::vector<HWND> VirtualDesktops::windows_to_hide(const std::vector<HWND>& windows) const {
    std::vector<HWND> found;
    for (const HWND window : windows) {
        const auto entry = windows_.find(window);
        // Untracked windows and windows already hidden are left out.
        if (entry == windows_.end() || entry->second.hidden_since) continue;
        // A window still awaiting its show counts too: it is invisible now, but it would later
        // appear on the wrong desktop.
        if (IsWindowVisible(window) || entry->second.shown_since) found.push_back(window);
    }
    return found;
}

void VirtualDesktops::show_hidden_windows() {
    std::vector<HWND> hidden;
    for (const auto& [window, entry] : windows_)
        if (entry.hidden_since || entry.shown_since) hidden.push_back(window);
    for (const HWND window : hidden) show_window(window);
}

void VirtualDesktops::schedule_refresh() {
    // There is at most one refresh timer, and none after shutdown. Its weak link makes a late tick
    // do nothing once the record is gone.
    if (refresh_timer_ || shut_down_) return;
    const std::weak_ptr<VirtualDesktops> weak = weak_from_this();
    refresh_timer_ = dispatcher::set_timer(refresh_interval_ms, true, [weak] {
        if (const auto self = weak.lock()) self->refresh();
    });
}

void VirtualDesktops::stop_refresh() {
    if (refresh_timer_) dispatcher::kill_timer(*refresh_timer_);
    refresh_timer_.reset();
}

void VirtualDesktops::refresh() {
    const std::uint32_t stamp = now();
    // Unsigned 32-bit differences survive the tick counter's wrap: since 4294967290 and now 5 give
    // 11.
    const auto elapsed = [stamp](std::uint32_t since) { return static_cast<std::uint32_t>(stamp - since); };
    std::vector<HWND> handles;
    handles.reserve(windows_.size());
    // Handles are copied first, because the loops below erase entries from windows_.
    for (const auto& item : windows_) handles.push_back(item.first);

    // With the feature off, entries remain only to finish pending shows. A window that is gone,
    // replaced or visible is forgotten, the show is sent again every reshow_interval_ms until
    // then, and the timer stops when none remain.
    if (!enabled_) {
        for (const HWND window : handles) {
            WindowEntry& entry = windows_[window];
            if (!same_identity(window, entry) || IsWindowVisible(window)) {
                windows_.erase(window);
                continue;
            }
            if (entry.shown_since && elapsed(*entry.shown_since) > reshow_interval_ms) {
                show_async_(window, SW_SHOWNA);
                entry.shown_since = stamp;
            }
        }
        update_journal();
        if (windows_.empty()) stop_refresh();
        return;
    }

    bool pending = false;
    bool layout_changed = false;
    for (const HWND window : handles) {
        WindowEntry& entry = windows_[window];
        // A destroyed or reused handle is forgotten at once.
        if (!same_identity(window, entry)) {
            windows_.erase(window);
            continue;
        }
        const bool visible = IsWindowVisible(window) != FALSE;
        if (entry.shown_since) {
            // A shown window seen visible is done, and it belongs to the desktop now in view.
            if (visible) {
                entry.shown_since.reset();
                entry.desktop = current_;
            } else {
                pending = true;
                // While the window stays invisible, the show is sent again at most once per
                // reshow_interval_ms.
                if (elapsed(*entry.shown_since) > reshow_interval_ms) {
                    show_async_(window, SW_SHOWNA);
                    entry.shown_since = stamp;
                }
            }
        } else if (entry.hidden_since) {
            // Within placement_grace_ms of being placed on another desktop, a window that shows
            // itself is hidden again.
            if (entry.placed_since && elapsed(*entry.placed_since) < placement_grace_ms) {
                pending = true;
                if (visible) show_async_(window, SW_HIDE);
            } else if (visible) {
                if (elapsed(*entry.hidden_since) > adoption_delay_ms) {
                    entry.hidden_since.reset();
                    entry.placed_since.reset();
                    entry.desktop = current_;
                    layout_changed = true;
                } else {
                    pending = true;
                }
            }
        }
    }
    update_journal();
    if (layout_changed) {
        save_layout();
        notify_changed();
    }
    // The timer stops once nothing is pending; hidden windows that stay invisible need no
    // watching.
    if (!pending) stop_refresh();
}

bool VirtualDesktops::update_journal() {
    std::vector<JournalEntry> entries;
    // Lists every window that is hidden or awaiting its show. The sort makes equal sets compare
    // equal whatever the map's order.
    for (const auto& [window, entry] : windows_)
        if (entry.hidden_since || entry.shown_since)
            entries.push_back({handle_value(window), entry.process_id, entry.process_start, entry.class_name});
    std::sort(entries.begin(), entries.end());
    // The process-wide copy is replaced on every call, even when the file is left alone, so the
    // crash path sees the latest set.
    replace_journal_copy(entries);
    // The file write is skipped only when the set matches the last one written and no other write
    // or deletion of the journal in this process, such as recover, has advanced the generation
    // since.
    if (last_journal_ && last_journal_->first == entries && last_journal_->second == journal_generation()) return true;
    if (auto written = write_journal_file(data_folder_, entries); !written) {
        // Forgetting the last write makes the next call try again.
        last_journal_.reset();
        logging::log(logging::error,
                     fmt::format("VirtualDesktops: Unable to write the recovery journal: {}", written.error().message));
        return false;
    }
    last_journal_.emplace(std::move(entries), journal_generation());
    return true;
}

void VirtualDesktops::save_layout() {
    // Nothing is written while the feature or layout memory is off.
    if (!enabled_ || !remember_layout()) return;
    std::vector<std::string> lines;
    for (const auto& [window, entry] : windows_)
        if (entry.program_key) lines.push_back(window_layout_line(entry.desktop, *entry.program_key, entry.title));
    // Remembered lines no window has claimed follow, up to 200 lines in all, so a program that is
    // not running keeps its desktop for its next window.
    for (const LayoutEntry& entry : layout_) {
        if (lines.size() >= layout_max_lines) break;
        lines.push_back(entry_layout_line(entry));
    }
    if (auto written = write_layout_file(data_folder_, join_layout_lines(lines)); !written) {
        // A failure is logged once until the next success.
        if (!layout_error_logged_)
            logging::log(logging::warning,
                         fmt::format("VirtualDesktops: Unable to save the desktop layout: {}", written.error().message));
        layout_error_logged_ = true;
        return;
    }
    layout_error_logged_ = false;
}

// ---- switching and moving ----

bool VirtualDesktops::switch_to(std::size_t target, bool carry, HWND window) {
    // When the feature is off, the target is already current or the target is beyond the count,
    // nothing happens and false is returned.
    if (!enabled_ || target == current_ || target >= desktop_count()) return false;
    std::vector<HWND> leaving = tracked_on(current_);
    // The carried window is not hidden with the others.
    if (carry) std::erase(leaving, window);
    const std::vector<HWND> to_hide = windows_to_hide(leaving);
    std::vector<HWND> arriving;
    for (const auto& [handle, entry] : windows_)
        if (entry.desktop == target && entry.hidden_since) arriving.push_back(handle);

    std::vector<HWND> refused;
    // If the journal cannot be written, everything stays as it was, on the same desktop.
    if (!hide_windows(to_hide, &refused)) {
        logging::log(logging::warning,
                     fmt::format("VirtualDesktops: Not switching to desktop {}: the recovery journal could not be "
                                 "written",
                                 target + 1));
        return false;
    }
    current_ = target;
    // A window that would not hide stays with the user.
    for (const HWND stay : refused)
        if (const auto found = windows_.find(stay); found != windows_.end()) found->second.desktop = target;
    if (carry) {
        if (const auto found = windows_.find(window); found != windows_.end()) found->second.desktop = target;
        last_active_[target] = window;
    }
    for (const HWND shown : arriving) show_window(shown);
    update_journal();
    if (carry || !refused.empty()) save_layout();
    // After a plain switch, focus goes to the target's last active window if it is among those
    // shown, else to the first one collected.
    if (!carry && !arriving.empty()) {
        HWND chosen = arriving.front();
        if (const auto last = last_active_.find(target);
            last != last_active_.end() && std::find(arriving.begin(), arriving.end(), last->second) != arriving.end())
            chosen = last->second;
        start_focus(target, chosen);
    }
    notify_changed();
    return true;
}

bool VirtualDesktops::switch_by(std::int32_t delta, bool carry) {
    if (!enabled_) return false;
    // There is no wrap: from desktop 0, a delta of −1 gives −1 and nothing happens.
    const std::int64_t target = static_cast<std::int64_t>(current_) + delta;
    if (target < 0 || static_cast<std::uint64_t>(target) >= desktop_count()) return false;
    const auto to = static_cast<std::size_t>(target);
    if (!carry) return switch_to(to, false, nullptr);
    const HWND foreground = GetForegroundWindow();
    const auto found = windows_.find(foreground);
    // The foreground window is carried only if it is tracked on the current desktop; otherwise the
    // switch is a plain one.
    const bool here = found != windows_.end() && found->second.desktop == current_;
    return switch_to(to, here, foreground);
}

void VirtualDesktops::move_windows(const std::vector<HWND>& windows, std::size_t desktop) {
    if (!enabled_ || desktop >= desktop_count()) return;
    std::vector<HWND> refused;
    // Moving to another desktop first hides the windows that are visible or awaiting their show. A
    // journal failure cancels the whole move.
    if (desktop != current_ && !hide_windows(windows_to_hide(windows), &refused)) {
        logging::log(logging::warning,
                     fmt::format("VirtualDesktops: Not moving windows to desktop {}: the recovery journal could not "
                                 "be written",
                                 desktop + 1));
        return;
    }
    for (const HWND window : windows) {
        const auto found = windows_.find(window);
        if (found == windows_.end()) continue;
        // A window that refused to hide keeps its old desktop.
        if (std::find(refused.begin(), refused.end(), window) != refused.end()) continue;
        found->second.desktop = desktop;
        // Moving to the current desktop shows the hidden windows.
        if (desktop == current_ && found->second.hidden_since) show_window(window);
    }
    update_journal();
    save_layout();
    notify_changed();
}

void VirtualDesktops::gather_windows() {
    if (!enabled_) return;
    std::vector<HWND> elsewhere;
    for (const auto& [window, entry] : windows_)
        if (entry.desktop != current_) elsewhere.push_back(window);
    if (!elsewhere.empty()) move_windows(elsewhere, current_);
}

// ---- focus after a switch ----

void VirtualDesktops::start_focus(std::size_t target, HWND window) {
    // The counter and the id are shared with the lambda, so the timer can count its own ticks and
    // kill itself.
    auto attempt = std::make_shared<int>(0);
    auto id = std::make_shared<dispatcher::TimerId>(0);
    const std::weak_ptr<VirtualDesktops> weak = weak_from_this();
    *id = dispatcher::set_timer(focus_interval_ms, true, [weak, attempt, id, target, window] {
        ++*attempt;
        const auto self = weak.lock();
        // Acts only while the target is still in view; after another switch the timer just ends.
        if (self && self->current_ == target) {
            const bool visible = IsWindowVisible(window) != FALSE;
            // An invisible window is waited for up to focus_attempts ticks. After that the timer
            // ends without focusing.
            if (!visible && *attempt <= focus_attempts) return;
            if (visible) {
                // A synthetic key press and release is sent before the foreground request, so the
                // request follows input that this process made.
                INPUT inputs[2] = {};
                inputs[0].type = INPUT_KEYBOARD;
                inputs[0].ki.wVk = 0xE8;
                inputs[1].type = INPUT_KEYBOARD;
                inputs[1].ki.wVk = 0xE8;
                inputs[1].ki.dwFlags = KEYEVENTF_KEYUP;
                SendInput(2, inputs, sizeof(INPUT));
                SetForegroundWindow(window);
            }
        }
        // focus_timer_ is cleared only while it still names this timer, not a newer one.
        if (self && self->focus_timer_ == *id) self->focus_timer_.reset();
        dispatcher::kill_timer(*id);
    });
    focus_timer_ = *id;
}

// ---- placement and lifecycle ----

void VirtualDesktops::track(ApplicationWindow& window, std::size_t desktop) {
    const HWND handle = window.handle();
    const auto identity = window_identity(handle);
    // A window whose identity cannot be read is not tracked.
    if (!identity) return;
    WindowEntry entry;
    entry.title = window.title();
    entry.program_key = key_of(window);
    entry.desktop = desktop;
    entry.process_id = identity->process_id;
    entry.process_start = identity->process_start;
    entry.class_name = window_class(handle);
    // Replaces any earlier entry for the handle, stamps included.
    windows_[handle] = std::move(entry);
    place_window(handle, desktop);
}

void VirtualDesktops::place_window(HWND window, std::size_t desktop) {
    const auto found = windows_.find(window);
    // A window meant for the desktop in view, or no longer tracked, stays as it is.
    if (desktop == current_ || found == windows_.end()) return;
    std::vector<HWND> refused;
    if (hide_windows({window}, &refused) && refused.empty()) {
        // placed_since starts the grace during which refresh and activation hide the window again
        // if it appears.
        if (const auto again = windows_.find(window); again != windows_.end()) again->second.placed_since = now();
        schedule_refresh();
        return;
    }
    // When the journal cannot be written or the window will not hide, the window stays visible and
    // so is placed on the current desktop.
    if (const auto again = windows_.find(window); again != windows_.end()) again->second.desktop = current_;
}

std::size_t VirtualDesktops::desktop_for_new_window(ApplicationWindow& window) {
    const std::size_t last = desktop_count() - 1;
    const auto key = key_of(window);
    if (!key) return current_;
    const std::string title = window.title();
    // A rule outranks the layout, and it consumes one remembered line of the program (the same
    // title first) so that line is not used later.
    if (const auto rule = desktop_rule_for(*key)) {
        remove_layout_entry(layout_, *key, title, true);
        return at_most(*rule, last);
    }
    const bool remember = remember_layout();
    if (!remember || layout_.empty()) return current_;
    // A line with the same program and title is claimed by this window.
    if (const auto exact = exact_entry(layout_, *key, title); exact != layout_.end()) {
        const std::uint64_t desktop = exact->desktop;
        layout_.erase(exact);
        return at_most(desktop, last);
    }
    std::vector<std::vector<LayoutEntry>::iterator> same_program;
    for (auto it = layout_.begin(); it != layout_.end(); ++it)
        if (it->program_key == *key) same_program.push_back(it);
    // Otherwise the program's remembered lines are used only when they all name one desktop. With
    // lines on desktops 1 and 2, a new window of the program stays on the current desktop; with
    // both on 2 it goes to 2, and the first line is consumed.
    if (same_program.empty()) return current_;
    const std::uint64_t desktop = same_program.front()->desktop;
    for (const auto& it : same_program)
        if (it->desktop != desktop) return current_;
    layout_.erase(same_program.front());
    return at_most(desktop, last);
}

void VirtualDesktops::enable() {
    if (enabled_ || shut_down_) return;
    enabled_ = true;
    // Only windows still awaiting a show survive from before.
    std::erase_if(windows_, [](const auto& item) { return !item.second.shown_since; });
    current_ = 0;
    const bool remember = remember_layout();
    layout_ = remember ? load_layout(data_folder_) : std::vector<LayoutEntry>{};

    // Marks the scan as running, so a WindowsChanged event during it is only noted and handled at
    // the end. When the flag was already set, it is left for whoever set it.
    const bool outer = !in_windows_changed_;
    in_windows_changed_ = true;
    const std::size_t last = desktop_count() - 1;
    const auto windows = task_windows();
    std::unordered_map<HWND, std::size_t> assignments;
    std::vector<std::string> deferred;
    for (const ApplicationWindowPtr& window : windows) {
        const auto key = key_of(*window);
        if (!key) continue;
        const std::string title = window->title();
        if (const auto rule = desktop_rule_for(*key)) {
            // A ruled window's exact line is dropped now. Without an exact line, one line of the
            // program is dropped only after all windows are assigned, so that line cannot be one
            // that another window matches exactly.
            if (!remove_layout_entry(layout_, *key, title, false)) deferred.push_back(*key);
            assignments[window->handle()] = at_most(*rule, last);
            continue;
        }
        // Exact matches are all claimed in this first pass, before the per-program fallback of the
        // second pass could take them.
        if (const auto exact = exact_entry(layout_, *key, title); exact != layout_.end()) {
            assignments[window->handle()] = at_most(exact->desktop, last);
            layout_.erase(exact);
        }
    }
    for (const ApplicationWindowPtr& window : windows)
        if (!assignments.contains(window->handle()))
            assignments[window->handle()] = desktop_for_new_window(*window);
    for (const std::string& key : deferred) remove_layout_entry(layout_, key, {}, true);
    // Tracking hides every window assigned to a desktop other than 0, which is now current.
    for (const ApplicationWindowPtr& window : windows) track(*window, assignments[window->handle()]);
    update_journal();
    save_layout();
    if (outer) in_windows_changed_ = false;
    notify_changed();
    // A change noted during the scan is handled now.
    if (outer && windows_changed_again_) on_windows_changed();
}

void VirtualDesktops::on_windows_changed() {
    if (shut_down_) return;
    if (!enabled_) {
        // Windows shown as the feature went off come back at their places.
        keep_task_order();
        return;
    }
    if (in_windows_changed_) {
        // A nested call only notes the change; the running loop below repeats for it.
        windows_changed_again_ = true;
        return;
    }
    in_windows_changed_ = true;
    do {
        windows_changed_again_ = false;
        keep_task_order();
        bool changed = false;
        for (const ApplicationWindowPtr& window : task_windows()) {
            const HWND handle = window->handle();
            const auto found = windows_.find(handle);
            // Known windows only get their titles refreshed. One marked hidden but now visible
            // wakes the refresh timer, which then either hides it again or adopts it.
            if (found != windows_.end() && same_identity(handle, found->second)) {
                if (std::string title = window->title(); title != found->second.title)
                    found->second.title = std::move(title);
                if (found->second.hidden_since && IsWindowVisible(handle)) schedule_refresh();
                continue;
            }
            // New windows, and reused handles, are tracked anew and placed.
            track(*window, desktop_for_new_window(*window));
            changed = true;
        }
        // Hidden windows are absent from the listing but still exist, so the windows themselves
        // are checked, not the list.
        const std::size_t removed =
            std::erase_if(windows_, [](const auto& item) { return !same_identity(item.first, item.second); });
        if (removed > 0 || changed) {
            update_journal();
            save_layout();
            notify_changed();
        }
    } while (windows_changed_again_ && enabled_);
    in_windows_changed_ = false;
}

// The shell announces a window this record hides as gone and announces it
// again when it is shown; the tasks service puts a returning window back at
// its place only within a few seconds, later at the end. So the record
// keeps the places itself while it has windows hidden, and a window that
// returns goes back after the nearest window before it (else before the
// nearest one after it) that is listed: the buttons' order is the same
// however long the windows were away. The order the user gave the listed
// windows meanwhile stays.
void VirtualDesktops::keep_task_order() {
    // Does nothing without a kept order, and a call made while reordering returns at once.
    if (task_order_.empty() || !tasks_ || keeping_order_) return;
    std::vector<ApplicationWindowPtr> listed = tasks_->windows();
    std::unordered_map<HWND, std::size_t> place;
    for (std::size_t i = 0; i < task_order_.size(); ++i) place.emplace(task_order_[i], i);
    std::vector<ApplicationWindowPtr> order;
    std::vector<ApplicationWindowPtr> returning;
    for (const ApplicationWindowPtr& window : listed) {
        const HWND handle = window->handle();
        (place.contains(handle) && !task_listed_.contains(handle) ? returning : order).push_back(window);
    }
    // Sorted by old place, so earlier windows go in first and later ones can anchor on them.
    std::sort(returning.begin(), returning.end(), [&place](const ApplicationWindowPtr& x, const ApplicationWindowPtr& y) {
        return place.at(x->handle()) < place.at(y->handle());
    });
    for (const ApplicationWindowPtr& window : returning) {
        const std::size_t own = place.at(window->handle());
        // After the listed window nearest before it, else before the one
        // nearest after it; the end when neither is listed.
        std::optional<std::size_t> after, before;
        std::size_t after_place = 0, before_place = 0;
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto found = place.find(order[i]->handle());
            if (found == place.end()) continue;
            // With kept order A B C D and C returning to the listing A D, A (place 0) is before C
            // and D (place 3) after it, so C goes in after A, giving A C D.
            if (found->second < own && (!after || found->second > after_place)) {
                after = i;
                after_place = found->second;
            } else if (found->second > own && (!before || found->second < before_place)) {
                before = i;
                before_place = found->second;
            }
        }
        const std::size_t at = after ? *after + 1 : before ? *before : order.size();
        order.insert(order.begin() + static_cast<std::ptrdiff_t>(at), window);
    }
    std::vector<HWND> handles;
    handles.reserve(order.size());
    for (const ApplicationWindowPtr& window : order) handles.push_back(window->handle());
    // Noting the new order also forgets it once no window is hidden or being shown.
    note_task_order(handles);
    // The service is asked to reorder only when the order differs.
    if (order == listed) return;
    keeping_order_ = true;
    tasks_->reorder_windows(order);
    keeping_order_ = false;
}

// The listed windows in their order, with every window of the last order
// that this record hid or is showing and that is not listed after the
// nearest window before it that is listed (at the front without one).
// Forgotten once no window of it is hidden or being shown.
void VirtualDesktops::note_task_order(const std::vector<HWND>& listed) {
    const auto ours = [this](HWND window) {
        const auto found = windows_.find(window);
        return found != windows_.end() && (found->second.hidden_since || found->second.shown_since);
    };
    std::unordered_set<HWND> now_listed(listed.begin(), listed.end());
    std::vector<HWND> at_front;
    std::unordered_map<HWND, std::vector<HWND>> behind;
    HWND anchor = nullptr;
    // Unlisted windows of the old order that are hidden or being shown follow the nearest listed
    // window before them; with old order A B C and A C listed while B is hidden, the order stays A
    // B C. Other unlisted windows are dropped.
    for (const HWND window : task_order_) {
        if (now_listed.contains(window)) {
            anchor = window;
        } else if (ours(window)) {
            (anchor ? behind[anchor] : at_front).push_back(window);
        }
    }
    std::vector<HWND> order = std::move(at_front);
    bool any_ours = !order.empty() || !behind.empty();
    for (const HWND window : listed) {
        order.push_back(window);
        any_ours = any_ours || ours(window);
        if (const auto found = behind.find(window); found != behind.end())
            order.insert(order.end(), found->second.begin(), found->second.end());
    }
    // No window of this record is involved, so the kept order is forgotten.
    if (!any_ours) {
        task_order_.clear();
        task_listed_.clear();
        return;
    }
    task_order_ = std::move(order);
    task_listed_ = std::move(now_listed);
}

void VirtualDesktops::on_window_activated(const ApplicationWindowPtr& window) {
    if (!enabled_ || !window) return;
    const HWND handle = window->handle();
    if (const auto found = windows_.find(handle); found != windows_.end() && found->second.desktop != current_) {
        WindowEntry& entry = found->second;
        // Within the placement grace, activation hides the window again and lets refresh watch it.
        if (entry.placed_since && static_cast<std::uint32_t>(now() - *entry.placed_since) < placement_grace_ms) {
            show_async_(handle, SW_HIDE);
            schedule_refresh();
            return;
        }
        // Once the grace is over, a visible window activated from another desktop is adopted onto
        // the current one.
        if (IsWindowVisible(handle)) {
            entry.desktop = current_;
            entry.hidden_since.reset();
            entry.placed_since.reset();
            update_journal();
            save_layout();
            notify_changed();
        }
    }
    // Recorded as the current desktop's last active window, even when untracked.
    last_active_[current_] = handle;
}

void VirtualDesktops::set_desktop_rule(const std::string& program_key, bool set, std::size_t desktop) {
    std::vector<std::string> rules = zq_settings::with([](const zq_settings::Settings& s) { return s.desktop_rules; });
    // Every rule for the key is dropped, then "desktop|key" is added when set.
    std::erase_if(rules, [&](const std::string& rule) {
        const std::size_t bar = rule.find('|');
        return bar != std::string::npos && std::string_view(rule).substr(bar + 1) == program_key;
    });
    if (set) rules.push_back(std::to_string(desktop) + "|" + program_key);
    zq_settings::SettingsEdit edit;
    edit.set_desktop_rules(std::move(rules));
    zq_settings::update(std::move(edit));
    // With a desktop beyond the count, the rule is stored but no window moves.
    if (!set || desktop >= desktop_count()) return;
    std::vector<HWND> moving;
    for (const auto& [window, entry] : windows_)
        if (entry.program_key && *entry.program_key == program_key && entry.desktop != desktop) moving.push_back(window);
    if (!moving.empty()) move_windows(moving, desktop);
}

void VirtualDesktops::on_settings_changed(zq_settings::SettingId code) {
    if (shut_down_) return;
    switch (code) {
        case zq_settings::SettingId::EnableVirtualDesktops:
            if (enabled_setting()) {
                enable();
            } else if (enabled_) {
                // The layout is saved while still enabled, because save_layout writes nothing once
                // the feature is off.
                save_layout();
                enabled_ = false;
                // Every window is shown, and entries stay only for windows awaiting their show;
                // the refresh timer keeps showing those until they are visible.
                show_hidden_windows();
                std::erase_if(windows_, [](const auto& item) { return !item.second.shown_since; });
                last_active_.clear();
                current_ = 0;
                update_journal();
                schedule_refresh();
                notify_changed();
            }
            break;
        case zq_settings::SettingId::VirtualDesktopCount: lower_count(); break;
        case zq_settings::SettingId::RememberDesktopLayout:
            // Turning memory off clears the remembered lines, and save_layout then writes nothing,
            // so the file keeps its last content. Turning it on writes the tracked windows at
            // once.
            if (!remember_layout())
                layout_.clear();
            save_layout();
            break;
        default: break;
    }
}

void VirtualDesktops::lower_count() {
    const std::size_t last = desktop_count() - 1;
    // Going from 5 to 3 desktops while index 4 is current: windows of index 4 join index 2, which
    // becomes current and whose hidden windows are shown. Windows on index 3 then move to 2 below
    // and are shown too.
    if (last < current_) {
        for (auto& [window, entry] : windows_)
            if (entry.desktop == current_) entry.desktop = last;
        std::vector<HWND> to_show;
        for (const auto& [window, entry] : windows_)
            if (entry.desktop == last && entry.hidden_since) to_show.push_back(window);
        for (const HWND window : to_show) show_window(window);
        current_ = last;
    }
    std::vector<HWND> beyond;
    for (const auto& [window, entry] : windows_)
        if (entry.desktop > last) beyond.push_back(window);
    // Windows beyond the last desktop move onto it; they are hidden if it is not the current one.
    if (!beyond.empty()) move_windows(beyond, last);
    update_journal();
    notify_changed();
}

}  // namespace virtual_desktops
