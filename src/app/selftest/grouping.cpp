/*
 * Runs a timed self-test that moves the taskbar through several task-button grouping and
 * icons-only settings, and records the task list after each change. At each recorded step it logs
 * the list's line and saves a screenshot. It also left- and right-clicks a group button and
 * snapshots the popups that open. One shared GroupingRecord carries the scenario name, bar and log
 * into every queued step. The harness queue runs the steps in order, each after its delay and any
 * readiness check, and the last step restores the user's earlier settings and writes the report.
 */
#include <fmt/format.h>

#include "app/core/window_manager.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/taskbar.h"
#include "app/tasks/task_items.h"
#include "app/tasks/task_list.h"
#include "settings/store.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/types/types.h"

namespace group_test {

namespace {

using zq_settings::TaskButtonGroupingOption;

// Held through a shared_ptr so every queued lambda shares one log and keeps the bar alive until
// the last step has run.
struct GroupingRecord {
    std::string name;
    std::shared_ptr<taskbar::Taskbar> bar;
    ScenarioLog log;
};

// Reads the list's ButtonWidth property by type reflection. It gives "0" when the type has no such
// property or its value is neither a double nor an int, so the line always shows some width.
std::string width_text(const xaml::ElementPtr& list) {
    const auto member = types::find_member(list->type_id(), "ButtonWidth");
    if (!member || !member->is_property()) return "0";
    const xaml::Value value = xaml::Element::get_value(list, member->property);
    if (const auto d = value.as_double()) return fmt::format("{}", *d);
    if (const auto i = value.as_int()) return fmt::format("{}", *i);
    return "0";
}

// Puts only the given options into one edit and sends no update when the edit records no changes;
// for example set_grouping(std::nullopt, true) touches icons-only and leaves grouping as it is.
void set_grouping(std::optional<TaskButtonGroupingOption> grouping, std::optional<bool> icons_only) {
    zq_settings::SettingsEdit edit;
    if (grouping) edit.set_task_button_grouping(*grouping);
    if (icons_only) edit.set_show_task_icons_only(*icons_only);
    if (edit.changes().empty()) return;
    zq_settings::update(std::move(edit));
}

// The screenshot, named "<name>-grp-<label>.png", is saved only while the bar has a host window;
// the line is logged only when a task list is found.
void record_grouping_state(const GroupingRecord& record, std::string_view label) {
    if (const auto list = find_first(record.bar->root(), is_task_list))
        log_line(record.log, grouping_line(label, list));
    if (const auto window = record.bar->host_if_any())
        ui_test::save_element_png(record.bar->root(), *window, fmt::format("{}-grp-{}.png", record.name, label));
}

}  // namespace

// The case's line: the list's button width, its item count and items.
std::string grouping_line(std::string_view label, const xaml::ElementPtr& list) {
    // An entry with neither a group nor a window adds no text here but still counts in
    // entries.size(), so the button count can exceed the items listed.
    std::vector<std::string> items;
    const auto entries = TaskList::current_items(list);
    for (const TaskListEntry& entry : entries) {
        if (entry.group)
            items.push_back("[group] " + shell_bridge::group_label(*entry.group));
        else if (entry.window)
            items.push_back(entry.window->title());
    }
    // For example, label "always" with a width of 40 and two entries gives "always: button width
    // 40, 2 buttons: [group] A | B".
    return fmt::format("{}: button width {}, {} buttons: {}", label, width_text(list), entries.size(),
                       fmt::join(items, " | "));
}

void scenario_grouping(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto bar = primary_bar(window_manager.get());
    // Without a primary bar, or when settings may not be changed, nothing is scheduled and no
    // report is written.
    if (!bar || !may_change_settings()) return;
    const auto record = std::make_shared<GroupingRecord>(GroupingRecord{name, bar, make_log()});
    // Both settings are read before the first change so the final step can put them back.
    const auto before = zq_settings::with([](const zq_settings::Settings& s) {
        return std::pair{s.task_button_grouping, s.show_task_icons_only};
    });
    // Button 0 is a left click and 1 a right click. With log_missing set, a missing group button
    // or host window is logged instead of silently skipped.
    const auto click = [record](int button, bool log_missing) {
        const auto group = find_first(record->bar->root(), is_group_task_button);
        const auto window = record->bar->host_if_any();
        if (group && window)
            click_element(*window, group, button);
        else if (log_missing)
            log_line(record->log, "no group button");
    };
    // Closing the context menus after each snapshot is what lets the following popups_closed
    // checks pass.
    const auto popups = [record](std::string_view step) {
        snapshot_popups(record->name, step, record->log);
        popup::close_context_menus();
    };
    // The steps that look at the list wait until it shows a group (or none)
    // as the case asks, those after a click until a popup is open.
    const auto grouped = [record](bool wanted) -> Ready {
        return [record, wanted] { return (find_first(record->bar->root(), is_group_task_button) != nullptr) == wanted; };
    };
    const Ready popup_open = [] { return !popup::open_popups().empty(); };
    const Ready popups_closed = [] { return popup::open_popups().empty(); };
    // Each entry is a delay in milliseconds, an action and an optional readiness check; a check
    // that never passes only delays the action until the harness's poll limit, and the action then
    // runs anyway.
    schedule_step(make_queue({
        {300, [] { set_grouping(TaskButtonGroupingOption::Always, false); }},
        {700, [record] { record_grouping_state(*record, "always"); }, grouped(true)},
        {100, [click] { click(0, true); }},
        {500, [popups] { popups("list"); }, popup_open},
        {400, [click] { click(1, false); }, popups_closed},
        {500, [popups] { popups("menu"); }, popup_open},
        {300, [] { set_grouping(std::nullopt, true); }, popups_closed},
        {700, [record] { record_grouping_state(*record, "icons-always"); }, grouped(true)},
        {100, [] { set_grouping(TaskButtonGroupingOption::Never, std::nullopt); }},
        {700, [record] { record_grouping_state(*record, "icons-never"); }, grouped(false)},
        {100, [] { set_grouping(TaskButtonGroupingOption::WhenFull, false); }},
        {700, [record] { record_grouping_state(*record, "whenfull"); }, grouped(false)},
        {100,
         [record, before] {
             // The user's own grouping comes back (not a fixed "never").
             set_grouping(before.first, before.second);
             // Written after the restore, so the report holds every line logged in the steps
             // before.
             write_text(record->name + "-grp-report.txt", joined(*record->log));
         }},
    }));
}

}  // namespace group_test
