#pragma once
// The virtual-desktop scenario ("TALLOWIN_TEST_DESKTOPS"): the program's own
// desktops driven with the Character Map windows that the outside driver
// opened, each step's state as a report line, captures of the bar and of a
// task button's menu. The variable's value picks the run: "hide" hides the
// first Character Map window and records its handle, "crash" does the same
// and then crashes (the crash path shows the window again), "rule" ties the
// program to desktop 2 for a while, anything else is the main run.
//
// It runs only in a data folder other than the user's own. After each step
// the settings file holds the user's desktop settings again (the running
// program keeps the run's), and the last step puts them back in the program
// too: however the run ends (cut short, by its crash, killed), the next
// start finds them as they were. Windows it hid come back through the
// program's end, the crash path or the watchdog, from the journal.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class TasksService;
typedef struct HWND__* HWND;

namespace taskbar {
class Taskbar;
}

namespace group_test {

enum class DesktopsRun { main, hide, crash, rule };

// The run a value of "TALLOWIN_TEST_DESKTOPS" asks for: exactly "hide",
// "crash" or "rule"; every other value (none too) is the main run.
DesktopsRun desktops_run_of(const std::optional<std::wstring>& value);

// The tracked windows whose program path, in lower case, ends with
// "charmap.exe", in the tasks service's order.
std::vector<HWND> collect_task_windows(TasksService& tasks);

// The text between double quotes; a double quote, a backslash, a tab, CR,
// LF and NUL escaped with a backslash (\" \\ \t \r \n \0), any other
// character that does not print as \u{hex}.
std::string quoted_text(std::string_view text);

// Where the hidden-window run writes the handle of the window it hid: the
// file "tallowin-hidden-test.txt" in the user's temporary folder.
std::string hidden_window_file();

// Builds the run's steps for the bar and starts them. `crash` is the crash
// run's last step (the crash self-test's fault in the program).
void start_desktops_run(DesktopsRun run, const std::string& name, const std::shared_ptr<taskbar::Taskbar>& bar,
                        std::function<void()> crash);

}  // namespace group_test
