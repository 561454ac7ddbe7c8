#pragma once
// The task list: the control "Tallowin.Controls.TaskList" in the middle of
// every taskbar, with the view "Controls/TaskList.xaml". It makes the
// `TaskListItems` of its taskbar over the tasks service in its "Tasks"
// property, decides which windows its bar shows (the window filter: task
// windows of the current virtual desktop, and with several bars those of
// its screen), shows one task button per entry in a wrap panel inside a
// scroll viewer, sizes the buttons (`update_layout`), follows the settings
// that change grouping and sizing, and answers Win+number.
//
// `TaskList` is the code-behind record attached to the control's root
// element; the static members are the control's behaviour, taking the
// element. UI thread only; every callback holds the element weakly.

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/tasks/task_host.h"
#include "app/tasks/task_items.h"
#include "settings/record.h"
#include "xaml/tree/tree.h"

class TaskList {
public:
    std::shared_ptr<TaskListItems> items;
    std::shared_ptr<TaskHost> host;
    std::optional<std::uint64_t> settings_token;
    std::optional<std::uint64_t> hotkey_token;
    std::optional<std::uint64_t> desktops_token;
    double button_width = 0;
    double min_button_width = 0;
    double margin_left = 0;
    double margin_right = 0;
    double icon_content_width = 0;
    // The buttons' height the icon-only width was measured at; 0: measure again.
    double icon_content_height = 0;
    std::uint64_t items_token = 0;
    std::uint32_t layout_retries = 0;
    std::uint64_t layout_runs = 0;  // how often the sizing ran
    bool bound = false;
    bool scrollable = false;
    bool layout_posted = false;  // a sizing run waits in the dispatcher's queue
    bool layout_retry_set = false;  // a sizing run waits for the icon-only width's timer

    // The control's constructor (the type's initializer).
    static void construct(const xaml::ElementPtr& element);
    // The view's handlers by name; unknown names do nothing.
    static void run_handler(const xaml::ElementPtr& element, std::string_view handler, xaml::EventArgs& args);

    // The theme's button sizes, then `bind`.
    static void load_button_metrics(const xaml::ElementPtr& element);
    // Makes the list's items and subscriptions once "Tasks" holds the tasks
    // service and the element has a taskbar; nothing while bound.
    static void bind(const xaml::ElementPtr& element);
    static void unbind(const xaml::ElementPtr& element);

    // The entries in display order; none while unbound.
    static std::vector<TaskListEntry> current_items(const xaml::ElementPtr& element);
    // Win+number: the button at the index (0 for Win+1 ... 9 for Win+0).
    static void on_win_number(const xaml::ElementPtr& element, std::uint32_t index, bool shift);
    static void on_setting_changed(const xaml::ElementPtr& element, zq_settings::SettingId code);
    // The virtual desktops changed (a switch, a window moved): the list
    // filters its windows again.
    static void on_desktops_changed(const xaml::ElementPtr& element);

    // The sizing of the buttons (see task_sizing.h).
    static void update_layout(const xaml::ElementPtr& element);
    // Runs `update_layout` after the current work, once however often asked.
    static void post_layout(const xaml::ElementPtr& element);
    // Switches the scroll viewer's vertical scroll bar on (Auto) or off.
    static void set_scrollable(const xaml::ElementPtr& element, bool scrollable);

    // Whether this list's bar shows the window.
    static bool window_filter(const std::shared_ptr<TaskHost>& host, ApplicationWindow& window);
};
