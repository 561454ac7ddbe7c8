/*
 * Drives the program's virtual desktops through timed steps against the Character Map windows the
 * tasks service tracks, writing state lines, reports and captures. `start_desktops_run` snapshots
 * the desktop settings into a shared `Record`, builds one of four step lists, wraps every step so
 * the settings file is put back to that snapshot after it runs, and schedules the queue. Every
 * step captures the same `Record`, so it lives as long as any step does. The main run's
 * state-reading steps wait for the desktops to settle by adding retries to the run's own queue,
 * which the record reaches only through a weak pointer.
 */
#include "app/selftest/desktops.h"

#include <windows.h>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/core/crash.h"
#include "app/core/window_manager.h"
#include "app/desktops/journal.h"
#include "app/desktops/layout_file.h"
#include "app/desktops/virtual_desktops.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/taskbar.h"
#include "app/tasks/program_identity.h"
#include "app/tasks/task_list.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "settings/settings_file.h"
#include "settings/store.h"
#include "shell/tasks/tasks.h"
#include "xaml/popup/context_menu.h"

namespace group_test {

namespace {

using virtual_desktops::VirtualDesktops;

// The settings a run may change, as they were when it began.
struct DesktopSettings {
    bool enabled = false;
    std::int32_t count = 0;
    std::vector<std::string> icon_only;
    std::vector<std::string> rules;
    // The defaulted equality compares all four fields; `keep_settings_file` uses it to skip
    // writing a file that already matches.
    bool operator==(const DesktopSettings&) const = default;
};

// Copies the four fields out of a settings value, so it can be handed to `zq_settings::with` to
// read what the program currently holds.
DesktopSettings read_desktop_settings(const zq_settings::Settings& s) {
    return {s.enable_virtual_desktops, s.virtual_desktop_count, s.icon_only_programs, s.desktop_rules};
}

void write_desktop_settings(zq_settings::Settings& s, const DesktopSettings& values) {
    s.enable_virtual_desktops = values.enabled;
    s.virtual_desktop_count = values.count;
    s.icon_only_programs = values.icon_only;
    s.desktop_rules = values.rules;
}

// What the steps share; they hold it, nothing is copied.
struct Record {
    std::string name;
    std::shared_ptr<TasksService> tasks;
    std::shared_ptr<VirtualDesktops> desktops;
    std::shared_ptr<taskbar::Taskbar> bar;
    ScenarioLog log = make_log();
    // Taken once, before any step runs; every later put-back and file restore goes back to these
    // values.
    DesktopSettings before;
    // The run's queue, for the steps that wait a little longer.
    std::weak_ptr<std::vector<TimedStep>> queue;
};
using RecordPtr = std::shared_ptr<Record>;

// Each of these two helpers commits a one-field edit of its own, so the caller controls the order
// of the commits.
void set_count(std::int32_t count) {
    zq_settings::SettingsEdit edit;
    edit.set_virtual_desktop_count(count);
    commit(std::move(edit));
}

void set_enabled(bool enabled) {
    zq_settings::SettingsEdit edit;
    edit.set_enable_virtual_desktops(enabled);
    commit(std::move(edit));
}

// Count 3, then the feature on, each committed only when it changes.
void switch_desktops_on_with_three() {
    set_count(3);
    set_enabled(true);
}

// The user's desktop settings again. The feature goes first: switching it
// off shows every window it hid before the rest changes.
void put_settings_back(const Record& record) {
    const DesktopSettings& before = record.before;
    // The values the running program holds now, compared field by field so only those that differ
    // go into the edit.
    const DesktopSettings now = zq_settings::with(read_desktop_settings);
    // Committed on its own, ahead of the edit built below.
    if (now.enabled != before.enabled) set_enabled(before.enabled);
    zq_settings::SettingsEdit edit;
    if (now.count != before.count) edit.set_virtual_desktop_count(before.count);
    // Setting the list is reported as a change even when it holds the same.
    if (now.icon_only != before.icon_only) edit.set_icon_only_programs(before.icon_only);
    if (now.rules != before.rules) edit.set_desktop_rules(before.rules);
    commit(std::move(edit));
}

// The settings file with the user's desktop settings, whatever the running
// program holds: however the run ends (cut short by "--exit-after", its
// crash, a kill), the next start finds them as they were.
void keep_settings_file(const Record& record) {
    zq_settings::Settings file = zq_settings::get();
    // Returning early leaves the file untouched when its desktop fields already match the
    // snapshot.
    if (read_desktop_settings(file) == record.before) return;
    // Only the four desktop fields are replaced; every other field is saved as the running program
    // holds it.
    write_desktop_settings(file, record.before);
    zq_settings::save_to_file(zq_settings::settings_path(), file);
}

// Each step leaves the settings file as `keep_settings_file` says.
std::vector<TimedStep> keeping_settings_file(const RecordPtr& r, std::vector<TimedStep> steps) {
    // A step with no callable still restores the file. Capturing `r` by shared pointer keeps the
    // record alive for as long as the queue holds the step.
    for (TimedStep& timed : steps)
        timed.step = [r, step = std::move(timed.step)] {
            if (step) step();
            keep_settings_file(*r);
        };
    return steps;
}

HWND first_charmap(const Record& record) {
    const auto windows = collect_task_windows(*record.tasks);
    // The first window in the tasks service's order, or null when no Character Map window is
    // tracked.
    return windows.empty() ? nullptr : windows.front();
}

std::size_t button_count(const Record& record) {
    // Counted from the first task list in the bar's element tree; 0 when the bar has none.
    const auto list = find_first(record.bar->root(), is_task_list);
    return list ? TaskList::current_items(list).size() : 0;
}

std::string window_items(const Record& record) {
    std::vector<std::string> items;
    for (const HWND window : collect_task_windows(*record.tasks))
        items.push_back(describe_desktop_window(window, record.desktops.get()));
    // One description per window, joined with "; "; an empty string when there are none.
    return fmt::format("{}", fmt::join(items, "; "));
}

// Whether every Character Map window is shown exactly when it is on the
// current desktop (or the feature is off) and the desktops' refresh ended.
bool desktops_settled(const Record& record) {
    // A pending refresh counts as unsettled, whatever the windows show.
    if (record.desktops->refresh_scheduled()) return false;
    for (const HWND window : collect_task_windows(*record.tasks))
        if ((IsWindowVisible(window) != FALSE) != record.desktops->is_visible_on_current(window)) return false;
    return true;
}

// The step once the desktops have settled, looking again every 100 ms for at
// most 5 s: showing and hiding another program's window is asynchronous, and
// on a busy machine (or Wine) it takes longer than the step's own wait.
Step after_settling(const RecordPtr& r, Step step, int tries_left = 50) {
    // 50 tries at 100 ms each is the 5 s limit. When the weak queue has expired or the tries are
    // used up, the step runs anyway, so a run never stalls here.
    return [r, step, tries_left] {
        const auto queue = r->queue.lock();
        if (tries_left > 0 && queue && !desktops_settled(*r)) {
            queue->push_back({100, after_settling(r, step, tries_left - 1)});
            return;
        }
        step();
    };
}

void record_desktops_state(const Record& record, std::string_view label) {
    const VirtualDesktops& desktops = *record.desktops;
    // The current desktop index is 0-based, so one is added for the report; the first desktop
    // shows as 1.
    log_line(record.log, fmt::format("{}: active {} current {} counts [{}] buttons {} | {}", label,
                                     desktops.enabled() ? "true" : "false", desktops.current() + 1,
                                     fmt::join(desktops.window_counts(), ", "), button_count(record),
                                     window_items(record)));
}

void record_rule_state(const Record& record, std::string_view label) {
    log_line(record.log, fmt::format("{}: current {} buttons {} | {}", label, record.desktops->current() + 1,
                                     button_count(record), window_items(record)));
    // The whole log is rewritten on every call, so a run that is cut short still leaves a report
    // of the steps it reached.
    write_text(record.name + "-rule-report.txt", joined(*record.log));
}

void save_desktops_capture(const Record& record, std::string_view capture) {
    // No capture is taken while the bar has no host window.
    if (const auto window = record.bar->host_if_any())
        ui_test::save_element_png(record.bar->root(), *window, fmt::format("{}-vd-{}.png", record.name, capture));
}

void move_first_to_desktop_2(const Record& record) {
    // Desktop index 1 is the second desktop. Nothing happens when no Character Map window is
    // tracked.
    if (const HWND window = first_charmap(record)) record.desktops->move_windows({window}, 1);
}

// A task button's menu opened as for a right click, with its popups saved.
void desktop_menu(const Record& record) {
    const auto button = find_first(record.bar->root(), is_task_button);
    if (!button) {
        log_line(record.log, "no task button");
        return;
    }
    const auto menu = prepare_context_menu(button);
    // Without a menu, nothing is opened or saved.
    if (!menu) return;
    popup::open_context_menu(button, menu);
    snapshot_popups(record.name, "vdmenu", record.log);
    popup::close_context_menus();
}

std::string layout_file_line(const Record& record) {
    const auto text =
        files::read_all(paths::join(record.desktops->data_folder(), virtual_desktops::layout_file_name));
    // "None" covers both a missing file and a file whose bytes are not valid UTF-8; anything else
    // is quoted through `quoted_text`.
    if (!text || !tlx::is_valid_utf8(*text)) return "desktops.txt: None";
    return fmt::format("desktops.txt: Some({})", quoted_text(*text));
}

std::vector<TimedStep> main_steps(const RecordPtr& r) {
    std::vector<TimedStep> steps{
        {100,
         [r] {
             record_desktops_state(*r, "before");
             switch_desktops_on_with_three();
         }},
        {800,
         [r] {
             record_desktops_state(*r, "enabled");
             save_desktops_capture(*r, "on");
         }},
        {100,
         [r] {
             // Journal writes are made to fail before the move and the switch, and the next two
             // state lines record the result; step 5 turns the failure off again.
             virtual_desktops::set_journal_writes_fail(true);
             move_first_to_desktop_2(*r);
         }},
        {500,
         [r] {
             record_desktops_state(*r, "journal failing, after a move to desktop 2");
             r->desktops->switch_to(1, false, nullptr);
         }},
        {500,
         [r] {
             record_desktops_state(*r, "journal failing, after a switch to desktop 2");
             virtual_desktops::set_journal_writes_fail(false);
         }},
        {100, [r] { move_first_to_desktop_2(*r); }},
        {800, [r] { record_desktops_state(*r, "moved first to desktop 2"); }},
        {100, [r] { r->desktops->switch_to(1, false, nullptr); }},
        {800,
         [r] {
             record_desktops_state(*r, "switched to desktop 2");
             save_desktops_capture(*r, "desktop2");
         }},
        {100, [r] { desktop_menu(*r); }},
        {300, [r] { r->desktops->switch_to(0, false, nullptr); }},
        {800, [r] { record_desktops_state(*r, "back on desktop 1"); }},
        {100,
         [r] {
             set_enabled(false);
             // The layout file's contents are logged right after the feature is switched off.
             log_line(r->log, layout_file_line(*r));
         }},
        {800,
         [r] {
             record_desktops_state(*r, "disabled");
             write_text(r->name + "-vd-report.txt", joined(*r->log));
             // Comes after the report is written, so the report's last line still shows the run's
             // own settings.
             put_settings_back(*r);
         }},
    };
    // The steps that begin with a state line (2, 4, 5, 7, 9, 12, 14).
    for (const std::size_t index : {1, 3, 4, 6, 8, 11, 13}) steps[index].step = after_settling(r, steps[index].step);
    return steps;
}

std::vector<TimedStep> rule_steps(const RecordPtr& r) {
    return {
        {100, [] { switch_desktops_on_with_three(); }},
        {800,
         [r] {
             record_rule_state(*r, "enabled");
             const HWND window = first_charmap(*r);
             // The rule is set only when the first window is tracked and has a program key;
             // otherwise the later lines record the state without a rule.
             const auto record = window ? r->tasks->find_window(window) : nullptr;
             if (const auto key = record ? shell_bridge::program_key(*record) : std::nullopt)
                 r->desktops->set_desktop_rule(*key, true, 1);
         }},
        {1000, [r] { record_rule_state(*r, "rule set (open window moved)"); }},
        {2500, [r] { record_rule_state(*r, "about 2.5 s later"); }},
        {1500, [r] { record_rule_state(*r, "new window opened about 1 s ago"); }},
        {3000, [r] { record_rule_state(*r, "about 4 s after"); }},
        {3000, [r] { record_rule_state(*r, "about 7 s after"); }},
        {4500, [r] { record_rule_state(*r, "about 11.5 s after (past the grace period)"); }},
        {100,
         [r] {
             set_enabled(false);
             // Logged after the feature is off and before the settings go back, so the last line
             // shows the disabled state.
             record_rule_state(*r, "disabled");
             put_settings_back(*r);
         }},
    };
}

// Hides the first Character Map window on desktop 2 (journalled first),
// leaves its handle for the outside driver and shows its program's buttons
// as icons only.
void hide_and_record(const Record& record) {
    const HWND window = first_charmap(record);
    if (!window) return;
    record.desktops->move_windows({window}, 1);
    // The handle is written as a decimal integer, the window pointer's value.
    write_text(hidden_window_file(), std::to_string(reinterpret_cast<std::intptr_t>(window)));
    const auto tracked = record.tasks->find_window(window);
    if (const auto key = tracked ? shell_bridge::program_key(*tracked) : std::nullopt) {
        zq_settings::SettingsEdit edit;
        // The icon-only list becomes exactly this one key, whatever it held before.
        edit.set_icon_only_programs({*key});
        zq_settings::update(std::move(edit));
    }
}

// The crash run ends with the crash step; the settings file holds the
// user's settings by then, while the running program still hides the window
// for the crash path to show.
std::vector<TimedStep> hide_steps(const RecordPtr& r, bool crash, std::function<void()> crash_step) {
    std::vector<TimedStep> steps{
        {100, [] { set_enabled(true); }},
        {800, [r] { hide_and_record(*r); }},
        {800, [r] { save_desktops_capture(*r, "iconprog"); }},
    };
    // The crash step is wrapped by `keeping_settings_file` too, but the earlier steps have already
    // put the file back by the time it runs.
    if (crash)
        steps.push_back({300, std::move(crash_step)});
    else
        steps.push_back({300, [r] { put_settings_back(*r); }});
    return steps;
}

bool prints(char32_t c) {
    // C0 controls, DEL and the C1 range do not print.
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
    // Invisible format characters and the line and paragraph separators.
    if ((c >= 0x200B && c <= 0x200F) || (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x2064) ||
        c == 0xFEFF || c == 0xAD)
        return false;
    return true;
}

}  // namespace

DesktopsRun desktops_run_of(const std::optional<std::wstring>& value) {
    // No value, and any value other than the three exact spellings, gives the main run; the
    // comparison is case-sensitive.
    if (!value) return DesktopsRun::main;
    if (*value == L"hide") return DesktopsRun::hide;
    if (*value == L"crash") return DesktopsRun::crash;
    if (*value == L"rule") return DesktopsRun::rule;
    return DesktopsRun::main;
}

std::vector<HWND> collect_task_windows(TasksService& tasks) {
    std::vector<HWND> found;
    for (const ApplicationWindowPtr& window : tasks.windows())
        if (window && is_charmap_window(*window)) found.push_back(window->handle());
    return found;
}

std::string quoted_text(std::string_view text) {
    std::string out = "\"";
    // The loop has no increment: `decode_utf8` moves `i` past the sequence it read, and `start`
    // keeps where that sequence began.
    for (std::size_t i = 0; i < text.size();) {
        const std::size_t start = i;
        const char32_t c = tlx::decode_utf8(text, i);
        switch (c) {
            // `continue` moves on to the next character, skipping the checks below.
            case U'"': out += "\\\""; continue;
            case U'\\': out += "\\\\"; continue;
            case U'\t': out += "\\t"; continue;
            case U'\r': out += "\\r"; continue;
            case U'\n': out += "\\n"; continue;
            case U'\0': out += "\\0"; continue;
            default: break;
        }
        // Each byte of an undecodable sequence is written on its own; a lone 0xFF byte, for
        // example, becomes \xff.
        if (c == tlx::invalid_code_point) {
            for (std::size_t b = start; b < i; ++b)
                out += fmt::format("\\x{:02x}", static_cast<unsigned char>(text[b]));
        } else if (!prints(c)) {
            out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
            // Printable characters are copied as their original UTF-8 bytes.
            out.append(text.substr(start, i - start));
        }
    }
    return out + "\"";
}

std::string hidden_window_file() {
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    // A zero result or one above MAX_PATH (the buffer was too small) leaves the folder empty, so
    // the file name is joined to an empty folder.
    const std::string folder = length > 0 && length <= MAX_PATH ? tlx::to_utf8(std::wstring_view(buffer, length)) : "";
    return paths::join(folder, "tallowin-hidden-test.txt");
}

void start_desktops_run(DesktopsRun run, const std::string& name, const std::shared_ptr<taskbar::Taskbar>& bar,
                        std::function<void()> crash) {
    // Nothing is scheduled unless the bar has services with both a tasks service and virtual
    // desktops.
    if (!bar || !bar->services()) return;
    const auto& services = *bar->services();
    if (!services.tasks || !services.virtual_desktops) return;
    auto record = std::make_shared<Record>();
    record->name = name;
    record->tasks = services.tasks;
    record->desktops = services.virtual_desktops;
    record->bar = bar;
    // The snapshot is taken before any step exists, so every step restores the user's values
    // rather than the run's.
    record->before = zq_settings::with(read_desktop_settings);
    std::vector<TimedStep> steps;
    switch (run) {
        case DesktopsRun::main: steps = main_steps(record); break;
        case DesktopsRun::rule: steps = rule_steps(record); break;
        case DesktopsRun::hide: steps = hide_steps(record, false, nullptr); break;
        case DesktopsRun::crash: steps = hide_steps(record, true, std::move(crash)); break;
    }
    const StepQueue queue = make_queue(keeping_settings_file(record, std::move(steps)));
    // Set before the first step is scheduled, so `after_settling` can lock the queue from the
    // first retry on.
    record->queue = queue;
    schedule_step(queue);
}

void scenario_desktops(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto bar = primary_bar(window_manager.get());
    // Runs only on a primary bar, and only when `may_change_settings` allows the run to change
    // settings.
    if (!bar || !may_change_settings()) return;
    start_desktops_run(desktops_run_of(paths::environment_variable(L"TALLOWIN_TEST_DESKTOPS")), name, bar,
                       [] { crash::raise_test_access_violation(); });
}

}  // namespace group_test
