#pragma once
// The self-tests the run's switches start (see app/core/app.h for their
// timers), and what they share: the guard that keeps them off the user's
// own data folder and the settings they put back when they end.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/selftest/harness.h"
#include "settings/record.h"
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
// The combo-box and menu-click scenarios (clicks.h), each run only where
// the guard lets it change settings.
void scenario_combo(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);
void scenario_menuclick(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);

// The features scenario: Character Map pinned to and unpinned from Quick
// Launch in a folder of the run's own in %TEMP%, the first tray icon's
// menu, the window search typed into and chosen from,
// "<name>-feat-report.txt"; `QuickLaunchPath` is put back, the shortcut
// taken out of the Recycle Bin again and the folder removed.
void scenario_features(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);
// Its pin lines: the first Character Map window of `windows` pinned into
// the Quick Launch folder `folder`, its task button's menu before and
// after, unpinned, the entries left in the folder. The shortcut's path when
// unpinning sent it to the Recycle Bin.
std::optional<std::string> pin_test(const std::vector<std::shared_ptr<ApplicationWindow>>& windows,
                                    const xaml::ElementPtr& taskbar_root, const std::string& folder,
                                    const ScenarioLog& log);

// The input-language scenario: the indicator shown, its layout menu opened
// and the open popups recorded, "<name>-lang-report.txt"; the indicator
// setting is put back.
void scenario_language(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);

// The usability scenario: keyboard modes, clock, folder toolbar, recent
// items, virtual desktops and the settings search, "<name>-use-report.txt".
void scenario_usability(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);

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

// The interaction check ("TALLOWIN_TEST_INTERACT"): opens the properties
// window on the primary bar's screen and, 500 ms later, starts its steps;
// only on a data folder the self-tests may change.
void scenario_interact(const std::string& name, const std::shared_ptr<WindowManager>& window_manager);
// The 20 steps against the window that shows the root (none: nothing runs),
// one every 200 ms, their lines written to "<name>-interact.txt"; the
// settings they move are put back after the last.
void start_interaction_steps(const std::string& name, const xaml::ElementPtr& root);
// The texts of its lines: the icon-inversion mode by its value's name, a
// number as the shortest text that reads back the same, an element's box
// in its root's coordinates as "Rect { x: 1.0, y: ... }".
std::string invert_mode_text(zq_settings::InvertIconsOption mode);
std::string number_text(double value);
struct ElementBox {
    double x = 0, y = 0, width = 0, height = 0;
};
ElementBox box_in_root(const xaml::ElementPtr& element);
std::string rect_text(const ElementBox& box);

}  // namespace ui_test
