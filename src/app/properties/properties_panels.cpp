// The parts of the properties window that are no plain binding: the about
// line, the heights of the two bar previews, the time-zone lists and the
// Win+number warning.

#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "app/core/version.h"
#include "app/presentation/message_box.h"
#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "base/fatal.h"
#include "settings/store.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

using xaml::ids;

using properties_window::set_local;

// The resource string for the key, or the built-in fallback text when the resources have none, so
// the window still shows something readable.
std::string text_or(std::string_view key, std::string_view fallback) {
    return resources::find_string(key).value_or(std::string(fallback));
}

// A theme length: a Double or an Int32, anything else (or nothing) 0.
double theme_length(std::string_view key) {
    const std::optional<Value> value = resources::find_application_resource(xaml::ResourceKey::from_name(key));
    if (!value) return 0;
    return value->as_number().value_or(0);
}

}  // namespace

// Sets the about group's Header to the heading text and txtVersion's text to the "version" pattern
// filled with app::short_version. Either element may be missing and is then skipped, but a group
// whose type has no Header property ends the program through fatal_error.
void PropertiesWindow::update_about(const std::shared_ptr<PropertiesWindow>& window) {
    if (const ElementPtr group = Element::lookup_name(window->root, "gbTallowin")) {
        const std::optional<xaml::Member> header = types::find_member(group->type_id(), "Header");
        // Header is not among ids(), so it is found by name on the group's runtime type; if the
        // type lacks it, the window description is treated as broken rather than silently ignored.
        if (!header || !header->is_property()) fatal::fatal_error("no property Header on the about group");
        set_local(group, header->property, Value::string(text_or("tallowin_heading", "Tallowix")));
    }
    if (const ElementPtr version = Element::lookup_name(window->root, "txtVersion"))
        set_local(version, ids().text_block_text,
                  Value::string(binding::format_composite(text_or("version", "Version {0}"),
                                                          {Value::string(app::short_version)})));
}

// Both previews get the same height: the theme's TaskbarHeight, plus TaskbarUnlockedSize while
// lock_taskbar is off. With 40 and 8 that is 48 unlocked and 40 locked; a missing theme key counts
// as 0.
void PropertiesWindow::update_previews(const std::shared_ptr<PropertiesWindow>& window) {
    double height = theme_length("TaskbarHeight");
    if (!zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; }))
        height += theme_length("TaskbarUnlockedSize");
    for (const std::string_view name : {"TaskbarAppearancePreviewControl", "NotificationAreaPreviewControl"})
        if (const ElementPtr preview = Element::lookup_name(window->root, name))
            set_local(preview, ids().framework_element_height, Value::number(height));
}

// The zones are kept on the window, and one list is built with "(None)" first and then every
// display name. Combo index i+1 therefore stands for time_zones[i], which select_time_zones and
// zone_at rely on. Both combos get the same list value.
void PropertiesWindow::fill_time_zones(const std::shared_ptr<PropertiesWindow>& window,
                                       std::vector<datetime::TimeZoneEntry> zones) {
    window->time_zones = std::move(zones);
    xaml::ValueList items;
    items.reserve(window->time_zones.size() + 1);
    items.push_back(Value::string(text_or("clock_time_zone_none", "(None)")));
    for (const datetime::TimeZoneEntry& zone : window->time_zones) items.push_back(Value::string(zone.display_name));
    const Value list = Value::array(std::move(items));
    {
        // The guard lives only while the items are replaced; select_time_zones afterwards makes
        // its own.
        const properties_window::FillingLists filling;
        for (const std::string_view name : {"cboTimeZone1", "cboTimeZone2"})
            if (const ElementPtr combo = Element::lookup_name(window->root, name))
                set_local(combo, ids().items_control_items, list);
    }
    // The new items carry no selection of their own, so both combos are set from the saved
    // settings by key name.
    select_time_zones(window);
}

// Replaces only the first item of each combo with the current "(None)" text and keeps the zone
// names. A combo that is missing, empty or already showing that text is left untouched.
void PropertiesWindow::name_no_time_zone(const std::shared_ptr<PropertiesWindow>& window) {
    const Value none = Value::string(text_or("clock_time_zone_none", "(None)"));
    {
        const properties_window::FillingLists filling;
        for (const std::string_view name : {"cboTimeZone1", "cboTimeZone2"}) {
            const ElementPtr combo = Element::lookup_name(window->root, name);
            if (!combo) continue;
            xaml::ValueList items = Element::items(combo);
            if (items.empty() || items.front() == none) continue;
            items.front() = none;
            set_local(combo, ids().items_control_items, Value::array(std::move(items)));
        }
    }
    select_time_zones(window);
}

// Fills the lists once, the first time the shared zone list reports ready. Before that, and after
// the first fill, it returns without doing anything.
void PropertiesWindow::time_zones_read(const std::shared_ptr<PropertiesWindow>& window) {
    if (window->time_zones_filled) return;
    const std::vector<datetime::TimeZoneEntry>* zones = properties_window::zone_list().ready();
    if (!zones) return;
    fill_time_zones(window, *zones);
    window->time_zones_filled = true;
    // The lists may have to widen for their longest zone.
    properties_window::equalize_tabs(window->root);
}

// Index 0 is "(None)". A setting equal to time_zones[i].key_name selects i+1, so the third zone
// gives index 3. An empty or unknown key finds no zone and selects 0. Both settings are read in a
// single with() call.
void PropertiesWindow::select_time_zones(const std::shared_ptr<PropertiesWindow>& window) {
    const auto [first, second] = zq_settings::with([](const zq_settings::Settings& s) {
        return std::pair(s.clock_time_zone1, s.clock_time_zone2);
    });
    const properties_window::FillingLists filling;
    for (const auto& [setting, name] : {std::pair{&first, "cboTimeZone1"}, std::pair{&second, "cboTimeZone2"}}) {
        std::int32_t index = 0;
        for (std::size_t i = 0; i < window->time_zones.size(); ++i)
            if (window->time_zones[i].key_name == *setting) {
                index = static_cast<std::int32_t>(i + 1);
                break;
            }
        if (const ElementPtr combo = Element::lookup_name(window->root, name))
            set_local(combo, ids().selector_selected_index, Value::int32(index));
    }
}

// The inverse of select_time_zones: index 2 gives time_zones[1].key_name. Index 0 ("(None)"), a
// negative or too large index, or a value that is not an index all give an empty key.
std::string PropertiesWindow::zone_at(const std::shared_ptr<PropertiesWindow>& window, const Value& selected_index) {
    const std::optional<std::int32_t> index = properties_window::index_value(selected_index);
    if (!index || *index < 1 || static_cast<std::size_t>(*index) > window->time_zones.size()) return {};
    return window->time_zones[static_cast<std::size_t>(*index) - 1].key_name;
}

void PropertiesWindow::show_hotkey_warning(const std::shared_ptr<PropertiesWindow>& window) {
    // Without a host window the message box gets no owner.
    const HWND owner = window->window ? window->window->host()->hwnd() : nullptr;
    message_box::show_keys(owner, "hotkey_warning_text", "", "hotkey_warning_title", "", MB_ICONINFORMATION | MB_OK);
}
