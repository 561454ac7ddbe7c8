// The properties window: its record, opening, tab sizes, placement, the
// remembered tab and the reactions to settings changes.

#include "app/properties/properties_window.h"

#include <windows.h>
#include <dwrite.h>

#include <fmt/format.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "app/presentation/app_types.h"
#include "app/properties/dictionary_lists.h"
#include "app/properties/handlers.h"
#include "app/properties/properties_search.h"
#include "app/properties/properties_view.h"
#include "app/sysicons/notification_properties_window.h"
#include "app/taskbar/snapshot.h"
#include "base/fatal.h"
#include "base/files.h"
#include "base/logging.h"
#include "base/paths.h"
#include "base/per_thread.h"
#include "shell/runtime/dispatcher.h"
#include "settings/store.h"
#include "xaml/controls/keyboard.h"
#include "xaml/controls/selection.h"
#include "xaml/layout/measure.h"
#include "xaml/text/dwrite.h"
#include "xaml/text/params.h"
#include "xaml/tree/attachments.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/statics.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;
using xaml::Value;

// Used both as the space offered when measuring and as a MaxWidth, so that axis places no bound on
// layout.
constexpr double unlimited = std::numeric_limits<double>::infinity();

// The window and its flags belong to the thread that opened it; there is at most one open window
// per thread. The flags are set around changes that code makes, so event handlers can tell them
// from the user's.
struct ThreadState {
    std::shared_ptr<PropertiesWindow> open_window;
    // `equalize_tabs` is switching tabs: the remembered tab stays.
    bool layout_pass = false;
    // Code fills or selects the time-zone lists: the settings stay.
    bool filling_lists = false;
    // Where the time-zone lists come from; none: the system's.
    datetime::ZoneListOnce* zone_list = nullptr;
};

ThreadState& thread_state() {
    static tlx::PerThread<ThreadState> states;
    return states.get_or_leaked();
}

using xaml::ids;

// Looks the name up among the members of the element's type. No member, or a member that is not a
// property, gives none.
std::optional<PropertyId> property_named(const ElementPtr& element, std::string_view name) {
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property()) return std::nullopt;
    return member->property;
}

using properties_window::set_local;

// A selector's SelectedIndex as an integer, any kind but a number as 0.
std::int32_t index_of(const Value& value) { return properties_window::index_value(value).value_or(0); }

// The items "1" ... "count" of a combo box filled by code.
Value counted_items(std::int32_t count) {
    xaml::ValueList items;
    // A count of 3 gives "1", "2", "3"; a count of 0 or less gives an empty list.
    for (std::int32_t i = 1; i <= count; ++i) items.push_back(Value::string(std::to_string(i)));
    return Value::array(std::move(items));
}

// The row list offers up to the larger of the setting and its limit, kept within 1 to 20:
// row_count 3 and row_limit 5 give items "1" to "5", and a limit of 40 gives 20 items. The desktop
// list has 9 items. The taskbar width slider's maximum follows the same rule as the rows.
void fill_counts(const ElementPtr& root) {
    const zq_settings::Settings s = zq_settings::get();
    if (const ElementPtr rows = Element::lookup_name(root, "cboRowCount"))
        set_local(rows, ids().items_control_items_source,
                  counted_items(std::clamp(std::max(s.row_count, s.row_limit), 1, 20)));
    if (const ElementPtr desktops = Element::lookup_name(root, "cboDesktopCount"))
        set_local(desktops, ids().items_control_items_source, counted_items(9));
    if (const ElementPtr width = Element::lookup_name(root, "sldTaskbarWidth"))
        set_local(width, ids().range_base_maximum,
                  Value::number(std::clamp(std::max(s.taskbar_width, s.taskbar_width_limit), 1, 20)));
}

Value string_items(const std::vector<std::string>& names) {
    xaml::ValueList items;
    for (const std::string& name : names) items.push_back(Value::string(name));
    return Value::array(std::move(items));
}

// The language list starts with "System", followed by the dictionary's names.
void fill_dictionary_lists(PropertiesWindow& window) {
    if (const ElementPtr languages = Element::lookup_name(window.root, "cboLanguageSelect")) {
        std::vector<std::string> names{"System"};
        for (std::string& name : properties_window::dictionary_names("English", "Languages")) names.push_back(std::move(name));
        set_local(languages, ids().items_control_items, string_items(names));
    }
    // Kept so that poll_themes_folder can compare each new listing with it and leave the list
    // alone when nothing changed.
    window.themes = properties_window::dictionary_names("System", "Themes");
    if (const ElementPtr themes = Element::lookup_name(window.root, "cboThemeSelect"))
        set_local(themes, ids().items_control_items, string_items(window.themes));
}

// The data folder's themes are looked at once a second while the window is
// open, so that a theme put there shows without opening the window again.
void watch_themes_folder(const std::shared_ptr<PropertiesWindow>& window) {
    // The folder is made first; when that fails no timer is set, and the theme list keeps what it
    // had at opening.
    const tlx::Result<void> made = files::create_folders(paths::join(paths::data_folder(), "Themes"));
    if (!made.ok()) {
        logging::log(logging::warning,
                     fmt::format("PropertiesWindow: Unable to watch custom themes directory: {}", made.error().message));
        return;
    }
    window->themes_timer =
        dispatcher::set_timer(1000, true, [weak = std::weak_ptr<PropertiesWindow>(window)] {
            if (const auto live = weak.lock()) PropertiesWindow::poll_themes_folder(live);
        });
}

// The tab the user chose is remembered in PropertiesLastTab.
void remember_tab(const ElementPtr& tabs, xaml::EventArgs& args) {
    // Only changes of the tab control itself count, since other selectors' SelectionChanged can
    // reach this handler with another source. Switches made while layout_pass is set are not the
    // user's.
    if (args.source != tabs || thread_state().layout_pass) return;
    const std::int32_t index = index_of(Element::get_value(tabs, ids().selector_selected_index));
    // Only tabs 0 to 9 are stored, and a setting that already holds the index is not written
    // again.
    if (index < 0 || index > 9) return;
    if (zq_settings::with([](const zq_settings::Settings& s) { return s.properties_last_tab; }) == index) return;
    zq_settings::SettingsEdit edit;
    edit.set_properties_last_tab(index);
    zq_settings::update(std::move(edit));
}

// After a language change, each text that code makes (about, tooltips, autostart state, the
// no-zone name) is made anew before equalize_tabs, so the tabs are measured with the new texts.
// Theme and edge changes also measure the tabs again. Settings not listed are ignored here.
void on_setting_changed(const std::shared_ptr<PropertiesWindow>& window, zq_settings::SettingId id) {
    using zq_settings::SettingId;
    switch (id) {
        case SettingId::Language:
            PropertiesWindow::update_about(window);
            PropertiesWindow::apply_tooltips(window->root);
            properties_window::show_autostart_state(window);
            PropertiesWindow::name_no_time_zone(window);
            properties_window::equalize_tabs(window->root);
            break;
        case SettingId::Theme:
            PropertiesWindow::update_previews(window);
            properties_window::equalize_tabs(window->root);
            break;
        case SettingId::Edge: properties_window::equalize_tabs(window->root); break;
        case SettingId::LockTaskbar:
            // The window's IsLocked property follows the setting; when the type has no such
            // property, nothing is set.
            if (const auto locked = property_named(window->root, "IsLocked"))
                set_local(window->root, *locked,
                          Value::boolean(zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; })));
            PropertiesWindow::update_previews(window);
            break;
        case SettingId::ClockTimeZone1:
        case SettingId::ClockTimeZone2: PropertiesWindow::select_time_zones(window); break;
        default: break;
    }
}

// The zone chosen in a time-zone list becomes its setting.
void store_time_zone(const std::shared_ptr<PropertiesWindow>& window, const ElementPtr& combo) {
    // Selections that code makes while it fills the lists are ignored, so filling a list never
    // overwrites the stored zones.
    if (properties_window::filling_lists() || !combo) return;
    std::string zone = PropertiesWindow::zone_at(window, Element::get_value(combo, ids().selector_selected_index));
    const xaml::SharedText name = Element::name(combo);
    // Any combo not named cboTimeZone1 is taken as the second list.
    const bool first = name && *name == "cboTimeZone1";
    const std::string current =
        zq_settings::with([&](const zq_settings::Settings& s) { return first ? s.clock_time_zone1 : s.clock_time_zone2; });
    // An unchanged zone writes nothing.
    if (zone == current) return;
    zq_settings::SettingsEdit edit;
    if (first)
        edit.set_clock_time_zone1(std::move(zone));
    else
        edit.set_clock_time_zone2(std::move(zone));
    zq_settings::update(std::move(edit));
}

// Escape empties a filled search box (and so the search); Enter goes on to
// the next tab with a match.
void search_key(const std::shared_ptr<PropertiesWindow>& window, xaml::EventArgs& args) {
    const std::shared_ptr<controls::KeyInfo> key = args.payload.downcast_object<controls::KeyInfo>();
    if (!key) return;
    // Escape on an empty box is left unhandled.
    if (key->key == VK_ESCAPE) {
        const ElementPtr box = Element::lookup_name(window->root, "txtSearch");
        if (!box) return;
        const Value text = Element::get_value(box, ids().text_box_text);
        if (!text.as_string() || text.as_string()->empty()) return;
        // The text is set as a current value and TextChanged is raised by hand, so the search runs
        // again for the empty text.
        Element::set_current_value(box, ids().text_box_text, Value::string(""));
        Element::raise_event(box, "TextChanged");
        args.handled = true;
    } else if (key->key == VK_RETURN) {
        properties_search::find(window->root, properties_search::Mode::Enter);
        args.handled = true;
    }
}

// Reached through a weak pointer, so a window already gone does nothing. The window is forgotten
// only while it is still the thread's open one. std::exchange empties each handle, so the timer
// and the subscription are each stopped only once.
void on_closed(const std::weak_ptr<PropertiesWindow>& weak) {
    const std::shared_ptr<PropertiesWindow> window = weak.lock();
    if (!window) return;
    properties_search::clear_highlights();
    ThreadState& state = thread_state();
    if (state.open_window == window) state.open_window.reset();
    if (window->themes_timer) dispatcher::kill_timer(*std::exchange(window->themes_timer, {}));
    if (window->settings_subscription) zq_settings::unsubscribe(*std::exchange(window->settings_subscription, {}));
}

}  // namespace

// The view is built from markup with run_handler connected through a weak pointer, so handlers
// never keep the window alive. A missing type or IsLocked property is fatal, but a host window
// that cannot be made gives an error after the tree is disconnected. The window is filled,
// measured and given its last tab here; open_or_raise shows it.
tlx::Result<std::shared_ptr<PropertiesWindow>> PropertiesWindow::open(const std::shared_ptr<AppServices>& services,
                                                                      const screens::Screen& screen, double scale) {
    const std::optional<xaml::TypeId> type = types::find_type("Tallowin.PropertiesWindow");
    if (!type) fatal::fatal_error("unknown type Tallowin.PropertiesWindow");
    const ElementPtr root = Element::create(*type);

    auto window = std::make_shared<PropertiesWindow>();
    const std::weak_ptr<PropertiesWindow> weak = window;
    Element::apply_markup(root, app_types::load_view("PropertiesWindow.xaml"),
                          std::make_shared<xaml::CodeBehindConnector<std::weak_ptr<PropertiesWindow>>>(
                              weak, &PropertiesWindow::run_handler));

    const std::optional<PropertyId> locked = property_named(root, "IsLocked");
    if (!locked) fatal::fatal_error("no property IsLocked on Tallowin.PropertiesWindow");
    set_local(root, *locked,
              Value::boolean(zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; })));

    auto host = host::TopLevelWindow::create(root, "Tallowin_PropertiesWindow");
    if (!host.ok()) {
        Element::disconnect_subtree(root);
        return host.error();
    }
    window->screen = screen;
    window->window = *host;
    window->root = root;
    window->services = services;
    window->scale = scale;

    update_previews(window);
    fill_dictionary_lists(*window);
    fill_counts(root);
    properties_window::apply_opening_state(window);
    watch_themes_folder(window);
    update_about(window);
    // The zones are read on a thread of their own, started with the
    // program: a window that opens before they are read shows "(None)"
    // alone and fills its lists when they come.
    datetime::ZoneListOnce& zones = properties_window::zone_list();
    zones.start();
    if (const std::vector<datetime::TimeZoneEntry>* read = zones.ready()) {
        fill_time_zones(window, *read);
        window->time_zones_filled = true;
    } else {
        fill_time_zones(window, {});
        // The callback can run on the zone reader's thread, so the fill is posted to the
        // dispatcher. There it goes to whichever window is open at that time, if any.
        zones.when_read([] {
            dispatcher::post_from_any_thread([] {
                if (const auto open = properties_window::open_window()) time_zones_read(open);
            });
        });
    }
    // apply_tooltips runs again on each language change and replaces only the tooltips it made
    // itself.
    apply_tooltips(root);

    // The host's scale is given to the root before equalize_tabs measures the tabs.
    Element::attachment_or_default<xaml::RootHostInfo>(root)->scale = window->window->host()->state()->scale;
    properties_window::equalize_tabs(root);

    if (const ElementPtr tabs = properties_window::tab_control(root)) {
        const std::int32_t last = zq_settings::with([](const zq_settings::Settings& s) { return s.properties_last_tab; });
        // Tab 0 is shown anyway, and a stored index past the last tab is ignored. The tab is
        // selected before the handler is added, so restoring it is not remembered again.
        if (last > 0 && static_cast<std::size_t>(last) < Element::items(tabs).size())
            properties_window::select_tab(tabs, last);
        Element::add_handler(tabs, "SelectionChanged",
                             [weak_tabs = xaml::ElementWeak(tabs)](const ElementPtr&, xaml::EventArgs& args) {
                                 if (const ElementPtr live = weak_tabs.lock()) remember_tab(live, args);
                             });
    }

    // Setting changes reach the window only while it lives; on_closed unsubscribes.
    window->settings_subscription = zq_settings::subscribe([weak](zq_settings::SettingId id) {
        if (const auto live = weak.lock()) on_setting_changed(live, id);
    });
    host::TopLevelWindow::add_closed_callback(window->window, [weak] { on_closed(weak); });
    return window;
}

// Names from the markup go first to the cases here and then to run_named_handler; a name that
// neither knows is only logged at debug level. Loaded and ContentRendered both place the window
// within its screen again.
void PropertiesWindow::run_handler(const std::shared_ptr<PropertiesWindow>& window, std::string_view handler,
                                   const ElementPtr& sender, xaml::EventArgs& args) {
    if (handler == "PropertiesWindow_OnLoaded" || handler == "PropertiesWindow_OnContentRendered") {
        fit_to_screen(window);
    } else if (handler == "PropertiesWindow_OnClosing") {
        // A close is never cancelled: every change was saved when it was made.
    } else if (handler == "TxtSearch_TextChanged") {
        properties_search::find(window->root, properties_search::Mode::TextChanged);
    } else if (handler == "TxtSearch_PreviewKeyDown") {
        search_key(window, args);
    } else if (handler == "CboTimeZone_SelectionChanged") {
        store_time_zone(window, sender);
    } else if (!properties_window::run_named_handler(window, handler, sender, args)) {
        logging::log(logging::debug, fmt::format("PropertiesWindow: handler {} is not implemented yet", handler));
    }
}

// Steps through tabs 0 to 3 and saves a snapshot of each, named from name and step, for example
// "x-props-2". Each step takes two dispatcher posts: the first updates the host, the second saves
// the snapshot and goes on to the next step. After step 3 it selects tab 0 and opens the
// notification properties. hold is copied into every post, so what it owns lives until the last
// step. A window that is no longer the open one stops the chain.
void PropertiesWindow::defer_action(const std::shared_ptr<PropertiesWindow>& window, const ElementPtr& tab_control,
                                    const std::string& name, int step, std::shared_ptr<const void> hold) {
    if (!window || !tab_control || properties_window::open_window() != window) return;
    {
        // Not the user's choice: the remembered tab stays.
        const bool was = std::exchange(thread_state().layout_pass, true);
        properties_window::select_tab(tab_control, step > 3 ? 0 : step);
        thread_state().layout_pass = was;
    }
    if (step > 3) {
        (void)properties_window::environment().open_notification_properties(window);
        notification_properties::post_snapshot(name, std::move(hold));
        return;
    }
    dispatcher::post([window, tab_control, name, step, hold] {
        if (properties_window::open_window() != window) return;
        host::HostWindow::update(window->window->host());
        dispatcher::post([window, tab_control, name, step, hold] {
            if (properties_window::open_window() != window) return;
            ui_test::save_window_snapshot(window->root, window->window->host(), fmt::format("{}-props-{}", name, step));
            defer_action(window, tab_control, name, step + 1, hold);
        });
    });
}

// Runs once a second; a listing equal to the last one ends here. Otherwise the names shown are
// merged with the new listing.
void PropertiesWindow::poll_themes_folder(const std::shared_ptr<PropertiesWindow>& window) {
    std::vector<std::string> listed = properties_window::dictionary_names("System", "Themes");
    if (listed == window->themes) return;
    const ElementPtr combo = Element::lookup_name(window->root, "cboThemeSelect");
    if (!combo) return;
    std::vector<std::string> current;
    const Value items = Element::get_value(combo, ids().items_control_items);
    if (const auto* array = items.as_array())
        for (const Value& item : *array)
            if (const std::string* name = item.as_string()) current.push_back(*name);
    const Value selected = Element::get_value(combo, ids().selector_selected_item);
    const std::optional<std::string> selected_name =
        selected.as_string() ? std::optional<std::string>(*selected.as_string()) : std::nullopt;
    const properties_window::MergedThemes merged = properties_window::merge_theme_list(current, selected_name, listed);
    // Index 0 is set before the items are replaced when the merge asks for the first item to be
    // selected.
    if (merged.select_first) set_local(combo, ids().selector_selected_index, Value::int32(0));
    set_local(combo, ids().items_control_items, string_items(merged.items));
    window->themes = std::move(listed);
}

// The work area is in pixels and is divided by the screen's scale to get layout units; fit_axis is
// given size 0 because only its limit is used. Example: a work area 1920 wide at scale 1.5 is 1280
// units, giving a MaxWidth of 1260. MinWidth is 413, unless the limit is smaller.
void PropertiesWindow::limit_to_screen(const std::shared_ptr<PropertiesWindow>& window) {
    if (!window || !window->window) return;
    // A scale of zero or less is taken as 1, so the division never goes by zero or flips sign.
    const double scale = window->scale > 0 ? window->scale : 1;
    const tlx::PixelRect& work = window->screen.work_area;
    const auto horizontal_limit = properties_window::fit_axis(work.left / scale, work.right / scale, 0).limit;
    const auto vertical_limit = properties_window::fit_axis(work.top / scale, work.bottom / scale, 0).limit;
    const xaml::PropertyIds& p = ids();
    properties_window::set_length_if_changed(window->root, p.framework_element_max_height, vertical_limit);
    properties_window::set_length_if_changed(window->root, p.framework_element_max_width, horizontal_limit);
    properties_window::set_length_if_changed(window->root, p.framework_element_min_width,
                                             std::min(horizontal_limit, 413.0));
    host::TopLevelWindow::apply_size_properties(window->window);
}

void PropertiesWindow::fit_to_screen(const std::shared_ptr<PropertiesWindow>& window) {
    if (!window || !window->window) return;
    // The limits first, so that the window's size below is the limited one.
    limit_to_screen(window);
    const double scale = window->scale > 0 ? window->scale : 1;
    const tlx::PixelRect& work = window->screen.work_area;
    RECT rect{};
    // The host's scale turns the window's pixel size into layout units and the position back into
    // pixels. Example: work area 0 to 1920 at scale 1 and a width of 800 place the window at 560,
    // centred.
    GetWindowRect(window->window->host()->hwnd(), &rect);
    const double host_scale = window->window->host()->state()->scale;
    const double width = (rect.right - rect.left) / host_scale;
    const double height = (rect.bottom - rect.top) / host_scale;

    const auto x = properties_window::fit_axis(work.left / scale, work.right / scale, width);
    const auto y = properties_window::fit_axis(work.top / scale, work.bottom / scale, height);
    // Only the position changes: the size stays as limit_to_screen left it, and the window is
    // neither raised nor activated.
    SetWindowPos(window->window->host()->hwnd(), nullptr, screens::clamp_to_pixel(std::round(x.position * host_scale)),
                 screens::clamp_to_pixel(std::round(y.position * host_scale)), 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

namespace properties_window {

std::shared_ptr<PropertiesWindow> open_window() { return thread_state().open_window; }

bool filling_lists() { return thread_state().filling_lists; }

// A zone list set for the thread takes the place of the system's; setting it to null goes back to
// the system's.
datetime::ZoneListOnce& zone_list() {
    datetime::ZoneListOnce* list = thread_state().zone_list;
    return list ? *list : datetime::system_zone_list();
}
void set_zone_list_for_thread(datetime::ZoneListOnce* list) { thread_state().zone_list = list; }
// The flag is set for the object's lifetime and the earlier value is put back, so when scopes
// nest, the inner one does not clear the outer one's flag.
FillingLists::FillingLists() : was_(std::exchange(thread_state().filling_lists, true)) {}
FillingLists::~FillingLists() { thread_state().filling_lists = was_; }

// Opening again brings the window that is already open to the front instead of making another. The
// new window is recorded as open before it is laid out and shown.
bool open_or_raise(const std::shared_ptr<AppServices>& services, const screens::Screen& screen, double scale) {
    if (const std::shared_ptr<PropertiesWindow> open = open_window()) {
        SetForegroundWindow(open->window->host()->hwnd());
        return true;
    }
    auto made = PropertiesWindow::open(services, screen, scale);
    if (!made.ok()) {
        logging::log(logging::error, fmt::format("PropertiesWindow: Unable to open: {}", made.error().message));
        return false;
    }
    thread_state().open_window = *made;
    // Laid out once, at the size limits of its screen, and placed while
    // still hidden, so that its first frame is drawn where it stays and
    // showing it lays out nothing again.
    PropertiesWindow::limit_to_screen(*made);
    host::HostWindow::update((*made)->window->host());
    PropertiesWindow::fit_to_screen(*made);
    host::TopLevelWindow::show((*made)->window);
    return true;
}

// Example: start 0, end 1000 and size 600 give limit 980, half 200, margin 10 and position 200,
// centred. Size 1200 is cut to 980, so half is 10 and the position is 10. A span of 140 or less
// keeps all of it: span 100 and size 150 give limit 100 and position 0. A limit below 1 is raised
// to 1.
AxisFit fit_axis(double start, double end, double size) {
    const double work = end - start;
    AxisFit fit;
    fit.limit = work > 140 ? work - 20 : std::max(work, 1.0);
    if (!std::isnan(fit.limit)) size = std::min(size, fit.limit);
    const double half = (work - size) * 0.5;
    const double margin = half < 0 ? 0 : std::min(10.0, half);
    const double last = end - size - margin;
    // A NaN last, from NaN input, falls back to the centre, start plus half.
    fit.position = std::isnan(last) ? start + half : std::max(start + margin, std::min(start + half, last));
    return fit;
}

// Gives a combo box a MinWidth that fits its widest string item on one line, plus its padding, a
// vertical scroll bar and 1, rounded up. Example: widest 120.3, padding 4 and 4, and a scroll bar
// of 17 give ceil(146.3) = 147. A width that already reaches it sets MinWidth back to 0. A combo
// with a local width of its own, or without a finite width, is left alone, and items that are not
// strings are not measured.
void fit_combo_width(const ElementPtr& element, double scroll_bar_width) {
    if (!element || !types::is_subtype_named(element->type_id(), "ComboBox")) return;
    const xaml::PropertyIds& p = ids();
    const auto own = Element::layer_value(element, p.framework_element_width, xaml::layer::local);
    if (own && own->value()) return;
    const double width = Element::get_value(element, p.framework_element_width).as_number().value_or(std::nan(""));
    if (!std::isfinite(width)) return;

    text::TextParams params = text::text_params(element, unlimited);
    params.trimming = text::Trimming::None;
    params.wrapping = text::Wrapping::NoWrap;
    params.alignment = text::Alignment::Left;
    params.line_height.reset();
    double widest = 0;
    for (const Value& item : Element::items(element)) {
        const std::string* text = item.as_string();
        if (!text) continue;
        params.runs = {text::TextRun{*text}};
        const tlx::ComPtr<IDWriteTextLayout> layout = text::build_text_layout(params);
        DWRITE_TEXT_METRICS metrics{};
        if (layout && SUCCEEDED(layout->GetMetrics(&metrics)))
            widest = std::max(widest, static_cast<double>(metrics.widthIncludingTrailingWhitespace));
    }
    const xaml::Thickness padding = Element::get_value(element, p.control_padding).as_thickness().value_or(xaml::Thickness{});
    const double needed = std::ceil(widest + padding.left + padding.right + scroll_bar_width + 1);
    const double minimum = width < needed ? needed : 0;
    if (Element::get_value(element, p.framework_element_min_width).as_number() != minimum)
        set_local(element, p.framework_element_min_width, Value::number(minimum));
}

// Only the local layer counts: when another layer already gives the property the same value, the
// local value is still written.
void set_length_if_changed(const ElementPtr& element, PropertyId property, double value) {
    const auto stored = Element::layer_value(element, property, xaml::layer::local);
    if (stored && stored->value()) {
        const Value& held = *stored->value();
        if (held.as_number() == value) return;
    }
    set_local(element, property, Value::number(value));
}

// Gives every page the size of the largest, so that switching tabs does not resize the window.
// Each tab is selected in turn and the whole root is measured without bounds. The widest and
// tallest page contents, less their margins, become every page's MinHeight, MinWidth and MaxWidth,
// and the tab header row may ask for more width. The tab that was selected is selected again at
// the end.
void equalize_tabs(const ElementPtr& root) {
    const ElementPtr tabs = tab_control(root);
    if (!tabs) return;
    const std::vector<ElementPtr> pages = tab_pages(tabs);
    if (pages.size() < 2) return;
    const xaml::PropertyIds& p = ids();

    for (const ElementPtr& page : pages) {
        // The limits of the last pass are cleared first; otherwise each page would measure at
        // least as large as before and could never shrink.
        set_local(page, p.framework_element_min_height, Value::number(0));
        set_local(page, p.framework_element_min_width, Value::number(0));
        set_local(page, p.framework_element_max_width, Value::number(unlimited));
    }
    // The controls that stretch would widen the window to their own width.
    // Their own widths come back afterwards as they were: an own "Auto"
    // stays, or a style's width would take its place.
    struct Kept {
        ElementPtr element;
        std::optional<Value> width;  // none: no width of its own
    };
    std::vector<Kept> stretching;
    for (const std::string_view name : {"cboProfiles", "txtProfileName", "txtSearch"}) {
        const ElementPtr element = Element::lookup_name(root, name);
        if (!element) continue;
        const auto stored = Element::layer_value(element, p.framework_element_width, xaml::layer::local);
        std::optional<Value> width;
        if (stored && stored->value()) width = *stored->value();
        stretching.push_back({element, std::move(width)});
        set_local(element, p.framework_element_width, Value::number(0));
    }
    const ElementPtr bottom_bar = Element::lookup_name(root, "BottomBar");
    // The bottom bar is unbounded while the tabs are measured, so its own desired width can be
    // read; it is capped at the end.
    if (bottom_bar) set_local(bottom_bar, p.framework_element_max_width, Value::number(unlimited));

    // A negative index (no selection) is restored as tab 0.
    const std::int32_t selected = std::max(0, index_of(Element::get_value(tabs, p.selector_selected_index)));
    thread_state().layout_pass = true;
    // The panel that hosts the tab headers; its width can exceed that of any page.
    const ElementPtr header_row = Element::find_descendant(tabs, [&](const ElementPtr& e) {
        return Element::get_value(e, p.panel_is_items_host).as_bool().value_or(false);
    });
    double content_width = 0, content_height = 0, header_need = 0;
    for (std::size_t i = 0; i < pages.size(); ++i) {
        select_tab(tabs, static_cast<int>(i));
        const ElementPtr& page = pages[i];
        // 17 when the metric, or its number, is missing.
        const double scroll_bar_width =
            statics::scroll_bar_metric("VerticalScrollBarWidth").value_or(Value::number(17)).as_number().value_or(17);
        // Combo boxes are fitted before the measure, so their MinWidth counts in it.
        Element::visit_subtree(page, [&](const ElementPtr& e) { fit_combo_width(e, scroll_bar_width); });
        layout::measure(root, unlimited, unlimited);
        const xaml::Thickness margin =
            Element::get_value(page, p.framework_element_margin).as_thickness().value_or(xaml::Thickness{});
        const double across = margin.left + margin.right, down = margin.top + margin.bottom;
        const xaml::Size desired = Element::layout(page)->desired_size;
        // Climbs from the page through visual parents, or the logical parent where there is none,
        // to the ancestor that shares its parent with the header row. What that ancestor adds
        // around the page is taken off the header's width. Example: header 500, ancestor 430, page
        // 410 and margins of 10 across give 500 - 20 - 10 = 470.
        if (header_row) {
            const ElementPtr header_parent = Element::parent(header_row);
            ElementPtr step = page;
            ElementPtr up = Element::parent(step) ? Element::parent(step) : Element::logical_parent(step);
            while (up && Element::parent(up) != header_parent) up = Element::parent(up) ? Element::parent(up) : Element::logical_parent(up);
            if (up) {
                const double ancestor_width = Element::layout(up)->desired_size.width;
                const double header_width = Element::layout(header_row)->desired_size.width;
                header_need = std::max(header_need, header_width - (ancestor_width - desired.width) - across);
            }
        }
        // The margin comes off because the MinWidth and MinHeight set below apply inside it.
        content_width = std::max(content_width, desired.width - across);
        content_height = std::max(content_height, desired.height - down);
    }
    // Read while every page and the bar itself are unbounded.
    const double bar_width = bottom_bar ? Element::layout(bottom_bar)->desired_size.width : 0;
    for (const Kept& kept : stretching) {
        if (!kept.width)
            Element::clear_value(kept.element, p.framework_element_width, xaml::layer::local);
        else
            set_local(kept.element, p.framework_element_width, *kept.width);
    }
    select_tab(tabs, selected);
    thread_state().layout_pass = false;

    // Example: content 412.4 and header need 470 give ceil(471) = 471.
    const double width = std::ceil(std::max(content_width, header_need) + 1);
    const double height = std::ceil(content_height);
    // MaxWidth equal to MinWidth keeps a stretching control from widening one page beyond the
    // others.
    for (const ElementPtr& page : pages) {
        set_local(page, p.framework_element_min_height, Value::number(height));
        set_local(page, p.framework_element_min_width, Value::number(width));
        set_local(page, p.framework_element_max_width, Value::number(width));
    }
    if (bottom_bar) {
        // Measured again with the new page sizes, so the bar is capped at the wider of its own
        // width and the tab control's.
        layout::measure(root, unlimited, unlimited);
        const double tabs_width = Element::layout(tabs)->desired_size.width;
        set_local(bottom_bar, p.framework_element_max_width, Value::number(std::ceil(std::max(bar_width, tabs_width))));
    }
    // The measures above used unbounded space, so the root is marked for a new measure at its real
    // size.
    Element::invalidate_measure(root);
}

}  // namespace properties_window
