/*
 * Builds the items of the two desktop submenus and carries out a chosen item by its Tag. Headers
 * come from the resource dictionary, with English fallbacks. The Tags made by move_menu_items and
 * rule_menu_items are the ones run_desktop_menu_tag splits at the colon and parses back, so their
 * formats must stay in step.
 */
#include "app/desktops/desktop_menu.h"

#include "app/desktops/virtual_desktops.h"
#include "xaml/styling/composite_format.h"
#include "xaml/styling/resources.h"

namespace virtual_desktops {

std::string desktop_menu_header(std::size_t index) {
    const std::string format = resources::find_string("desktop_menu_item").value_or("Desktop _{0}");
    // The index is zero-based and the header shows index + 1, so desktop 0 reads "Desktop _1".
    return binding::format_composite(format, xaml::ValueList{xaml::Value::string(std::to_string(index + 1))});
}

std::vector<DesktopMenuItem> move_menu_items(std::size_t count, std::optional<std::size_t> window_desktop) {
    std::vector<DesktopMenuItem> items;
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({desktop_menu_header(i), "move:" + std::to_string(i), window_desktop != i, false, false});
    return items;
}

std::vector<DesktopMenuItem> rule_menu_items(std::size_t count, std::optional<std::uint64_t> rule) {
    std::vector<DesktopMenuItem> items;
    items.push_back(
        {resources::find_string("any_desktop").value_or("_Any Desktop"), "rule:-", true, true, !rule.has_value()});
    for (std::size_t i = 0; i < count; ++i)
        items.push_back({desktop_menu_header(i), "rule:" + std::to_string(i), true, true, rule == i});
    return items;
}

void move_to_desktop(VirtualDesktops& desktops, const std::vector<HWND>& windows, std::size_t desktop) {
    desktops.move_windows(windows, desktop);
}

void always_open_on(VirtualDesktops& desktops, const std::string& program_key, std::optional<std::size_t> desktop) {
    // has_value says whether a rule is set; the index passed is the desktop, or 0 when there is
    // none.
    desktops.set_desktop_rule(program_key, desktop.has_value(), desktop.value_or(0));
}

void run_desktop_menu_tag(VirtualDesktops& desktops, std::string_view tag, const std::vector<HWND>& windows,
                          const std::optional<std::string>& program_key) {
    const std::size_t colon = tag.find(':');
    // A Tag without a colon does nothing.
    if (colon == std::string_view::npos) return;
    const std::string_view kind = tag.substr(0, colon);
    // parse_unsigned takes one leading plus and decimal digits up to 64 bits; "move:2" gives 2,
    // while "rule:-" gives none.
    const auto number = parse_unsigned(tag.substr(colon + 1));
    // An index beyond a machine word names no desktop either.
    const auto desktop = number && *number <= SIZE_MAX ? std::optional<std::size_t>(static_cast<std::size_t>(*number))
                                                        : std::nullopt;
    if (kind == "move") {
        // A move without a usable number does nothing, while a rule without one removes the rule.
        if (desktop) move_to_desktop(desktops, windows, *desktop);
    } else if (kind == "rule") {
        // Without a program key a rule Tag changes nothing.
        if (program_key) always_open_on(desktops, *program_key, desktop);
    }
}

}  // namespace virtual_desktops
