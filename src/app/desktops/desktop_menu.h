#pragma once
// The desktop submenus of a task button's menu: "Move to Desktop" (one item
// per desktop, the window's own disabled) and "Always Open On" (any desktop,
// then one checkable item per desktop). Each item carries a Tag, "move:n",
// "rule:n" or "rule:-", that `run_desktop_menu_tag` carries out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

typedef struct HWND__* HWND;

namespace virtual_desktops {

class VirtualDesktops;

struct DesktopMenuItem {
    std::string header;
    std::string tag;
    bool enabled = true;
    bool checkable = false;
    bool checked = false;
    bool operator==(const DesktopMenuItem&) const = default;
};

// "Desktop _{0}" from the dictionary (key "desktop_menu_item") with the
// desktop's number.
std::string desktop_menu_header(std::size_t index);
// The "Move to Desktop" items; the item of the desktop the window is on is
// disabled.
std::vector<DesktopMenuItem> move_menu_items(std::size_t count, std::optional<std::size_t> window_desktop);
// The "Always Open On" items: "_Any Desktop" (checked without a rule), then
// one per desktop, the rule's checked.
std::vector<DesktopMenuItem> rule_menu_items(std::size_t count, std::optional<std::uint64_t> rule);

// Sends the windows to desktop n (its number less one).
void move_to_desktop(VirtualDesktops& desktops, const std::vector<HWND>& windows, std::size_t desktop);
// Ties the program to the desktop (its windows move there now) or, with
// none, removes its rule.
void always_open_on(VirtualDesktops& desktops, const std::string& program_key, std::optional<std::size_t> desktop);

// Carries out an item's Tag for a button's windows and program: "move:n"
// moves the windows, "rule:n" sets the program's rule, "rule:" followed by
// anything that is no number removes it. Any other Tag does nothing.
void run_desktop_menu_tag(VirtualDesktops& desktops, std::string_view tag, const std::vector<HWND>& windows,
                          const std::optional<std::string>& program_key);

}  // namespace virtual_desktops
