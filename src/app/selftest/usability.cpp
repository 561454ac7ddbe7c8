// The usability scenario ("TALLOWIN_TEST_USABILITY"): the bar's keyboard
// modes, the clock's second time zone and its calendar, the folder toolbar
// with a throw-away folder and its menu, the recent items of every task
// button's menu, the program's virtual desktops with Character Map, and the
// properties window's settings search, each observation a line of
// "<name>-use-report.txt".

#include "app/selftest/usability.h"

#include <windows.h>

#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "app/clock/calendar.h"
#include "app/core/app_records.h"
#include "app/core/hotkeys.h"
#include "app/core/window_manager.h"
#include "app/desktops/virtual_desktops.h"
#include "app/properties/properties_window.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/snapshot.h"
#include "app/taskbar/taskbar.h"
#include "app/taskbar_keys/taskbar_keys.h"
#include "app/tasks/task_items.h"
#include "app/toolbars/folder_menu.h"
#include "base/files.h"
#include "settings/store.h"
#include "shell/tasks/tasks.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"
#include "xaml/window/routed_events.h"

namespace group_test {

namespace {

using taskbar_keys::KeyboardModeTarget;
using xaml::Element;
using xaml::ElementPtr;

// The first Character Map window and the desktops; none without either.
struct CharmapOnDesktops {
    // Set together with `desktops` by `charmap_on_desktops`, so neither member is ever null in a
    // value that exists.
    HWND window = nullptr;
    std::shared_ptr<virtual_desktops::VirtualDesktops> desktops;

    std::string desktop_number() const {
        // Desktop indices start at 0 and the report counts from 1: index 1 prints as 2, and a
        // window on no desktop prints as none.
        const auto desktop = desktops->desktop_of_window(window);
        return some_or_none(desktop ? std::optional<std::int64_t>(static_cast<std::int64_t>(*desktop) + 1)
                                    : std::nullopt);
    }
};

// The state every step shares. Each step's lambda holds the `shared_ptr`, so the state lives until
// the queue drops its last step. `before` is read at the start and written back by `finish`.
struct Usability {
    std::string name;
    std::shared_ptr<WindowManager> manager;
    ScenarioLog log;
    OwnFolder folder;
    UsabilitySettings before;
    // The window the desktops step moved (the task list forgets it while
    // it is hidden).
    std::optional<CharmapOnDesktops> moved;
};
using Run = std::shared_ptr<Usability>;

using xaml::ids;

void set_time_zone1(std::string zone) {
    zq_settings::SettingsEdit edit;
    edit.set_clock_time_zone1(std::move(zone));
    // Goes through `commit`, as do `set_virtual_desktops` and the final restore.
    commit(std::move(edit));
}

void set_virtual_desktops(bool on) {
    zq_settings::SettingsEdit edit;
    edit.set_enable_virtual_desktops(on);
    commit(std::move(edit));
}

std::string focus_text() {
    return debug_optional(taskbar_keys::describe_focus());
}

void capture_bar(const Run& run, std::string_view suffix) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return;
    // Nothing is saved when there is no primary bar or the bar has no host window yet.
    if (const auto window = bar->host_if_any()) ui_test::save_element_png(bar->root(), *window, run->name + std::string(suffix));
}

// ---- the steps ----

void task_keys(const Run& run) {
    // After entering task mode, each key is logged with the focus it leaves, so the report shows
    // Win+T, then Right, then End in turn.
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tasks);
    log_line(run->log, "keys: Win+T -> " + focus_text());
    taskbar_keys::handle_key(hotkeys::action::next);
    log_line(run->log, "keys: Right -> " + focus_text());
    taskbar_keys::handle_key(hotkeys::action::last);
    log_line(run->log, "keys: End -> " + focus_text());
}

void menu_key(const Run& run) {
    // Logs whether a context menu opened; the next step captures and closes it.
    taskbar_keys::handle_key(hotkeys::action::menu);
    log_line(run->log, fmt::format("keys: Menu key -> mode {}, menu open {}", focus_text(),
                                   !popup::open_context_menus().empty()));
}

void tray_keys(const Run& run) {
    // The menu opened by the previous step is captured and closed before tray mode starts.
    snapshot_popups(run->name, "keys-menu", run->log);
    popup::close_context_menus();
    taskbar_keys::enter_keyboard_mode(KeyboardModeTarget::Tray);
    log_line(run->log, "keys: Win+B -> " + focus_text());
    taskbar_keys::handle_key(hotkeys::action::next);
    log_line(run->log, "keys: Down -> " + focus_text());
}

void escape_key(const Run& run) {
    // The tray focus is captured before Esc leaves keyboard mode.
    capture_bar(run, "-grp-keys-tray.png");
    taskbar_keys::handle_key(hotkeys::action::end);
    log_line(run->log, "keys: Esc -> " + focus_text());
}

void clock_tip_and_calendar(const Run& run) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return;
    const ElementPtr clock = find_first(bar->root(), is_clock);
    if (!clock) {
        log_line(run->log, "clock: none");
        return;
    }
    std::string tip;
    // The tooltip text is read only when the clock's type has a "TipText" member that is a
    // property; otherwise an empty text is logged.
    if (const auto member = types::find_member(clock->type_id(), "TipText"); member && member->is_property())
        tip = Element::get_value(clock, member->property).to_text();
    log_line(run->log, "clock: tooltip text " + debug_text(tip));
    calendar::toggle(clock);
    log_line(run->log, fmt::format("clock: calendar open {}", calendar::is_open()));
}

void close_calendar(const Run& run) {
    // Captured before closing, so the snapshot shows the open calendar.
    snapshot_popups(run->name, "calendar", run->log);
    calendar::close(true);
    log_line(run->log, fmt::format("clock: calendar closed {}", !calendar::is_open()));
}

void folder_button(const Run& run) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return;
    const ElementPtr button = Element::lookup_name(bar->root(), "FolderToolbarButton");
    if (!button) {
        log_line(run->log, "folder: no button");
        return;
    }
    std::optional<std::string> label;
    if (const ElementPtr text = find_first(button, is_text_block))
        label = Element::get_value(text, ids().text_block_text).to_text();
    const std::string visibility = Element::get_value(button, ids().ui_element_visibility).to_text();
    // A width that is not finite, as before layout, logs 0; otherwise it is rounded, e.g. 124.6
    // gives 125.
    const double width = Element::layout(button)->render_size.width;
    log_line(run->log, fmt::format("folder: button {}, label {}, width {}", debug_text(visibility),
                                   debug_optional(label), std::isfinite(width) ? std::llround(width) : 0));
    // The menu is captured by the next step, which waits until a popup is open.
    toolbar::show_folder_menu(button, *bar);
}

void folder_menu_and_bar(const Run& run) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return;
    snapshot_popups(run->name, "folder-menu", run->log);
    popup::close_context_menus();
    capture_bar(run, "-grp-folder-bar.png");
    // Clears the toolbar path once captured; `finish` later writes back the user's own value.
    toolbar::set_folder_toolbar_path("");
}

// The title of the one window behind a task button; empty for a group.
std::string button_title(const ElementPtr& button) {
    // Resolves the button's data context to a window handle; a group button resolves to none and
    // yields an empty title.
    const auto window =
        shell_bridge::window_handle_of(Element::get_value(button, ids().framework_element_data_context));
    return window ? window->title() : std::string();
}

void recent_items(const Run& run) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return;
    for (const ElementPtr& button : find_all(bar->root(), is_task_button)) {
        (void)popup::context_menu_of(button);
        // The button's own handler fills its menu, recent items included,
        // as it does before the menu opens. The menu does not open, so the
        // bar hears it close again (else it would take a menu as open and
        // stay shown).
        xaml::EventArgs opening;
        opening.name = xaml::make_text("ContextMenuOpening");
        opening.source = button;
        host::bubble(opening);
        xaml::EventArgs closing;
        closing.name = xaml::make_text("ContextMenuClosing");
        closing.source = button;
        host::bubble(closing);
        const ElementPtr recent = Element::find_name(button, "RecentMenuItem");
        // Buttons whose menu has no recent-items entry are left out of the report.
        if (!recent) continue;
        log_line(run->log, fmt::format("recent: {}: {} {} items", debug_text(button_title(button)),
                                       Element::get_value(recent, ids().ui_element_visibility).to_text(),
                                       Element::items(recent).size()));
    }
}

std::optional<CharmapOnDesktops> charmap_on_desktops(const Run& run) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return std::nullopt;
    const auto& services = bar->services();
    // Needs the bar's services, their task list and their virtual desktops; a missing one gives
    // none.
    const auto charmap_window = services && services->tasks ? find_charmap_window(services->tasks->windows()) : nullptr;
    const auto desktops = services ? services->virtual_desktops : nullptr;
    if (!charmap_window || !desktops) return std::nullopt;
    return CharmapOnDesktops{charmap_window->handle(), desktops};
}

bool moved_visible(const Run& run) {
    // False when nothing was moved, so the hidden step's readiness test passes at once and that
    // step returns early.
    return run->moved && IsWindowVisible(run->moved->window) != FALSE;
}

void desktops_with_charmap(const Run& run) {
    // Stored even when none, so the later desktop steps see nothing to check and skip their
    // logging.
    const auto on = run->moved = charmap_on_desktops(run);
    if (!on) {
        log_line(run->log, "desktops: no Character Map");
        return;
    }
    const auto& desktops = on->desktops;
    // Ctrl+Win+Left: one desktop back, when there is one.
    const std::size_t current = desktops->current();
    // `current >= 1` keeps `current - 1` from wrapping around. On the first desktop (0) nothing
    // switches, and the log shows "switched false (current 1)".
    const bool switched = desktops->enabled() && current >= 1 && current - 1 < virtual_desktops::desktop_count() &&
                          desktops->switch_to(current - 1, false, nullptr);
    log_line(run->log, fmt::format("desktops: Ctrl+Win+Left on the first desktop switched {} (current {})", switched,
                                   desktops->current() + 1));
    // Moves the window to index 1, the second desktop, which hides it without waiting.
    desktops->move_windows({on->window}, 1);
}

// Once the window was hidden (the desktops hide it without waiting for it).
void charmap_hidden(const Run& run) {
    const auto& on = run->moved;
    if (!on) return;
    log_line(run->log, fmt::format("desktops: Character Map moved to desktop {}, hidden {}", on->desktop_number(),
                                   IsWindowVisible(on->window) == FALSE));
    // Show All Windows: brings every window back; the next step waits until this one is visible.
    on->desktops->gather_windows();
}

// Once the window shows again (shown with ShowWindowAsync).
void charmap_gathered(const Run& run) {
    const auto& on = run->moved;
    if (!on) return;
    log_line(run->log, fmt::format("desktops: after Show All Windows: Character Map on {}, visible {}, counts {}",
                                   on->desktop_number(), IsWindowVisible(on->window) != FALSE,
                                   number_list(on->desktops->window_counts())));
}

void search_properties(const Run& run) {
    const auto bar = primary_bar(run->manager.get());
    if (!bar) return;
    (void)taskbar::later::open_properties_window(*bar);
    const auto window = properties_window::open_window();
    if (!window || !window->root) return;
    if (const ElementPtr box = Element::lookup_name(window->root, "txtSearch")) {
        // Setting the text alone does not run the search; the raised "TextChanged" starts it.
        Element::set_current_value(box, ids().text_box_text, xaml::Value::string("time zones"));
        Element::raise_event(box, "TextChanged");
    }
    std::optional<std::string> tab;
    if (const ElementPtr tabs = find_first(window->root, is_tab_control))
        tab = Element::get_value(tabs, ids().selector_selected_index).to_text();
    log_line(run->log, "find: \"time zones\" shows tab " + debug_optional(tab));
    // Saved a little later, once the search's tab has been laid out.
    const std::weak_ptr<PropertiesWindow> weak = window;
    // A weak pointer, so a window closed before the 400 ms pass is simply not saved.
    arm_timer(400, [weak, name = run->name] {
        const auto live = weak.lock();
        if (live && live->window) ui_test::save_window_snapshot(live->root, live->window->host(), name + "-use-props");
    });
}

void finish(const Run& run) {
    // The user's settings come back (a departure from leaving the scenario's
    // values), then the folder goes, when the scenario made it.
    put_back_usability_settings(run->before);
    // Settings come back before the folder goes, so the folder toolbar no longer points at a
    // folder that is being removed.
    remove_own_folder(run->folder);
    // Counts the lines logged before this last one.
    const std::size_t before = run->log->size();
    log_line(run->log, fmt::format("done ({} lines before)", before));
}

}  // namespace

std::string debug_text(std::string_view text) {
    return xaml::lex::quote(text);
}

std::string debug_optional(const std::optional<std::string>& text) {
    // Prints like "Some(\"x\")" or "None", using the quoting of `debug_text`.
    return text ? "Some(" + debug_text(*text) + ")" : std::string("None");
}

std::string number_list(const std::vector<std::size_t>& numbers) {
    // Brackets and comma-separated values, e.g. {1, 2} gives "[1, 2]".
    return fmt::format("[{}]", fmt::join(numbers, ", "));
}

std::string usability_folder_path() {
    // The process id makes the name differ per process, e.g. id 4242 gives
    // "<temp>\tallowin-folder-test-4242".
    return fmt::format("{}\\tallowin-folder-test-{}", temp_folder(), GetCurrentProcessId());
}

UsabilitySettings read_usability_settings() {
    return zq_settings::with([](const zq_settings::Settings& s) {
        return UsabilitySettings{s.clock_time_zone1, s.folder_toolbar_path, s.enable_virtual_desktops};
    });
}

void put_back_usability_settings(const UsabilitySettings& before) {
    zq_settings::SettingsEdit edit;
    edit.set_clock_time_zone1(before.clock_time_zone1);
    edit.set_folder_toolbar_path(before.folder_toolbar_path);
    edit.set_enable_virtual_desktops(before.enable_virtual_desktops);
    // All three settings are written in one edit and one commit.
    commit(std::move(edit));
}

void run_usability(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    if (!window_manager) return;
    const auto run = std::make_shared<Usability>();
    run->name = name;
    run->manager = window_manager;
    run->log = make_log();
    run->before = read_usability_settings();
    run->folder = make_own_folder(usability_folder_path());
    // Notes go only into a folder the scenario made: a folder of that name
    // that was there before is not the scenario's to write into.
    if (run->folder.made)
        for (const char* note : {"First note.txt", "Second note.txt"})
            write_text(run->folder.path + "\\" + note, "test");
    const std::string report = name + "-use-report.txt";
    // Empties the report before it becomes the report file, so lines from an earlier run of the
    // same name do not remain.
    write_text(report, "");
    set_report_file(report);

    // Each entry below is a delay in ms, its action and, optionally, a condition that must hold
    // before the action runs; the entries run in the order listed.
    const Ready has_task_button = [run] {
        const auto bar = primary_bar(run->manager.get());
        return bar && find_first(bar->root(), is_task_button) != nullptr;
    };
    // Used so the folder menu is captured only once it has opened.
    const Ready popup_open = [] { return !popup::open_popups().empty(); };
    schedule_step(make_queue({
        // Once the bar shows a task button for the keys (the tray's have
        // the clock at least).
        {300, [run] { task_keys(run); }, has_task_button},
        {400, [run] { capture_bar(run, "-grp-keys-focus.png"); }},
        {100, [run] { menu_key(run); }},
        {500, [run] { tray_keys(run); }},
        {400, [run] { escape_key(run); }},
        {200, [] { set_time_zone1("Tokyo Standard Time"); }},
        {300, [run] { clock_tip_and_calendar(run); }},
        {500, [run] { close_calendar(run); }},
        {200, [run] { toolbar::set_folder_toolbar_path(run->folder.path); }},
        {500, [run] { folder_button(run); }},
        {500, [run] { folder_menu_and_bar(run); }, popup_open},
        {300, [run] { recent_items(run); }},
        {200, [] { set_virtual_desktops(true); }},
        {800, [run] { desktops_with_charmap(run); }},
        {0, [run] { charmap_hidden(run); }, [run] { return !moved_visible(run); }},
        {0, [run] { charmap_gathered(run); }, [run] { return moved_visible(run); }},
        {300, [] { set_virtual_desktops(false); }},
        {500, [run] { search_properties(run); }},
        {1500, [run] { finish(run); }},
    }));
}

void scenario_usability(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    // The scenario changes the clock, folder-toolbar and desktop settings, so it runs only on a
    // folder the guard allows.
    if (!may_change_settings()) return;
    run_usability(name, window_manager);
}

}  // namespace group_test
