/*
 * Provides the helpers the self-test scenarios share: timers with readiness polling, step queues,
 * logging to memory and a report file, searches of the element tree, posted and real input, and
 * popup and element snapshots. It also covers settings restore and temporary folders. Every timer
 * goes through arm_timer, which keeps the current work token pending and uses the thread's
 * ArmTimer hook if one is set, else the dispatcher. schedule_step arms one step at a time, so each
 * delay counts from the end of the step before. The ui_test runner spaces its steps 200 ms apart
 * and writes an "-interact.txt" report once they are all done.
 */
#include "app/selftest/harness.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "app/desktops/virtual_desktops.h"
#include "app/selftest/run_end.h"
#include "app/tasks/task_items.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/pixel_rect.h"
#include "base/text.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "xaml/layout/dump.h"
#include "xaml/popup/context_menu.h"
#include "xaml/popup/popup_element.h"
#include "xaml/render/offscreen.h"
#include "xaml/text/params.h"
#include "xaml/types/lexical.h"
#include "xaml/types/matrix.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"
#include "xaml/window/routed_events.h"

namespace group_test {

namespace {

// Thread-local, so a timer hook or report path set on one thread has no effect on another.
struct ThreadState {
    ArmTimer arm;
    std::optional<std::string> report_file;
};

ThreadState& state() {
    thread_local ThreadState s;
    return s;
}

std::string_view type_name_of(const xaml::ElementPtr& element) {
    return element ? types::type_name(element->type_id()) : std::string_view();
}

bool is_kind(const xaml::ElementPtr& element, std::string_view base) {
    return element && types::is_subtype_named(element->type_id(), base);
}

// The element must not be null; a type without a property of that name gives a null value.
xaml::Value property_by_name(const xaml::ElementPtr& element, std::string_view name) {
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property()) return xaml::Value::null();
    return xaml::Element::get_value(element, member->property);
}

xaml::Value data_context(const xaml::ElementPtr& element) {
    return xaml::Element::get_value(element, xaml::PropertyIds::get().framework_element_data_context);
}

// Only ASCII A to Z are changed; other bytes, including UTF-8 sequences, pass through unchanged.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

void set_arm_timer_for_thread(ArmTimer arm) {
    state().arm = std::move(arm);
}

void arm_timer(std::uint32_t delay_ms, std::function<void()> callback) {
    // The timer belongs to the work that armed it: that work stays pending
    // until the callback has run (and so do the timers it arms).
    if (self_tests::WorkToken work = self_tests::current_work())
        callback = [work = std::move(work), inner = std::move(callback)] {
            const self_tests::WorkScope scope(work);
            inner();
        };
    // A hook set for the thread replaces the dispatcher timer entirely and receives the already
    // wrapped callback.
    if (const ArmTimer& arm = state().arm) {
        arm(delay_ms, std::move(callback));
        return;
    }
    (void)dispatcher::set_timer(delay_ms, false, std::move(callback));
}

namespace {

// Polls every ready_poll_ms until ready() is true or waited reaches ready_limit_ms, then runs the
// callback either way; a null ready runs it at once. After n polls waited is n times
// ready_poll_ms.
void run_when_ready(const Ready& ready, std::uint32_t waited, const std::function<void()>& callback) {
    if (ready && waited < ready_limit_ms && !ready()) {
        arm_timer(ready_poll_ms, [ready, waited, callback] { run_when_ready(ready, waited + ready_poll_ms, callback); });
        return;
    }
    if (callback) callback();
}

}  // namespace

// Polling starts only once the first delay has passed, so the total wait is the delay plus at most
// about ready_limit_ms.
void arm_timer_when(std::uint32_t delay_ms, Ready ready, std::function<void()> callback) {
    arm_timer(delay_ms, [ready = std::move(ready), callback = std::move(callback)] { run_when_ready(ready, 0, callback); });
}

// Reversed so schedule_step can take the next step from the back with pop_back; the steps still
// run in the order given.
StepQueue make_queue(std::vector<TimedStep> steps_in_order) {
    std::reverse(steps_in_order.begin(), steps_in_order.end());
    return std::make_shared<std::vector<TimedStep>>(std::move(steps_in_order));
}

// The next step is armed only after the previous one has run, so delays add up: 300 then 700 puts
// the second step about 1000 ms after the call, plus any readiness waits. The lambda's copy of the
// queue keeps it alive.
void schedule_step(const StepQueue& queue) {
    if (!queue || queue->empty()) return;
    TimedStep next = std::move(queue->back());
    queue->pop_back();
    arm_timer_when(next.delay_ms, std::move(next.ready), [queue, step = std::move(next.step)] {
        if (step) step();
        schedule_step(queue);
    });
}

ScenarioLog make_log() {
    return std::make_shared<std::vector<std::string>>();
}

// The report file is opened for each line with OPEN_EXISTING, so it is never created here, and
// open or write failures are ignored. The line still goes to the in-memory log when one is given.
void log_line(const ScenarioLog& log, std::string line) {
    if (const auto& path = state().report_file) {
        // Appending only: a report file deleted meanwhile stays missing.
        HANDLE file = CreateFileW(tlx::to_wide(*path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file != INVALID_HANDLE_VALUE) {
            const std::string text = line + "\n";
            DWORD written = 0;
            (void)WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
            CloseHandle(file);
        }
    }
    if (log) log->push_back(std::move(line));
}

void set_report_file(std::string path) {
    state().report_file = std::move(path);
}

std::optional<std::string> report_file() {
    return state().report_file;
}

void clear_report_file_for_tests() {
    state().report_file.reset();
}

// Lines are joined by newlines with none at the end; an empty list gives an empty string.
std::string joined(const std::vector<std::string>& lines) {
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i) text += '\n';
        text += lines[i];
    }
    return text;
}

void write_text(const std::string& path, std::string_view text) {
    (void)files::write_all_flushed(path, text);
}

// The walk covers the whole subtree, but once a match is found the predicate is no longer called
// and the first match in visit order is kept.
xaml::ElementPtr find_first(const xaml::ElementPtr& root, const xaml::ElementPredicate& predicate) {
    xaml::ElementPtr found;
    if (!root) return found;
    xaml::Element::visit_subtree(root, [&](const xaml::ElementPtr& element) {
        if (!found && predicate(element)) found = element;
    });
    return found;
}

std::vector<xaml::ElementPtr> find_all(const xaml::ElementPtr& root, const xaml::ElementPredicate& predicate) {
    std::vector<xaml::ElementPtr> found;
    if (!root) return found;
    xaml::Element::visit_subtree(root, [&](const xaml::ElementPtr& element) {
        if (predicate(element)) found.push_back(element);
    });
    return found;
}

// A suffix match, so any type name ending in "TaskList" counts.
bool is_task_list(const xaml::ElementPtr& element) {
    return type_name_of(element).ends_with("TaskList");
}
bool is_notify_icon(const xaml::ElementPtr& element) {
    return type_name_of(element) == "Tallowin.Controls.NotifyIcon";
}
bool is_input_language(const xaml::ElementPtr& element) {
    return type_name_of(element) == "Tallowin.Controls.InputLanguage";
}
bool is_clock(const xaml::ElementPtr& element) {
    return type_name_of(element) == "Tallowin.Controls.Clock";
}
bool is_text_block(const xaml::ElementPtr& element) {
    return is_kind(element, "TextBlock");
}
bool is_tab_control(const xaml::ElementPtr& element) {
    return is_kind(element, "TabControl");
}
bool is_text_box(const xaml::ElementPtr& element) {
    return is_kind(element, "TextBox");
}
bool is_combo_box_item(const xaml::ElementPtr& element) {
    return is_kind(element, "ComboBoxItem");
}
// Matched by the element's name "AppButton", not by its type.
bool is_task_button(const xaml::ElementPtr& element) {
    if (!element) return false;
    const auto name = xaml::Element::name(element);
    return name && std::string_view(*name) == "AppButton";
}
// A task button whose data context maps to a task group.
bool is_group_task_button(const xaml::ElementPtr& element) {
    return is_task_button(element) && shell_bridge::task_group_of(data_context(element)) != nullptr;
}
bool is_charmap_task_button(const xaml::ElementPtr& element) {
    if (!is_task_button(element)) return false;
    const auto window = shell_bridge::window_handle_of(data_context(element));
    return window && is_charmap_window(*window);
}
// The Header text must contain "Lock", with that exact case.
bool is_lock_menu_item(const xaml::ElementPtr& element) {
    if (!is_kind(element, "MenuItem")) return false;
    return property_by_name(element, "Header").to_text().find("Lock") != std::string::npos;
}

// Each coordinate is cut to its low 16 bits; a negative value keeps its two's-complement low word,
// as mouse messages carry it.
std::intptr_t point_lparam(std::int32_t x, std::int32_t y) {
    return static_cast<std::intptr_t>(MAKELPARAM(static_cast<WORD>(x), static_cast<WORD>(y)));
}

// Posts a down and an up at the element's centre, measured from the window rectangle's top-left.
// Button 1 is right and any other value is left; the up message carries no held-button flags. The
// messages are posted, so the click is handled later, which is why callers wait for a popup.
void click_element(const host::HostWindowPtr& window, const xaml::ElementPtr& element, int button) {
    if (!window || !element) return;
    const xaml::Size size = xaml::Element::layout(element)->render_size;
    const xaml::Point screen = host::HostWindow::to_screen(window, element, {size.width / 2, size.height / 2});
    RECT rect{};
    GetWindowRect(window->hwnd(), &rect);
    const std::intptr_t at = point_lparam(tlx::truncate_to_pixel(screen.x - rect.left), tlx::truncate_to_pixel(screen.y - rect.top));
    const bool right = button == 1;
    PostMessageW(window->hwnd(), right ? WM_RBUTTONDOWN : WM_LBUTTONDOWN, right ? MK_RBUTTON : MK_LBUTTON, at);
    PostMessageW(window->hwnd(), right ? WM_RBUTTONUP : WM_LBUTTONUP, 0, at);
}

void press_escape() {
    winhelpers::send_key_chord({VK_ESCAPE});
}

void press_snip_chord() {
    winhelpers::send_key_chord({VK_LWIN, VK_SHIFT, 'S'});
}

// Unlike click_element, this moves the real cursor and injects system input.
void real_click(std::int32_t x, std::int32_t y) {
    real_button_click(x, y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
}

// Only the exact values "real" and "snip" turn the mode on.
bool is_real_input_value(const std::optional<std::wstring>& value) {
    return value && (*value == L"real" || *value == L"snip");
}

bool real_input_mode() {
    return is_real_input_value(paths::environment_variable(L"TALLOWIN_TEST_MENUCLICK"));
}

// Lowercase hex without padding, for example 255 gives "0xff".
std::string hex_handle(std::uint64_t handle) {
    return fmt::format("0x{:x}", handle);
}

// For example 3 gives "Some(3)", no value gives "None".
std::string some_or_none(std::optional<std::int64_t> value) {
    return value ? fmt::format("Some({})", *value) : std::string("None");
}

void snapshot_popups(const std::string& prefix, std::string_view step, const ScenarioLog& log) {
    const auto popups = popup::open_popups();
    // The count stays in the scenario's log: it never reaches a report file.
    if (log) log->push_back(fmt::format("{}: {} popup(s)", step, popups.size()));
    // Popup i gets "<prefix>-grp-<step>-<i>.png" and a matching ".txt" holding its layout dump.
    for (std::size_t i = 0; i < popups.size(); ++i) {
        const std::string name = fmt::format("{}-grp-{}-{}", prefix, step, i);
        ui_test::save_element_png(popups[i].first, popups[i].second, name + ".png");
        std::string dump;
        layout::dump_tree(popups[i].first, 0, dump);
        write_text(name + ".txt", dump);
    }
}

}  // namespace group_test

namespace ui_test {

namespace {

// The window's size in pixels and its scale; none without a window.
struct WindowPixels {
    // Width and height are the window rectangle's size in physical pixels.
    double width = 0;
    double height = 0;
    // The window's scale; 1 when the window reports none above zero.
    double scale = 1;
    RECT rect{};
};

// !(scale > 0) also catches NaN, so a bad scale falls back to 1.
std::optional<WindowPixels> window_pixels(const host::HostWindowPtr& window) {
    WindowPixels pixels;
    if (!window || !GetWindowRect(window->hwnd(), &pixels.rect)) return std::nullopt;
    pixels.width = pixels.rect.right - pixels.rect.left;
    pixels.height = pixels.rect.bottom - pixels.rect.top;
    pixels.scale = window->state()->scale;
    if (!(pixels.scale > 0)) pixels.scale = 1;
    return pixels;
}

bool render_at_window_size(const xaml::ElementPtr& element, const host::HostWindowPtr& window,
                           const std::string& path) {
    const auto pixels = window_pixels(window);
    if (!pixels || !element) return false;
    // Renders at logical size with the window's scale, so the image matches the window in pixels;
    // a 1920 by 48 window at 1.5 renders 1280 by 32 at scale 1.5.
    const auto rendered =
        render::render_to_pixels(element, pixels->width / pixels->scale, pixels->height / pixels->scale, pixels->scale);
    if (!rendered) return false;
    (void)render::save_png(*rendered, path);
    // True once rendering succeeded, whether or not the PNG was saved.
    return true;
}

}  // namespace

void log(UiTestContext& context, std::string line) {
    context.lines.push_back(std::move(line));
}

// Runs the first step at once and the rest 200 ms apart by moving the remaining steps into the
// timer. An empty list writes "<name>-interact.txt" straight away.
void run_next_step(const std::shared_ptr<UiTestContext>& context, std::vector<UiTestStep> steps) {
    if (!context) return;
    if (steps.empty()) {
        group_test::write_text(context->name + "-interact.txt", group_test::joined(context->lines));
        return;
    }
    const UiTestStep step = std::move(steps.front());
    steps.erase(steps.begin());
    if (step) step(context);
    group_test::arm_timer(200, [context, rest = std::move(steps)]() mutable { run_next_step(context, std::move(rest)); });
}

std::string describe_focus(const xaml::ElementPtr& root) {
    const xaml::ElementPtr focused = root ? focus::focused_element(root) : nullptr;
    return focused ? xaml::Element::fmt_display(focused) : std::string("none");
}

// AccessText is compared after parse_access_text and TextBlock by its raw Text; any other type, or
// a non-string Text, never matches.
xaml::ElementPtr find_text_element(const xaml::ElementPtr& root, std::string_view text) {
    return group_test::find_first(root, [text](const xaml::ElementPtr& element) {
        const bool access = types::is_subtype_named(element->type_id(), "AccessText");
        if (!access && !types::is_subtype_named(element->type_id(), "TextBlock")) return false;
        const auto member = types::find_member(element->type_id(), "Text");
        if (!member || !member->is_property()) return false;
        const xaml::Value value = xaml::Element::get_value(element, member->property);
        const std::string* shown = value.as_string();
        if (!shown) return false;
        return access ? text::parse_access_text(*shown) == text : *shown == text;
    });
}

void save_element_png(const xaml::ElementPtr& element, const host::HostWindowPtr& window, const std::string& path) {
    (void)render_at_window_size(element, window, path);
}

// Each popup's text file begins with its window rectangle, all zeros when there is none, followed
// by the layout dump.
void snapshot_open_popups(const std::string& name, std::string_view label) {
    const auto popups = popup::open_popups();
    for (std::size_t i = 0; i < popups.size(); ++i) {
        const auto& [content, window] = popups[i];
        const std::string prefix = fmt::format("{}-{}-{}", name, label, i);
        (void)render_at_window_size(content, window, prefix + ".png");
        const auto pixels = window_pixels(window);
        const RECT r = pixels ? pixels->rect : RECT{};
        std::string text = fmt::format("rect ({}, {}, {}, {})\n", r.left, r.top, r.right, r.bottom);
        layout::dump_tree(content, 0, text);
        group_test::write_text(prefix + ".txt", text);
    }
}

// Captures every open popup, then closes the context menus.
void capture_taskbar_menu(const std::string& name) {
    const auto popups = popup::open_popups();
    for (std::size_t i = 0; i < popups.size(); ++i)
        (void)render_at_window_size(popups[i].first, popups[i].second, fmt::format("{}-taskbarmenu-{}.png", name, i));
    popup::close_context_menus();
}

}  // namespace ui_test

namespace group_test {

void commit(zq_settings::SettingsEdit edit) {
    if (!edit.changes().empty()) zq_settings::update(std::move(edit));
}

// Only settings that before holds a value for are put back; the others keep their current values,
// and an empty edit sends nothing.
void put_back_settings(const zq_settings::Settings& before, std::span<const zq_settings::SettingId> settings) {
    zq_settings::SettingsEdit edit;
    for (const zq_settings::SettingId id : settings)
        if (const auto value = before.get_value(id)) (void)edit.set_value(id, *value);
    if (!edit.changes().empty()) zq_settings::update(std::move(edit));
}

// Down and up go as separate SendInput calls without coordinates, so they land wherever
// SetCursorPos left the cursor; return values are ignored.
void real_button_click(std::int32_t x, std::int32_t y, std::uint32_t down, std::uint32_t up) {
    SetCursorPos(x, y);
    for (const DWORD flags : {down, up}) {
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = flags;
        SendInput(1, &input, sizeof(INPUT));
    }
}

std::shared_ptr<ApplicationWindow> find_charmap_window(const std::vector<std::shared_ptr<ApplicationWindow>>& windows) {
    for (const auto& window : windows)
        if (window && is_charmap_window(*window)) return window;
    return nullptr;
}

// Each missing piece gives its own short text instead of a header, so the caller can log why.
std::string pin_menu_item_header(const xaml::ElementPtr& taskbar_root) {
    const xaml::ElementPtr button = find_first(taskbar_root, is_charmap_task_button);
    if (!button) return "no button";
    // The button's own handler fills the menu in, as for a right click.
    const xaml::ElementPtr menu = prepare_context_menu(button);
    if (!menu) return "no menu";
    const xaml::ElementPtr item = xaml::Element::find_name(menu, "PinMenuItem");
    if (!item) return "no item";
    return property_by_name(item, "Header").to_text();
}

std::string quoted_list(const std::vector<std::string>& texts) {
    std::string out = "[";
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i) out += ", ";
        out += xaml::lex::quote(texts[i]);
    }
    return out + "]";
}

// GetTempPath2W is looked up at run time and GetTempPathW used when it is absent.
std::string temp_folder() {
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Windows 11's form where there is one (it keeps SYSTEM's apart).
    const auto path2 = reinterpret_cast<GetTempPath2>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD length = path2 ? path2(MAX_PATH + 1, buffer) : GetTempPathW(MAX_PATH + 1, buffer);
    // Zero means failure and a length above MAX_PATH is the size needed, not a path; both give an
    // empty string.
    if (!length || length > MAX_PATH) return {};
    std::string path = tlx::to_utf8(std::wstring_view(buffer, length));
    while (path.size() > 3 && (path.back() == '\\' || path.back() == '/')) path.pop_back();
    return path;
}

// Parent folders are created first, and a failure there only makes CreateDirectoryW fail in turn.
OwnFolder make_own_folder(const std::string& path) {
    OwnFolder folder{path, false};
    const std::string parent = files::parent_folder(path);
    if (!parent.empty()) (void)files::create_folders(parent);
    // Only a folder this call creates is the scenario's; one that exists
    // already (or anything else under that name) is left as it is.
    folder.made = CreateDirectoryW(tlx::to_wide(path).c_str(), nullptr) != FALSE;
    return folder;
}

// A path that no longer exists counts as removed, and read-only is cleared before deleting.
// Entries are collected before any is removed, so removal does not disturb the enumeration. Each
// entry is tried even after a failure, and any failure makes the result false.
bool remove_tree_without_following_links(const std::string& path) {
    const std::wstring wide = tlx::to_wide(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return GetLastError() == ERROR_FILE_NOT_FOUND;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        SetFileAttributesW(wide.c_str(), attributes & ~static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
    if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) return DeleteFileW(wide.c_str()) != FALSE;
    // A link to a folder goes as a link; only a real folder is entered.
    bool all = true;
    if (!(attributes & FILE_ATTRIBUTE_REPARSE_POINT)) {
        std::vector<std::string> entries;
        WIN32_FIND_DATAW found;
        const HANDLE search = FindFirstFileW((wide + L"\\*").c_str(), &found);
        if (search != INVALID_HANDLE_VALUE) {
            do {
                const std::wstring_view entry = found.cFileName;
                if (entry != L"." && entry != L"..") entries.push_back(path + "\\" + tlx::to_utf8(entry));
            } while (FindNextFileW(search, &found));
            FindClose(search);
        }
        for (const std::string& entry : entries) all = remove_tree_without_following_links(entry) && all;
    }
    return RemoveDirectoryW(wide.c_str()) != FALSE && all;
}

// Does nothing for a folder this run did not create.
void remove_own_folder(const OwnFolder& folder) {
    if (folder.made && !folder.path.empty()) (void)remove_tree_without_following_links(folder.path);
}

// Case-insensitive suffix check, so "C:\Tools\MyCharMap.exe" matches too.
bool is_charmap_window(ApplicationWindow& window) {
    return lower(window.process_path()).ends_with("charmap.exe");
}

std::string describe_desktop_window(HWND window, const virtual_desktops::VirtualDesktops* desktops) {
    std::optional<std::int64_t> desktop;
    // Zero-based desktop indexes are shown one-based: index 0 prints "desktop Some(1)"; no
    // desktops, or no desktop for the window, prints "None".
    if (desktops)
        if (const auto index = desktops->desktop_of_window(window)) desktop = static_cast<std::int64_t>(*index) + 1;
    return fmt::format("{} desktop {} visible {}", hex_handle(reinterpret_cast<std::uintptr_t>(window)),
                       some_or_none(desktop), IsWindowVisible(window) ? "true" : "false");
}

std::optional<std::string> describe_charmap_window(const std::vector<std::shared_ptr<ApplicationWindow>>& windows,
                                                   const virtual_desktops::VirtualDesktops* desktops) {
    const auto window = find_charmap_window(windows);
    if (!window) return std::nullopt;
    return describe_desktop_window(window->handle(), desktops);
}

// Bubbles a ContextMenuOpening event from the element so its handlers can fill the menu without it
// being shown; null when the element has no context menu.
xaml::ElementPtr prepare_context_menu(const xaml::ElementPtr& element) {
    xaml::ElementPtr menu = element ? popup::context_menu_of(element) : nullptr;
    if (!menu) return nullptr;
    xaml::EventArgs opening;
    opening.name = xaml::make_text("ContextMenuOpening");
    opening.source = element;
    host::bubble(opening);
    return menu;
}

}  // namespace group_test
