#pragma once
// The self-tests the run's switches start (see app/core/app.h for their
// timers), and what they share: the guard that keeps them off the user's
// own data folder and the settings they put back when they end.

#include <memory>
#include <string>
#include <string_view>

#include "xaml/tree/tree.h"

class WindowManager;

namespace taskbar {
class Taskbar;
}

namespace group_test {

// Whether the data folder is one the self-tests may change: another than
// the user's normal folder (letter case, slash kind and trailing slashes
// aside), as only "--data-dir" gives.
bool may_change_data_folder(std::string_view data_folder, std::string_view normal_folder);
// The same for the running program.
bool may_change_settings();

// The primary taskbar as the program's own bar; none when there is none.
std::shared_ptr<taskbar::Taskbar> primary_bar(const WindowManager* window_manager);

// "<label>: button width <w>, <n> buttons: <items>" of a task list: each
// window by its title, each group as "[group] <label>", joined by " | ".
std::string grouping_line(std::string_view label, const xaml::ElementPtr& list);

// The grouping scenario: the task list through the grouping and icons-only
// settings, each case's line and capture, the popups of a group button's
// left and right click, "<name>-grp-report.txt"; the two settings are put
// back as they were.
void scenario_grouping(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);
void scenario_desktops(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);

}  // namespace group_test

namespace ui_test {

// The snapshot run's phases after the taskbars: the open popups, and what
// "TALLOWIN_TEST_PROPERTIES", "TALLOWIN_TEST_BUGS" and
// "TALLOWIN_TEST_POPUPS" ask for.
void run_snapshot_checks(const WindowManager& window_manager, const std::string& name);

// The Win+1 probes with the program's Win+number hotkeys on and off, the
// three lines of "<name>-bugs.txt"; the setting is put back as it was.
std::string hotkey_probe_report();

}  // namespace ui_test
