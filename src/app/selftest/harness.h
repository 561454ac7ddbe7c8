#pragma once
// What every scripted self-test shares: the timed step queue of the
// scenarios and the 200 ms step chain of the interaction check, the two
// logs, the captures (PNG and tree dump), the element finders, synthetic
// clicks and key chords, the real-input mode and the texts the reports use.
// Everything runs on the UI thread; every file failure is ignored (a missing
// file is the only sign).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "xaml/tree/tree.h"

namespace host {
class HostWindow;
using HostWindowPtr = xaml::Rc<HostWindow>;
}  // namespace host

namespace group_test {

using Step = std::function<void()>;
using Ready = std::function<bool()>;
// How often a step that waits for its condition looks at it.
inline constexpr std::uint32_t ready_poll_ms = 50;
// How long such a step waits at most: a guard, far beyond what the
// program takes on a busy machine.
inline constexpr std::uint32_t ready_limit_ms = 30000;
struct TimedStep {
    std::uint32_t delay_ms = 0;
    Step step;
    // When given, the step waits after its delay until this holds (the
    // effect of the step before, a window, a popup), looking every
    // `ready_poll_ms`, at most `ready_limit_ms` more; then it runs all the
    // same, and its lines show what it found.
    Ready ready;
};
// The steps still to run, last step first (taking the back yields the next).
using StepQueue = std::shared_ptr<std::vector<TimedStep>>;
// The report lines of one scenario.
using ScenarioLog = std::shared_ptr<std::vector<std::string>>;

// A one-shot, unthrottled timer of the UI thread. Tests put in their own
// (time is theirs to drive); none given means the dispatcher's. The timer
// carries the self-test work current when it is armed (run_end.h): its
// callback runs with that work current.
using ArmTimer = std::function<void(std::uint32_t delay_ms, std::function<void()> callback)>;
void set_arm_timer_for_thread(ArmTimer arm);
void arm_timer(std::uint32_t delay_ms, std::function<void()> callback);
// After the delay, runs the callback once `ready` holds, looking every
// `ready_poll_ms`, at most `ready_limit_ms` (none: at once); the guard's
// end runs it all the same.
void arm_timer_when(std::uint32_t delay_ms, Ready ready, std::function<void()> callback);

// The queue of steps given in running order.
StepQueue make_queue(std::vector<TimedStep> steps_in_order);
// Takes the next step off the queue and arms its timer; the step runs (once
// it is ready, when it waits for a condition), then the next is scheduled,
// so a delay counts from the end of the step before. An empty queue ends
// the scenario without a timer.
void schedule_step(const StepQueue& queue);

ScenarioLog make_log();
// Appends the line to the report file when one is set (the file must exist:
// it is never created here), then to the log in every case.
void log_line(const ScenarioLog& log, std::string line);
void set_report_file(std::string path);
std::optional<std::string> report_file();
void clear_report_file_for_tests();

// The lines joined by one line feed, none after the last.
std::string joined(const std::vector<std::string>& lines);
// Writes the text to the path, replacing any file there; a failure is ignored.
void write_text(const std::string& path, std::string_view text);

// Finders over a subtree, depth first, parent before children.
xaml::ElementPtr find_first(const xaml::ElementPtr& root, const xaml::ElementPredicate& predicate);
std::vector<xaml::ElementPtr> find_all(const xaml::ElementPtr& root, const xaml::ElementPredicate& predicate);

bool is_task_list(const xaml::ElementPtr& element);
bool is_notify_icon(const xaml::ElementPtr& element);
bool is_input_language(const xaml::ElementPtr& element);
bool is_clock(const xaml::ElementPtr& element);
bool is_text_block(const xaml::ElementPtr& element);
bool is_tab_control(const xaml::ElementPtr& element);
bool is_text_box(const xaml::ElementPtr& element);
bool is_combo_box_item(const xaml::ElementPtr& element);
bool is_task_button(const xaml::ElementPtr& element);
bool is_group_task_button(const xaml::ElementPtr& element);
bool is_charmap_task_button(const xaml::ElementPtr& element);
bool is_lock_menu_item(const xaml::ElementPtr& element);

// The lParam of a mouse message: x in the low 16 bits, y above them.
std::intptr_t point_lparam(std::int32_t x, std::int32_t y);

// Posts button-down and button-up (button 0 left, 1 right) at the
// element's centre, in the window's client pixels. No move is posted.
void click_element(const host::HostWindowPtr& window, const xaml::ElementPtr& element, int button);

// Key chords go through one SendInput call (`winhelpers::send_key_chord`:
// each key pressed in order, then released in reverse order).
void press_escape();
void press_snip_chord();
// Moves the real cursor to the screen point and presses and releases the
// left button there.
void real_click(std::int32_t x, std::int32_t y);

// Whether the value of "TALLOWIN_TEST_MENUCLICK" asks for real input:
// exactly "real" or "snip".
bool is_real_input_value(const std::optional<std::wstring>& value);
bool real_input_mode();

// "0x" and lower-case hexadecimal.
std::string hex_handle(std::uint64_t handle);
// An optional number as "Some(n)" or "None".
std::string some_or_none(std::optional<std::int64_t> value);

// Every open popup of the thread saved as "<prefix>-grp-<step>-<i>.png" and
// ".txt", after the line "<step>: <n> popup(s)" added to the log only (not
// to the report file).
void snapshot_popups(const std::string& prefix, std::string_view step, const ScenarioLog& log);

}  // namespace group_test

namespace ui_test {

// The record of one interaction run.
struct UiTestContext {
    std::string name;
    xaml::ElementPtr root;
    host::HostWindowPtr window;
    std::vector<std::string> lines;
};
using UiTestStep = std::function<void(const std::shared_ptr<UiTestContext>& context)>;

void log(UiTestContext& context, std::string line);
// Runs the first step now and each further one 200 ms after the one before;
// with no step left, writes the lines to "<name>-interact.txt".
void run_next_step(const std::shared_ptr<UiTestContext>& context, std::vector<UiTestStep> steps);

// The root's keyboard-focused element as its display text, or "none".
std::string describe_focus(const xaml::ElementPtr& root);
// The first AccessText (access-key marks removed) or TextBlock whose text
// is exactly the given one.
xaml::ElementPtr find_text_element(const xaml::ElementPtr& root, std::string_view text);

// The element rendered at its window's size to the path.
void save_element_png(const xaml::ElementPtr& element, const host::HostWindowPtr& window, const std::string& path);
// Every open popup i as "<name>-<label>-<i>.png" (when it rendered) and
// ".txt" (its window rectangle, then its tree dump).
void snapshot_open_popups(const std::string& name, std::string_view label);
// Every open popup i as "<name>-taskbarmenu-<i>.png"; then the context
// menus close.
void capture_taskbar_menu(const std::string& name);

}  // namespace ui_test

namespace zq_settings {
struct Settings;
class SettingsEdit;
enum class SettingId : std::uint8_t;
}  // namespace zq_settings

class ApplicationWindow;
namespace virtual_desktops {
class VirtualDesktops;
}
typedef struct HWND__* HWND;

namespace group_test {

// Commits the edit when it changes anything.
void commit(zq_settings::SettingsEdit edit);

// Puts the named settings back to their values in `before`, in one commit;
// nothing is committed when they hold those values already.
void put_back_settings(const zq_settings::Settings& before, std::span<const zq_settings::SettingId> settings);

// Moves the real cursor to the screen point, then sends the button's press
// and its release (MOUSEEVENTF_ flags), each in its own SendInput call.
void real_button_click(std::int32_t x, std::int32_t y, std::uint32_t down, std::uint32_t up);

// The first of the windows, in the order given, whose program is Character
// Map (its path, in lower case, ends with "charmap.exe"); null when none is.
std::shared_ptr<ApplicationWindow> find_charmap_window(const std::vector<std::shared_ptr<ApplicationWindow>>& windows);

// The Header of the Character Map task button's "PinMenuItem" once the
// button's handler has prepared its menu (the menu is not opened); "no
// button", "no menu" or "no item" when that is missing.
std::string pin_menu_item_header(const xaml::ElementPtr& taskbar_root);

// A list of texts in square brackets, each in quoted form, ", " between.
std::string quoted_list(const std::vector<std::string>& texts);

// The user's temporary folder (GetTempPath2W where it exists, else
// GetTempPathW), without the backslash at its end; empty when unreadable.
std::string temp_folder();

// A folder that a scenario makes for itself. It may remove only what it
// made: a folder that was there before is somebody else's.
struct OwnFolder {
    std::string path;
    bool made = false;
};
// Creates the folder (and its missing parents); `made` only when this call
// created it.
OwnFolder make_own_folder(const std::string& path);
// Removes the folder with everything in it when the scenario made it. A link
// inside (junction, symbolic link) is removed as a link: what it points at
// stays. Failures are ignored.
void remove_own_folder(const OwnFolder& folder);
// The removal itself: the tree at the path, links never followed. False
// when something could not be removed.
bool remove_tree_without_following_links(const std::string& path);

// Whether the window's program path, in lower case, ends with "charmap.exe":
// the scenarios drive Character Map windows as known test windows.
bool is_charmap_window(ApplicationWindow& window);
// "<handle> desktop <d> visible <v>": d is Some(n) with the window's
// desktop counted from 1, or None when the desktops do not track it (or
// there are none); v is whether the window is visible.
std::string describe_desktop_window(HWND window, const virtual_desktops::VirtualDesktops* desktops);
// The same for the first Character Map window of the list; none without one.
std::optional<std::string> describe_charmap_window(const std::vector<std::shared_ptr<ApplicationWindow>>& windows,
                                                   const virtual_desktops::VirtualDesktops* desktops);
// The element's context menu, prepared as for a right click: the routed
// event "ContextMenuOpening" is raised from the element first (the menu is
// not opened). None, with nothing raised, when the element has no menu.
xaml::ElementPtr prepare_context_menu(const xaml::ElementPtr& element);

}  // namespace group_test
