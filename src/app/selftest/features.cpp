// The features scenario ("TALLOWIN_TEST_FEATURES": Quick Launch pinning of
// a Character Map window in a folder of the run's own, the first tray
// icon's menu, the window search) and the input-language scenario
// ("TALLOWIN_TEST_LANGUAGE": the indicator, its layout menu, the open
// popups). Both put back the settings they changed when they end.

#include <windows.h>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/core/window_manager.h"
#include "app/language/input_language.h"
#include "app/search/search_window.h"
#include "app/selftest/harness.h"
#include "app/selftest/recycle_bin.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/taskbar.h"
#include "app/toolbars/quick_launch.h"
#include "app/tray/notify_icon.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/winhelpers.h"
#include "shell/tasks/tasks.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/lexical.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace group_test {

namespace {

// What every step of a run shares: the snapshot name, the primary bar
// found at the start, the report's lines.
struct Run {
    std::string name;
    std::shared_ptr<taskbar::Taskbar> bar;
    ScenarioLog log;
};

struct FeaturesRun : Run {
    OwnFolder folder;
    std::string quick_launch_before;
};

struct LanguageRun : Run {
    bool indicator_before = false;
};

// A run on the primary bar; none without one, or when the data folder is
// the user's own (the scenarios change settings).
template <class R>
std::shared_ptr<R> start_run(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto bar = primary_bar(window_manager.get());
    if (!bar || !may_change_settings()) return nullptr;
    auto run = std::make_shared<R>();
    run->name = name;
    run->bar = bar;
    run->log = make_log();
    return run;
}

void set_quick_launch_path(std::string path) {
    zq_settings::SettingsEdit edit;
    edit.set_quick_launch_path(std::move(path));
    commit(std::move(edit));
}

void set_show_input_language(bool shown) {
    zq_settings::SettingsEdit edit;
    edit.set_show_input_language(shown);
    commit(std::move(edit));
}

bool exists(const std::string& path) {
    return GetFileAttributesW(tlx::to_wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::size_t entries_in(const std::string& folder) {
    WIN32_FIND_DATAW found;
    const HANDLE search = FindFirstFileW(tlx::to_wide(folder + "\\*").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return 0;
    std::size_t count = 0;
    do {
        const std::wstring_view entry(found.cFileName);
        if (entry != L"." && entry != L"..") ++count;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return count;
}

std::vector<ApplicationWindowPtr> tracked_windows(const taskbar::Taskbar& bar) {
    const auto& services = bar.services();
    return services && services->tasks ? services->tasks->windows() : std::vector<ApplicationWindowPtr>{};
}

std::string foreground_title() {
    wchar_t title[256] = {};
    const HWND foreground = GetForegroundWindow();
    const int length = foreground ? GetWindowTextW(foreground, title, 256) : 0;
    return tlx::to_utf8(std::wstring_view(title, length > 0 ? static_cast<std::size_t>(length) : 0));
}

// Unpinning sent the run's shortcut to the Recycle Bin; it comes out again
// for good right after, in the same step, so a run ended early leaves
// nothing there either. Only from a folder this run made: its name holds
// the process id, so what the bin holds from there is the self-tests' own.
void purge_recycled(const FeaturesRun& run, const std::string& shortcut) {
    if (!run.folder.made) return;
    const recycle_bin::PurgeResult purged = recycle_bin::purge(shortcut);
    if (purged.failure.empty() && purged.deleted > 0)
        logging::log(logging::info, fmt::format("SelfTest: Deleted {} from the Recycle Bin", shortcut));
    else
        logging::log(logging::warning, fmt::format("SelfTest: {} left in the Recycle Bin: {}", shortcut,
                                                   purged.found == 0 ? "not found there" : purged.failure));
}

void tray_menu(const FeaturesRun& run) {
    const xaml::ElementPtr control = find_first(run.bar->root(), is_notify_icon);
    if (!control) {
        log_line(run.log, "tray: no icon");
        return;
    }
    const auto icon = notify_icon::icon_of(control);
    if (icon) notify_icon::show_context_menu(control, icon);
    log_line(run.log, fmt::format("tray: menu opened: {}", icon != nullptr));
}

void open_search(const FeaturesRun& run) {
    // A key without meaning makes this program the one that last had
    // input, so that Windows lets the search window come forward; it is
    // real input, sent only on the test's own desktop.
    if (real_input_mode()) winhelpers::send_key_chord({0xE8});
    search_window::show(run.bar->services());
    if (!search_window::open_window()) return;
    log_line(run.log, fmt::format("search: {} windows listed at first", search_window::result_titles().size()));
    search_window::set_search_text("character");
}

void record_search(const FeaturesRun& run) {
    const auto view = search_window::open_view();
    if (!view) return;
    log_line(run.log, "search: typed character, lists " + quoted_list(search_window::result_titles()));
    ui_test::save_element_png(view->root, view->window, run.name + "-feat-search.png");
    search_window::activate_selected();
}

void finish_features(const FeaturesRun& run) {
    log_line(run.log, fmt::format("search: foreground after Enter: {}; search window still open: {}",
                                  xaml::lex::quote(foreground_title()), search_window::open_window() != nullptr));
    // The user's Quick Launch folder comes back before the test folder goes.
    set_quick_launch_path(run.quick_launch_before);
    remove_own_folder(run.folder);
    write_text(run.name + "-feat-report.txt", joined(*run.log));
}

void lang_popups(const LanguageRun& run) {
    for (const auto& [content, window] : popup::open_popups()) {
        RECT rect{};
        if (window) GetWindowRect(window->hwnd(), &rect);
        log_line(run.log, fmt::format("popup {} x {} ({})", rect.right - rect.left, rect.bottom - rect.top,
                                      content ? types::type_name(content->type_id()) : std::string_view()));
    }
    snapshot_popups(run.name, "lang", run.log);
    popup::close_context_menus();
    set_show_input_language(run.indicator_before);
    write_text(run.name + "-lang-report.txt", joined(*run.log));
}

void language_button(const LanguageRun& run) {
    const xaml::ElementPtr control = find_first(run.bar->root(), is_input_language);
    if (!control) {
        log_line(run.log, "no input language control");
        return;
    }
    xaml::Value locale;
    if (const auto member = types::find_member(control->type_id(), "LocaleIdentifier"); member && member->is_property())
        locale = xaml::Element::get_value(control, member->property);
    log_line(run.log, "button text: " + xaml::lex::quote(locale.to_text()));
    input_language::show_layout_menu(control);
}

}  // namespace

std::optional<std::string> pin_test(const std::vector<ApplicationWindowPtr>& windows,
                                    const xaml::ElementPtr& taskbar_root, const std::string& folder,
                                    const ScenarioLog& log) {
    const ApplicationWindowPtr window = find_charmap_window(windows);
    if (!window) {
        log_line(log, "pin: no Character Map window");
        return std::nullopt;
    }
    const auto target = quick_launch::pin_target_of(*window);
    if (!target) {
        log_line(log, "pin: no target");
        return std::nullopt;
    }
    log_line(log, "pin: menu before: " + pin_menu_item_header(taskbar_root));
    const quick_launch::PinResult pinned = quick_launch::pin(*target);
    if (pinned)
        log_line(log, fmt::format("pin: created {} (exists {})", pinned.path, exists(pinned.path)));
    else
        log_line(log, fmt::format("pin: failed {}", files::system_error_text(static_cast<std::uint32_t>(pinned.code))));
    log_line(log, fmt::format("pin: found pinned: {}", quick_launch::find_shortcut(*target).has_value()));
    log_line(log, "pin: menu after: " + pin_menu_item_header(taskbar_root));
    std::optional<std::string> recycled;
    if (const auto shortcut = quick_launch::find_shortcut(*target)) {
        const bool unpinned = quick_launch::unpin(*shortcut);
        log_line(log, fmt::format("pin: unpin ok: {}, file gone: {}", unpinned, !exists(*shortcut)));
        if (unpinned) recycled = *shortcut;
    }
    log_line(log, fmt::format("pin: files left in folder: {}", entries_in(folder)));
    return recycled;
}

void scenario_features(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto run = start_run<FeaturesRun>(name, window_manager);
    if (!run) return;
    run->folder = make_own_folder(fmt::format("{}\\tallowin-ql-test-{}", temp_folder(), GetCurrentProcessId()));
    run->quick_launch_before = zq_settings::with([](const zq_settings::Settings& s) { return s.quick_launch_path; });
    const Ready popup_open = [] { return !popup::open_popups().empty(); };
    schedule_step(make_queue({
        {100, [run] { set_quick_launch_path(run->folder.path); }},
        // Once the Character Map window has its task button.
        {900,
         [run] {
             if (const auto recycled = pin_test(tracked_windows(*run->bar), run->bar->root(), run->folder.path, run->log))
                 purge_recycled(*run, *recycled);
         },
         [run] { return find_first(run->bar->root(), is_charmap_task_button) != nullptr; }},
        // Once the tray shows an icon (the bar's own come from their reader thread).
        {300, [run] { tray_menu(*run); }, [run] { return find_first(run->bar->root(), is_notify_icon) != nullptr; }},
        {500,
         [run] {
             snapshot_popups(run->name, "traymenu", run->log);
             popup::close_context_menus();
         },
         popup_open},
        {5000, [run] { open_search(*run); }},
        {700, [run] { record_search(*run); }},
        // Once the chosen window has come forward and the search window closed.
        {900, [run] { finish_features(*run); },
         [] { return foreground_title() == "Character Map" && !search_window::open_window(); }},
    }));
}

void scenario_language(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto run = start_run<LanguageRun>(name, window_manager);
    if (!run) return;
    run->indicator_before = zq_settings::with([](const zq_settings::Settings& s) { return s.show_input_language; });
    schedule_step(make_queue({
        {100, [] { set_show_input_language(true); }},
        {900, [run] { language_button(*run); },
         [run] { return find_first(run->bar->root(), is_input_language) != nullptr; }},
        // Once the layout menu is open (it opens from the layouts a worker asked for).
        {500, [run] { lang_popups(*run); }, [] { return !popup::open_popups().empty(); }},
    }));
}

}  // namespace group_test
