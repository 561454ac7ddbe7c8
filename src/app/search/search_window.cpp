/*
 * Builds and drives one window-switcher popup per UI thread. update_results collects the windows
 * the tasks service shows in the taskbar and sorts them by the system z-order. It then appends
 * windows tracked on other virtual desktops and filters everything by the search box text into
 * matches. render_rows turns the current Page of matches into row elements, and show_selection
 * paints the selected row. Text changes, keys, the wheel and mouse events all work on one shared
 * State held in the thread's Slot; handlers capture only a weak_ptr, so a closed window's State
 * can be freed.
 */
#include "app/search/search_window.h"

#include <windows.h>

#include <algorithm>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include <fmt/format.h>

#include "app/core/app_records.h"
#include "app/desktops/journal.h"
#include "app/desktops/virtual_desktops.h"
#include "app/presentation/app_types.h"
#include "app/search/search_logic.h"
#include "app/tasks/program_identity.h"
#include "app/tasks/task_items.h"
#include "base/fatal.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "shell/runtime/icons.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/screens.h"
#include "shell/tasks/tasks.h"
#include "xaml/controls/keyboard.h"
#include "xaml/styling/apply.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/property_bag.h"
#include "xaml/styling/resources.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/focus.h"
#include "xaml/window/top_level_window.h"

namespace search_window {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// One candidate window. text is what matching_entries searches. item is the data context the row
// markup binds Title and Icon to. process is read when the entry is built, so activate_result can
// tell when the handle now belongs to another window.
struct Entry {
    std::string title;
    std::string program;
    std::string text;  // lower-cased title and program
    std::string detail;
    HWND handle = nullptr;
    // None for a window another desktop keeps hidden.
    ApplicationWindowPtr window;
    DWORD process = 0;
    Value item;
};

// Everything one open search window owns. matches holds indices into entries, and page.top plus a
// row's position indexes matches. entries, matches and rows must therefore be rebuilt together.
// rows holds only the elements currently shown.
struct State {
    host::TopLevelWindowPtr window;
    ElementPtr root;
    std::shared_ptr<AppServices> services;
    std::vector<Entry> entries;
    std::vector<std::size_t> matches;
    Page page;
    std::vector<ElementPtr> rows;
    // The icons of windows on other desktops, read once while the search is
    // open.
    std::unordered_map<HWND, Value> icons;
    // Set by the first WM_ACTIVATE that is not WA_INACTIVE. A deactivation that arrives before the
    // window was ever active therefore does not close it.
    bool was_active = false;
};

// Per-thread record. open is the live search window, if any. row_markup caches the parsed row
// template. icon_reads counts icon loads over the thread's lifetime and is never reset here.
struct Slot {
    std::shared_ptr<State> open;
    xaml::NodePtr row_markup;
    std::uint64_t icon_reads = 0;
};
// Each UI thread gets its own Slot, which is what limits a thread to one open search window.
Slot& slot() {
    static tlx::PerThread<Slot> slots;
    return slots.get_or_leaked();
}

using xaml::ids;

// Looks up a localised string and uses the fallback when the resource has none.
std::string text(std::string_view key, std::string_view fallback) {
    return resources::find_string(key).value_or(std::string(fallback));
}

// Fills the numbered placeholders of the localised pattern. For example, the range pattern with 1,
// 12 and 40 gives "1-12 of 40; ...".
std::string with_numbers(std::string_view key, std::string_view fallback, const xaml::ValueList& numbers) {
    return binding::format_composite(text(key, fallback), numbers);
}

std::string text_with_number(std::string_view key, std::string_view fallback, std::size_t n) {
    return with_numbers(key, fallback, {Value::int32(static_cast<std::int64_t>(n))});
}

// Template of one result row. The icon and title bind to the entry's item, while RowDetail has no
// binding and is set directly by render_rows.
constexpr char row_text[] = R"(<Border xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
        xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml" Padding="5,3" Background="Transparent">
    <DockPanel>
        <Image x:Name="RowIcon" Source="{Binding Icon, Mode=OneWay}" Width="16" Height="16" Margin="0,0,6,0"
               DockPanel.Dock="Left" VerticalAlignment="Center"/>
        <TextBlock x:Name="RowDetail" DockPanel.Dock="Right" Margin="10,0,0,0" VerticalAlignment="Center"/>
        <TextBlock x:Name="RowTitle" Text="{Binding Title, Mode=OneWay}" TextTrimming="CharacterEllipsis"
                   VerticalAlignment="Center"/>
    </DockPanel>
</Border>)";

// Parses row_text once per thread and caches the root node. A parse failure is fatal, since no row
// could be built without it.
const xaml::NodePtr& row_markup() {
    Slot& s = slot();
    if (!s.row_markup) {
        auto parsed = node::parse_xaml(row_text);
        if (!parsed) fatal::fatal_error("search row markup");
        s.row_markup = parsed->root;
    }
    return s.row_markup;
}

ElementPtr named(const ElementPtr& root, std::string_view name) {
    return Element::lookup_name(root, name);
}

// A named part of a row (rows have no name scope of their own).
ElementPtr row_part(const ElementPtr& row, const char* name) {
    return Element::find_descendant(row, tree::name_equals(name));
}

// Top-level windows from the top of the z-order down: the most recently
// active first.
std::unordered_map<HWND, std::size_t> z_order() {
    // Maps each top-level window to its position in EnumWindows order, starting at 0. emplace
    // keeps the first position if a handle were to repeat.
    std::unordered_map<HWND, std::size_t> order;
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            // data is the address of order, which stays valid because EnumWindows calls back
            // synchronously.
            auto& map = *reinterpret_cast<std::unordered_map<HWND, std::size_t>*>(data);
            map.emplace(window, map.size());
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&order));
    return order;
}

// Writes the text and makes the block visible with visibility value 0, which status_text reads as
// shown. It does nothing if the view has no StatusText.
void show_status(const State& state, const std::string& status) {
    if (const ElementPtr block = named(state.root, "StatusText")) {
        Element::set_value(block, ids().text_block_text, xaml::layer::local, Value::string(status));
        Element::set_value(block, ids().ui_element_visibility, xaml::layer::local,
                           Value::enumeration(xaml::EnumType::Visibility, 0));
    }
}

// Converts a GetSysColor value to an opaque brush. Alpha is set to 255 because a COLORREF carries
// none.
Value solid(int system_color) {
    const COLORREF c = GetSysColor(system_color);
    return Value::brush(xaml::Brush::solid(xaml::Color{255, GetRValue(c), GetGValue(c), GetBValue(c)}));
}

// Repaints every shown row. The selected row gets the system highlight background and text colour.
// The others get a default-Color brush, and their local foreground is cleared so the inherited one
// applies again. Call this after any change to page.selected that keeps the same rows.
void show_selection(State& state) {
    const Value highlight = solid(COLOR_HIGHLIGHT);
    const Value highlight_text = solid(COLOR_HIGHLIGHTTEXT);
    for (std::size_t i = 0; i < state.rows.size(); ++i) {
        const ElementPtr& row = state.rows[i];
        const bool selected = i == state.page.selected;
        Element::set_value(row, ids().border_background, xaml::layer::local,
                           selected ? highlight : Value::brush(xaml::Brush::solid(xaml::Color{})));
        for (const char* name : {"RowTitle", "RowDetail"}) {
            const ElementPtr block = row_part(row, name);
            if (!block) continue;
            if (selected)
                Element::set_value(block, ids().text_element_foreground, xaml::layer::local, highlight_text);
            else
                Element::clear_value(block, ids().text_element_foreground, xaml::layer::local);
        }
    }
}

void activate_result(const std::shared_ptr<State>& state);

// Rebuilds the shown rows for the current page. It clamps page.top, detaches and disconnects the
// old rows, then builds shown_rows(page, n) new rows starting at matches[page.top]. Finally it
// sets the status line from status_kind(n).
void render_rows(const std::shared_ptr<State>& state) {
    const std::size_t n = state->matches.size();
    // Clamping first keeps page.top + i inside matches when the match list has shrunk since the
    // last render.
    state->page.top = clamp_top(state->page.top, n);
    const ElementPtr results = named(state->root, "Results");
    for (const ElementPtr& row : state->rows) {
        if (results) Element::remove_child(results, row);
        Element::disconnect_subtree(row);
    }
    state->rows.clear();
    const std::size_t count = shown_rows(state->page, n);
    const std::weak_ptr<State> weak = state;
    // Without a Results element no rows are built, and rows stays empty.
    for (std::size_t i = 0; i < count && results; ++i) {
        const Entry& entry = state->entries[state->matches[state->page.top + i]];
        xaml::ApplyContext context;
        const ElementPtr row = apply::build_element(row_markup(), results, context);
        // A row that fails to build is skipped.
        if (!row) continue;
        Element::set_value(row, ids().framework_element_data_context, xaml::layer::local, entry.item);
        if (const ElementPtr detail = row_part(row, "RowDetail"))
            Element::set_value(detail, ids().text_block_text, xaml::layer::local, Value::string(entry.detail));
        // Handlers capture the row's position i and a weak State. The size check drops events from
        // a row whose list has since been rebuilt shorter.
        Element::add_handler(row, "MouseEnter", [weak, i](const ElementPtr&, xaml::EventArgs&) {
            const auto live = weak.lock();
            if (!live || i >= live->rows.size() || i == live->page.selected) return;
            live->page.selected = i;
            show_selection(*live);
        });
        // The event is marked handled before anything else, so the click stops here even when the
        // State is already gone.
        Element::add_handler(row, "MouseLeftButtonUp", [weak, i](const ElementPtr&, xaml::EventArgs& args) {
            args.handled = true;
            const auto live = weak.lock();
            if (!live || i >= live->rows.size()) return;
            live->page.selected = i;
            show_selection(*live);
            activate_result(live);
        });
        state->rows.push_back(row);
    }
    show_selection(*state);
    const ElementPtr status = named(state->root, "StatusText");
    if (!status) return;
    // Range example: with page.top 12 and 12 rows shown out of 40 matches, the status reads "13-24
    // of 40".
    switch (status_kind(n)) {
    case StatusKind::NoMatches: show_status(*state, text("search_windows_none", "No matching windows")); break;
    // Hidden empties the text and sets visibility value 2, which status_text reads as not shown.
    case StatusKind::Hidden:
        Element::set_value(status, ids().text_block_text, xaml::layer::local, Value::string(""));
        Element::set_value(status, ids().ui_element_visibility, xaml::layer::local,
                           Value::enumeration(xaml::EnumType::Visibility, 2));
        break;
    case StatusKind::Range:
        show_status(*state, with_numbers("search_windows_range",
                                         "{0}-{1} of {2}; the arrow keys and the wheel show the others",
                                         {Value::int32(static_cast<std::int64_t>(state->page.top + 1)),
                                          Value::int32(static_cast<std::int64_t>(state->page.top + state->rows.size())),
                                          Value::int32(static_cast<std::int64_t>(n))}));
        break;
    }
}

// The desktops when they are on; none otherwise.
std::shared_ptr<VirtualDesktops> desktops_of(const State& state) {
    // Null services, no virtual-desktop object, or desktops switched off all give null. Callers
    // then skip desktop labels and hidden-desktop windows.
    if (!state.services || !state.services->virtual_desktops || !state.services->virtual_desktops->enabled())
        return nullptr;
    return state.services->virtual_desktops;
}

// The labels at a row's right: its desktop when there are several, its
// monitor when there are several.
std::string detail_of(HWND window, std::optional<std::size_t> desktop, const std::vector<screens::Screen>& screens) {
    // The monitor label is only worked out with two or more screens. The window's nearest monitor
    // is matched by handle against the screens list, and its 0-based index goes to detail_text. A
    // monitor not found in the list gets no label.
    std::optional<std::size_t> monitor;
    if (screens.size() >= 2) {
        const HMONITOR mine = MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST);
        for (std::size_t k = 0; k < screens.size(); ++k)
            if (screens[k].monitor == mine) {
                monitor = k;
                break;
            }
    }
    return detail_text(desktop, monitor);
}

// The icon of a program key: the small shell icon of an executable's path,
// else the image of an application id.
Value icon_of_program(std::string_view key) {
    // Counted on every load; hidden_icon_reads reports the total.
    ++slot().icon_reads;
    shell_bridge::IconCache cache;
    const auto bitmap = paths::is_absolute(key) ? icons::file_icon(key, true) : icons::shell_item_image(key, 1);
    return shell_bridge::icon_value(cache, bitmap);
}

// The entries of windows that another desktop keeps hidden (unordered, as
// the desktops keep them); windows already listed are left out.
void add_hidden_entries(State& state, std::vector<Entry>& entries, const std::vector<screens::Screen>& screens,
                        bool desktop_labels) {
    // A tracked window is skipped in several cases: it is on the current desktop, already listed,
    // or destroyed. It is also skipped when its current process id and start time differ from the
    // tracked ones, so a handle reused by another process is not shown under the old title.
    const auto desktops = desktops_of(state);
    if (!desktops) return;
    std::unordered_set<HWND> listed;
    for (const Entry& entry : entries) listed.insert(entry.handle);
    for (const auto& [handle, tracked] : desktops->tracked_windows()) {
        if (tracked.desktop == desktops->current() || listed.contains(handle) || !IsWindow(handle)) continue;
        const auto identity = virtual_desktops::window_identity(handle);
        if (!identity || *identity != virtual_desktops::WindowIdentity{tracked.process_id, tracked.process_start})
            continue;
        Entry entry;
        entry.title = tracked.title;
        // Icons are read once per handle per open window and kept in state.icons. A missing
        // program key is cached as null so it is not retried, and a null icon leaves Icon out of
        // the bag.
        auto icon = state.icons.find(handle);
        if (icon == state.icons.end())
            icon = state.icons.emplace(handle, tracked.program_key ? icon_of_program(*tracked.program_key) : Value::null())
                       .first;
        // An executable path shows its file description, falling back to the file stem. Any other
        // key is shown as it is.
        if (tracked.program_key && paths::is_absolute(*tracked.program_key)) {
            const std::string& path = *tracked.program_key;
            const std::string stem = shell_bridge::file_stem(path);
            entry.program = program_text(shell_bridge::cached_file_description(path).value_or(stem), stem, false);
        } else if (tracked.program_key) {
            entry.program = *tracked.program_key;
        }
        entry.text = match_text(entry.title, entry.program);
        // The tracked desktop index is passed only when desktop_labels holds, i.e. when there is
        // more than one desktop.
        entry.detail = detail_of(handle, desktop_labels ? std::optional(tracked.desktop) : std::nullopt, screens);
        entry.handle = handle;
        GetWindowThreadProcessId(handle, &entry.process);
        // Hidden windows have no ApplicationWindow to bind to, so a property bag supplies the
        // Title and Icon the row markup reads.
        const auto bag = xaml::PropertyBag::create();
        bag->set("Title", Value::string(entry.title));
        if (!icon->second.is_null()) bag->set("Icon", icon->second);
        entry.item = Value::from_object(bag);
        entries.push_back(std::move(entry));
    }
}

// Rebuilds entries from scratch, re-reads the search box, recomputes matches and resets the page
// before rendering. It runs on every text change and when an activated window turns out closed, so
// selection and scroll position restart each time.
void update_results(const std::shared_ptr<State>& state) {
    const std::vector<screens::Screen> screens = screens::all_screens();
    const auto desktops = desktops_of(*state);
    const bool desktop_labels = desktops && virtual_desktops::desktop_count() > 1;
    std::vector<Entry> entries;
    if (state->services && state->services->tasks) {
        for (const ApplicationWindowPtr& window : state->services->tasks->windows()) {
            // show_in_taskbar may be unknown; in that case it is computed here, and only a
            // definite true keeps the window.
            if (!window->show_in_taskbar()) window->update_show_in_taskbar();
            if (window->show_in_taskbar() != true) continue;
            Entry entry;
            entry.title = window->title();
            entry.program = program_text(shell_bridge::program_display_name(*window),
                                         shell_bridge::file_stem(window->process_path()), window->is_frame_host());
            entry.text = match_text(entry.title, entry.program);
            entry.handle = window->handle();
            std::optional<std::size_t> desktop;
            // A window whose desktop is unknown is labelled with the current desktop.
            if (desktop_labels) desktop = desktops->desktop_of_window(entry.handle).value_or(desktops->current());
            entry.detail = detail_of(entry.handle, desktop, screens);
            entry.window = window;
            GetWindowThreadProcessId(entry.handle, &entry.process);
            entry.item = shell_bridge::window_item(window);
            entries.push_back(std::move(entry));
        }
    }
    // The tracked windows come in no useful order: the most recently active
    // first keeps the list stable.
    const auto order = z_order();
    // Windows that EnumWindows did not report rank after every reported one, since their rank is
    // order.size(). stable_sort keeps their tasks-service order among themselves.
    const auto rank = [&](HWND window) {
        const auto found = order.find(window);
        return found == order.end() ? order.size() : found->second;
    };
    std::stable_sort(entries.begin(), entries.end(),
                     [&](const Entry& a, const Entry& b) { return rank(a.handle) < rank(b.handle); });
    // Then the windows of other desktops, in their own z-order.
    const std::size_t shown = entries.size();
    add_hidden_entries(*state, entries, screens, desktop_labels);
    std::stable_sort(entries.begin() + static_cast<std::ptrdiff_t>(shown), entries.end(),
                     [&](const Entry& a, const Entry& b) { return rank(a.handle) < rank(b.handle); });
    state->entries = std::move(entries);
    // A missing search box or a non-string text counts as an empty search.
    std::string typed;
    if (const ElementPtr box = named(state->root, "SearchBox"))
        if (const std::string* s = Element::get_value(box, ids().text_box_text).as_string()) typed = *s;
    std::vector<std::string> texts;
    texts.reserve(state->entries.size());
    for (const Entry& entry : state->entries) texts.push_back(entry.text);
    state->matches = matching_entries(texts, search_words(typed));
    // The page is reset because the old top and selection index into the previous matches.
    state->page = {};
    render_rows(state);
}

// Closing goes through WM_CLOSE, so the host's normal close path runs, including the closed
// callback that clears the Slot. A window that is already closing is left alone.
void close_window(const State& state) {
    if (state.window && !state.window->closing())
        if (const HWND hwnd = state.window->host()->hwnd()) SendMessageW(hwnd, WM_CLOSE, 0, 0);
}

// Does nothing unless the selection falls on a shown row.
void activate_result(const std::shared_ptr<State>& state) {
    if (state->page.selected >= state->rows.size()) return;
    const std::size_t index = state->matches[state->page.top + state->page.selected];
    // Copied rather than referenced, because update_results below replaces state->entries.
    const Entry entry = state->entries[index];
    DWORD process = 0;
    if (IsWindow(entry.handle)) GetWindowThreadProcessId(entry.handle, &process);
    // If the handle is gone or now belongs to another process, the list is rebuilt and a notice is
    // shown instead of activating some other window. The search window stays open.
    if (!IsWindow(entry.handle) || process != entry.process) {
        update_results(state);
        show_status(*state, text("search_windows_closed", "That window has closed."));
        return;
    }
    const auto desktops = desktops_of(*state);
    const std::optional<std::size_t> desktop = desktops ? desktops->desktop_of_window(entry.handle) : std::nullopt;
    // For a window on another desktop, it is recorded as that desktop's last active window before
    // switching. If the switch fails, the previous value (possibly none) is restored and the
    // 1-based number is reported; desktop index 2 shows "Desktop 3".
    if (desktop && *desktop != desktops->current()) {
        // The switch brings the desktop's last active window forward.
        const std::optional<HWND> previous = desktops->last_active(*desktop);
        desktops->set_last_active(*desktop, entry.handle);
        if (!desktops->switch_to(*desktop, false, nullptr)) {
            desktops->set_last_active(*desktop, previous);
            show_status(*state, text_with_number("search_windows_switch_failed", "Could not switch to Desktop {0}.",
                                                 *desktop + 1));
            return;
        }
    } else if (entry.window) {
        entry.window->activate();
    } else {
        SetForegroundWindow(entry.handle);
    }
    close_window(*state);
}

// Enter and Escape act at once. The paging keys go through move(), which returns nothing when
// there is nowhere to go, and the key is then left unhandled. A move that keeps the same top only
// repaints the selection; one that scrolls rebuilds the rows.
void on_key(const std::shared_ptr<State>& state, xaml::EventArgs& args) {
    const auto key = args.payload.downcast_object<controls::KeyInfo>();
    if (!key) return;
    const std::size_t n = state->matches.size();
    std::optional<Move> move_key;
    switch (key->key) {
    case VK_RETURN:
        args.handled = true;
        activate_result(state);
        return;
    case VK_ESCAPE:
        args.handled = true;
        close_window(*state);
        return;
    case VK_PRIOR: move_key = Move::PageUp; break;
    case VK_NEXT: move_key = Move::PageDown; break;
    case VK_UP: move_key = Move::Up; break;
    case VK_DOWN: move_key = Move::Down; break;
    default: return;
    }
    const std::optional<Page> page = move(state->page, n, *move_key);
    if (!page) return;
    args.handled = true;
    if (page->top == state->page.top) {
        state->page.selected = page->selected;
        show_selection(*state);
    } else {
        state->page = *page;
        render_rows(state);
    }
}

// Positions the window on the work area of the screen under the cursor. It falls back to the
// primary monitor's work area, and then to a fixed 1024x768 area. The DPI scale is held at 0.5 or
// more before placement divides by it.
void place(const State& state, double width, double height) {
    POINT cursor{};
    if (!GetCursorPos(&cursor)) cursor = {0, 0};
    tlx::PixelRect work{0, 0, 1024, 768};
    bool found = false;
    for (const screens::Screen& screen : screens::all_screens())
        if (cursor.x >= screen.bounds.left && cursor.x < screen.bounds.right && cursor.y >= screen.bounds.top &&
            cursor.y < screen.bounds.bottom) {
            work = screen.work_area;
            found = true;
            break;
        }
    if (!found)
        if (const auto screen = screens::Screen::from_monitor(MonitorFromPoint({0, 0}, MONITOR_DEFAULTTOPRIMARY)))
            work = screen->work_area;
    const double scale = std::max(host::scale_for_dpi(GetDpiForWindow(state.window->host()->hwnd())), 0.5);
    const auto [left, top] =
        placement(work.left, work.top, work.right - work.left, work.bottom - work.top, scale, width, height);
    Element::set_property_by_name(state.root, "Left", Value::number(left));
    Element::set_property_by_name(state.root, "Top", Value::number(top));
}

}  // namespace

// Both numbers are 0-based and shown 1-based. Desktop 1 with monitor 0 gives "Desktop 2, Monitor
// 1"; with neither given, the result is an empty string.
std::string detail_text(std::optional<std::size_t> desktop, std::optional<std::size_t> monitor) {
    std::string detail;
    if (desktop) detail = text_with_number("search_windows_desktop", "Desktop {0}", *desktop + 1);
    if (monitor) {
        if (!detail.empty()) detail += ", ";
        detail += text_with_number("search_windows_monitor", "Monitor {0}", *monitor + 1);
    }
    return detail;
}

// Work-area pixels are divided by scale to get logical units. Example: a 1920x1080 work area at
// 0,0 with scale 1.5 and a 460x380 window gives left (1280-460)/2 = 410 and top (720-380)/3 ≈
// 113.3.
std::pair<double, double> placement(double work_left, double work_top, double work_width, double work_height,
                                    double scale, double width, double height) {
    return {work_left / scale + (work_width / scale - width) * 0.5,
            work_top / scale + (work_height / scale - height) / 3};
}

// While a window is open, a call only brings it forward and refocuses the search box. Otherwise
// the view is built and its outer size read, then a host window is created and turned into a tool
// window. The results are filled before any handler is attached, and the Slot is set before the
// window is placed and shown.
void show(const std::shared_ptr<AppServices>& services) {
    Slot& s = slot();
    if (s.open) {
        SetForegroundWindow(s.open->window->host()->hwnd());
        if (const ElementPtr box = named(s.open->root, "SearchBox")) focus::set_focus(box);
        return;
    }
    const auto type = types::find_type("Tallowin.SearchWindow");
    if (!type) fatal::fatal_error("unknown type Tallowin.SearchWindow");
    const ElementPtr root = Element::create(*type);
    tree::register_root(root);
    xaml::ApplyContext context;
    context.name_scope_owner = root;
    context.layer = xaml::layer::local;
    apply::apply_node(root, app_types::load_view("SearchWindow.xaml"), context);
    // The outer size, read before the window writes its client size.
    const auto number = [&](xaml::PropertyId property, double fallback) {
        const auto value = Element::get_value(root, property).as_number();
        // A missing or non-positive size falls back to 460 by 380.
        return value && *value > 0 ? *value : fallback;
    };
    const double width = number(ids().framework_element_width, 460);
    const double height = number(ids().framework_element_height, 380);
    auto window = host::TopLevelWindow::create(root, "Tallowin_SearchWindow");
    if (!window) {
        // On failure nothing is stored in the Slot, so the next call tries again.
        logging::log(logging::error, fmt::format("SearchWindow: Cannot open: {}", window.error().message));
        return;
    }
    const HWND hwnd = (*window)->host()->hwnd();
    // WS_EX_TOOLWINDOW keeps the popup off the taskbar and out of the Alt+Tab list.
    SetWindowLongPtrW(hwnd, GWL_EXSTYLE, GetWindowLongPtrW(hwnd, GWL_EXSTYLE) | WS_EX_TOOLWINDOW);

    auto state = std::make_shared<State>();
    state->window = *window;
    state->root = root;
    state->services = services;
    update_results(state);

    const std::weak_ptr<State> weak = state;
    if (const ElementPtr box = named(root, "SearchBox"))
        Element::subscribe(box, xaml::SubscriptionFilter::one(ids().text_box_text),
                           [weak](const ElementPtr&, xaml::PropertyId) {
                               // Every text change rebuilds the whole entry list, not just the
                               // matches.
                               if (const auto live = weak.lock()) update_results(live);
                           });
    if (const ElementPtr results = named(root, "Results"))
        Element::add_handler(results, "MouseWheel", [weak](const ElementPtr&, xaml::EventArgs& args) {
            args.handled = true;
            const auto live = weak.lock();
            if (!live) return;
            // wheel returns nothing when the delta cannot scroll further; the event is marked
            // handled either way.
            if (const auto page = wheel(live->page, live->matches.size(), args.wheel_delta)) {
                live->page = *page;
                render_rows(live);
            }
        });
    // Keys are caught as a preview at the root, so paging and Enter work while the search box has
    // focus.
    Element::add_handler(root, "PreviewKeyDown", [weak](const ElementPtr&, xaml::EventArgs& args) {
        if (const auto live = weak.lock()) on_key(live, args);
    });
    host::HostWindow::add_message_hook(
        state->window->host(),
        [weak](const host::HostWindowPtr&, unsigned message, std::uintptr_t wparam, std::intptr_t lparam)
            -> std::optional<std::intptr_t> {
            // Closes the window when it loses activation after having been active. The close is
            // posted rather than done inside the hook, and the hook always returns nullopt so
            // default handling continues.
            if (message != WM_ACTIVATE) return std::nullopt;
            const auto live = weak.lock();
            if (!live) return std::nullopt;
            if (LOWORD(wparam) != WA_INACTIVE) {
                live->was_active = true;
            } else if (live->was_active) {
                logging::log(logging::debug,
                             fmt::format("SearchWindow: Closing: window 0x{:x} became active", static_cast<std::uintptr_t>(lparam)));
                dispatcher::post([weak] {
                    if (const auto again = weak.lock()) close_window(*again);
                });
            }
            return std::nullopt;
        });
    host::TopLevelWindow::add_closed_callback(state->window, [] {
        // Posted, so the Slot is cleared only after the closed callback has returned.
        dispatcher::post([] { slot().open.reset(); });
    });
    // Set before the window is shown, so a show() call in the meantime brings this window forward
    // instead of opening another.
    s.open = state;

    place(*state, width, height);
    host::TopLevelWindow::show(state->window);
    SetForegroundWindow(hwnd);
    if (const ElementPtr box = named(root, "SearchBox")) focus::set_focus(box);
    // Once the first dispatch has run, if another window still holds the foreground, this thread's
    // input is briefly attached to that window's thread. This lets SetForegroundWindow take
    // effect; the threads are then detached and focus returns to the search box.
    dispatcher::post([weak] {
        const auto live = weak.lock();
        if (!live || live->window->closing()) return;
        const HWND own = live->window->host()->hwnd();
        const HWND foreground = GetForegroundWindow();
        if (foreground == own) return;
        const DWORD other = foreground ? GetWindowThreadProcessId(foreground, nullptr) : 0;
        const DWORD mine = GetCurrentThreadId();
        const bool attach = other != 0 && other != mine;
        if (attach) AttachThreadInput(other, mine, TRUE);
        BringWindowToTop(own);
        SetForegroundWindow(own);
        SetFocus(own);
        if (attach) AttachThreadInput(other, mine, FALSE);
        if (const ElementPtr box = named(live->root, "SearchBox")) focus::set_focus(box);
    });
}

// Also clears the Slot at once, so open_window and show treat nothing as open even before the
// posted clear runs.
void close_open() {
    if (const auto state = slot().open) close_window(*state);
    slot().open.reset();
}

HWND open_window() {
    const auto& state = slot().open;
    return state ? state->window->host()->hwnd() : nullptr;
}

// Each title is looked up from a shown row's position through page.top into matches.
std::vector<std::string> result_titles() {
    std::vector<std::string> titles;
    if (const auto& state = slot().open)
        for (std::size_t i = 0; i < state->rows.size(); ++i)
            titles.push_back(state->entries[state->matches[state->page.top + i]].title);
    return titles;
}

std::optional<OpenView> open_view() {
    const auto& state = slot().open;
    if (!state) return std::nullopt;
    return OpenView{state->root, state->window->host()};
}

std::vector<ShownRow> shown_row_details() {
    std::vector<ShownRow> shown;
    if (const auto& state = slot().open)
        for (std::size_t i = 0; i < state->rows.size(); ++i) {
            const Entry& entry = state->entries[state->matches[state->page.top + i]];
            ShownRow row{entry.title, entry.program, entry.detail, false};
            if (const ElementPtr icon = row_part(state->rows[i], "RowIcon")) {
                const Value source = Element::get_value(icon, ids().image_source);
                row.has_icon = !source.is_null() && !source.is_unset();
            }
            if (const ElementPtr detail = row_part(state->rows[i], "RowDetail"))
                if (const std::string* text = Element::get_value(detail, ids().text_block_text).as_string())
                    row.detail = *text;
            shown.push_back(std::move(row));
        }
    return shown;
}

std::uint64_t hidden_icon_reads() {
    return slot().icon_reads;
}

// Empty when there is no open window, no status block, or the block's visibility is non-zero.
std::string status_text() {
    const auto& state = slot().open;
    if (!state) return {};
    const ElementPtr block = named(state->root, "StatusText");
    if (!block) return {};
    if (Element::get_value(block, ids().ui_element_visibility).enum_member(xaml::EnumType::Visibility) != 0) return {};
    const std::string* s = Element::get_value(block, ids().text_block_text).as_string();
    return s ? *s : std::string();
}

// Setting the box text fires the text subscription, so the results are rebuilt just as they are
// when typing.
void set_search_text(const std::string& typed) {
    if (const auto& state = slot().open)
        if (const ElementPtr box = named(state->root, "SearchBox"))
            Element::set_value(box, ids().text_box_text, xaml::layer::local, Value::string(typed));
}

// Acts as Enter does, on the current selection.
void activate_selected() {
    if (const auto state = slot().open) activate_result(state);
}

}  // namespace search_window
