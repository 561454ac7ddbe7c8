/*
 * Decides whether the self-tests may change settings, by comparing the data folder with the normal
 * one, and runs the snapshot run's later checks and the self-test a name picks. `self_tests::run`
 * sets the given work, or else the current one, as current for the whole call, so every timer a
 * scenario arms counts toward that work. For "snapshot", `run_snapshot` runs first and then
 * `run_snapshot_checks`. Each check there is switched on only by its environment variable. The
 * bugs check changes the Win+number hotkey setting and puts it back, so it runs only where
 * `may_change_settings` allows.
 */
#include <windows.h>

#include <fmt/format.h>

#include "app/core/crash.h"
#include "app/core/hotkeys.h"
#include "app/core/later_services.h"
#include "app/core/window_manager.h"
#include "app/properties/properties_window.h"
#include "app/selftest/harness.h"
#include "app/selftest/run_end.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/snapshot.h"
#include "app/taskbar/taskbar.h"
#include "base/paths.h"
#include "settings/store.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/popup/tooltip.h"
#include "xaml/styling/apply.h"
#include "xaml/window/host_window.h"
#include "xaml/window/routed_events.h"

namespace group_test {

namespace {

// Builds a comparison key: '/' becomes '\', only ASCII capitals are lowered, and trailing
// backslashes are dropped, so "C:/Data/" and "c:\data" both give "c:\data"; other bytes pass
// through unchanged.
std::string folder_key(std::string_view folder) {
    std::string key;
    for (char c : folder) {
        if (c == '/') c = '\\';
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        key += c;
    }
    while (!key.empty() && key.back() == '\\') key.pop_back();
    return key;
}

}  // namespace

// An empty data folder is never allowed. Otherwise any difference in the whole key allows changes,
// so a folder inside the normal one also counts as another.
bool may_change_data_folder(std::string_view data_folder, std::string_view normal_folder) {
    return !data_folder.empty() && folder_key(data_folder) != folder_key(normal_folder);
}

bool may_change_settings() {
    // The normal folder depends on portable mode: the portable data folder there, the local
    // application data folder otherwise.
    const std::string normal = paths::is_portable() ? paths::portable_data_folder() : paths::local_app_data_folder();
    // Without "--data-dir" the data folder is the normal one.
    return may_change_data_folder(paths::data_folder(), normal);
}

std::shared_ptr<taskbar::Taskbar> primary_bar(const WindowManager* window_manager) {
    if (!window_manager) return nullptr;
    // Null both without a window manager and when the primary taskbar is not a `taskbar::Taskbar`.
    return std::dynamic_pointer_cast<taskbar::Taskbar>(window_manager->primary_taskbar());
}

}  // namespace group_test

namespace ui_test {

namespace {

using zq_settings::WinNumHotkeysOption;

bool variable_set(const wchar_t* name) {
    // Only whether the variable exists is tested; its value is never read.
    return paths::environment_variable(name).has_value();
}

// Sets the option; nothing is committed when it holds that value already.
void set_win_number_action(WinNumHotkeysOption value) {
    zq_settings::SettingsEdit edit;
    edit.set_win_num_hotkeys_action(value);
    // Committing nothing keeps a restore to an unchanged value from causing a settings update.
    if (edit.changes().empty()) return;
    zq_settings::update(std::move(edit));
}

void properties_check(const WindowManager& window_manager, const std::string& name) {
    const auto bar = group_test::primary_bar(&window_manager);
    if (!bar) return;
    (void)taskbar::later::open_properties_window(*bar);
    // The walk runs from posted work, after this run.
    if (const auto window = properties_window::open_window())
        if (const auto tabs = group_test::find_first(window->root, group_test::is_tab_control))
            PropertiesWindow::defer_action(window, tabs, name, 0, self_tests::current_work());
    // These diagnostics are collected now, before the deferred tab walk has run, so they hold only
    // what was gathered up to this point.
    std::vector<std::string> lines;
    for (const xaml::Diagnostic& diagnostic : apply::take_diagnostics()) lines.push_back(diagnostic.display());
    group_test::write_text(name + "-props-diag.txt", group_test::joined(lines));
}

void bugs_check(const WindowManager& window_manager, const std::string& name) {
    // The probe report comes first; it changes the hotkey setting and restores it before the click
    // below.
    group_test::write_text(name + "-bugs.txt", hotkey_probe_report());
    const auto bars = window_manager.taskbars();
    if (bars.empty()) return;
    const auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(bars.front());
    const auto window = bar ? bar->host_if_any() : std::nullopt;
    if (!window) return;
    // Zero-initialised, so a failed `GetWindowRect` yields the point (0, 0).
    RECT rect{};
    GetWindowRect((*window)->hwnd(), &rect);
    // The click point is 60% across and halfway down the window, e.g. a 1000×40 bar gives (600,
    // 20).
    const std::intptr_t at = group_test::point_lparam(static_cast<std::int32_t>((rect.right - rect.left) * 0.6),
                                                      (rect.bottom - rect.top) / 2);
    // Both button messages are posted, so the menu opens later from the message loop, not within
    // this call.
    PostMessageW((*window)->hwnd(), WM_RBUTTONDOWN, MK_RBUTTON, at);
    PostMessageW((*window)->hwnd(), WM_RBUTTONUP, 0, at);
    // Once the menu is open (it opens from the posted click).
    group_test::arm_timer_when(400, [] { return !popup::open_popups().empty(); }, [name] { capture_taskbar_menu(name); });
}

void quiet_tooltip() {
    (void)tooltip::take_timers();  // dropping them kills them
    tooltip::close();
}

// Uses the first task button of the first taskbar. The menu is opened, captured as "menu" and
// closed, then the tooltip is captured as "tip". Nothing is captured without a bar or a button.
void popups_check(const WindowManager& window_manager, const std::string& name) {
    const auto bars = window_manager.taskbars();
    if (bars.empty()) return;
    const auto bar = std::dynamic_pointer_cast<taskbar::Taskbar>(bars.front());
    if (!bar) return;
    const auto button = group_test::find_first(bar->root(), group_test::is_task_button);
    if (!button) return;
    if (const auto menu = group_test::prepare_context_menu(button)) {
        popup::open_context_menu(button, menu);
        snapshot_open_popups(name, "menu");
        popup::close_context_menus();
    }
    // Clearing tooltips first keeps the "tip" capture to this button's tooltip alone; clearing
    // them again leaves none behind.
    quiet_tooltip();
    tooltip::open(button);
    snapshot_open_popups(name, "tip");
    quiet_tooltip();
}

}  // namespace

std::string hotkey_probe_report() {
    // The value read here is restored at the end. If it was `WindowsDefault`, that restore commits
    // nothing because the value already matches.
    const auto before = zq_settings::with([](const zq_settings::Settings& s) { return s.win_num_hotkeys_action; });
    std::vector<std::string> lines;
    lines.push_back("before: Win+1 " + hotkeys::probe_win_number_hotkey());
    set_win_number_action(WinNumHotkeysOption::SwitchTasks);
    lines.push_back("Tallowin hotkeys on: Win+1 " + hotkeys::probe_win_number_hotkey());
    set_win_number_action(WinNumHotkeysOption::WindowsDefault);
    lines.push_back("Tallowin hotkeys off: Win+1 " + hotkeys::probe_win_number_hotkey());
    set_win_number_action(before);
    return group_test::joined(lines);
}

void run_snapshot_checks(const WindowManager& window_manager, const std::string& name) {
    // The "open" capture is always taken; each later check depends on its own variable.
    snapshot_open_popups(name, "open");
    if (variable_set(L"TALLOWIN_TEST_PROPERTIES")) properties_check(window_manager, name);
    // Only the bugs check is also gated on the folder guard, because it is the one that changes a
    // setting.
    if (variable_set(L"TALLOWIN_TEST_BUGS") && group_test::may_change_settings()) bugs_check(window_manager, name);
    if (variable_set(L"TALLOWIN_TEST_POPUPS")) popups_check(window_manager, name);
}

}  // namespace ui_test

namespace self_tests {

void run(std::string_view name, const std::shared_ptr<WindowManager>& window_manager, const std::string& snapshot,
         const WorkToken& work) {
    // Every timer the self-test arms, and so each of its steps, is part of
    // its work (none given: of the work that runs it, if any).
    const WorkScope scope(work ? work : current_work());
    // Each name below is compared separately; an unknown name runs nothing, and the snapshot also
    // needs a window manager.
    if (name == "snapshot" && window_manager) {
        ui_test::run_snapshot(*window_manager, snapshot);
        ui_test::run_snapshot_checks(*window_manager, snapshot);
    }
    if (name == "TALLOWIN_TEST_CRASH") crash::raise_test_access_violation();
    if (name == "TALLOWIN_TEST_GROUPING") group_test::scenario_grouping(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_INTERACT") ui_test::scenario_interact(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_COMBO") group_test::scenario_combo(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_MENUCLICK") group_test::scenario_menuclick(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_FEATURES") group_test::scenario_features(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_LANGUAGE") group_test::scenario_language(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_USABILITY") group_test::scenario_usability(snapshot, window_manager);
    if (name == "TALLOWIN_TEST_DESKTOPS") group_test::scenario_desktops(snapshot, window_manager);
}

}  // namespace self_tests
