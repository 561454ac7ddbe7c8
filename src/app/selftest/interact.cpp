// The interaction check ("TALLOWIN_TEST_INTERACT"): input posted to the
// properties window (clicks on texts, keys, an access key, a combo box's
// drop-down, typing, a slider's keys and thumb, a tab header's arrow keys)
// and, step by step, what the window and the settings show afterwards,
// written to "<name>-interact.txt". Nothing is judged here: each line is an
// observation to compare with a known-good run.

#include <windows.h>

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/core/window_manager.h"
#include "app/properties/properties_window.h"
#include "app/selftest/harness.h"
#include "app/selftest/scenarios.h"
#include "app/taskbar/later_controls.h"
#include "app/taskbar/taskbar.h"
#include "base/pixel_rect.h"
#include "settings/store.h"
#include "xaml/controls/selection.h"
#include "xaml/types/lexical.h"
#include "xaml/types/matrix.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"

namespace ui_test {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using zq_settings::SettingId;
using Context = std::shared_ptr<UiTestContext>;

// The texts the steps click, as the English dictionary has them: the run is
// meant for English, and in another language they are not found.
constexpr std::string_view lock_text = "Lock the taskbar";
// Each text is matched whole by find_text_element, so if the dictionary's wording changes, the
// step that clicks it only logs a miss or does nothing.
constexpr std::string_view notification_tab_text = "Notification Area";
constexpr std::string_view clock_format_text = "Use a custom clock format:";
constexpr std::string_view taskbar_tab_text = "Taskbar";

using xaml::ids;

HWND hwnd_of(const UiTestContext& context) { return context.window->hwnd(); }

// A zero or negative scale counts as 1, so multiplying a centre by it can never collapse every
// click onto the window's origin.
double scale_of(const host::HostWindowPtr& window) {
    const double scale = window->state()->scale;
    return scale > 0 ? scale : 1;
}

// Posted, not sent: the keys are handled after the step returns, so the next step, 200 ms later,
// is the one that logs their effect. The down's lParam is a repeat count of 1; the up's also sets
// bits 30 and 31 (key was down, key is being released).
void post_key(const UiTestContext& context, WPARAM key) {
    PostMessageW(hwnd_of(context), WM_KEYDOWN, key, 1);
    PostMessageW(hwnd_of(context), WM_KEYUP, key, static_cast<LPARAM>(0xC0000001u));
}

// Alt+G as the keyboard sends it: Alt and G down as system keys, then up.
void post_alt_g(const UiTestContext& context) {
    const HWND hwnd = hwnd_of(context);
    // Bit 29 (0x20000000) marks Alt as held, which makes these system keys. G's release sets bits
    // 29, 30 and 31; Alt's release goes out as a plain WM_KEYUP with bit 29 clear, because Alt is
    // no longer down.
    PostMessageW(hwnd, WM_SYSKEYDOWN, VK_MENU, 0x20000000);
    PostMessageW(hwnd, WM_SYSKEYDOWN, 'G', 0x20000000);
    PostMessageW(hwnd, WM_SYSKEYUP, 'G', static_cast<LPARAM>(0xE0000000u));
    PostMessageW(hwnd, WM_KEYUP, VK_MENU, static_cast<LPARAM>(0xC0000000u));
}

// Packs a pixel point through tlx::truncate_to_pixel and group_test::point_lparam.
LPARAM at(xaml::Point pixels) {
    return group_test::point_lparam(tlx::truncate_to_pixel(pixels.x), tlx::truncate_to_pixel(pixels.y));
}

// Unlike group_test::click_element, a move comes first, so the window has the pointer over the
// point before the press. The up carries no MK_LBUTTON because no button is held after it.
void post_click(HWND hwnd, xaml::Point pixels) {
    PostMessageW(hwnd, WM_MOUSEMOVE, 0, at(pixels));
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(pixels));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, at(pixels));
}

// For example, a box at x 10, width 100, y 20, height 40 has its centre at (60, 40).
xaml::Point centre_of(const ElementBox& box) { return {box.x + box.width / 2, box.y + box.height / 2}; }

xaml::Point scaled(xaml::Point point, double scale) { return {point.x * scale, point.y * scale}; }

// The element's centre in the pixels of the context's window.
xaml::Point centre_pixels(const UiTestContext& context, const ElementPtr& element) {
    // Layout units times the window's scale: a centre at (50, 20) in a window at scale 1.5 becomes
    // the pixel point (75, 30).
    return scaled(centre_of(box_in_root(element)), scale_of(context.window));
}

// A null element, a text that was not found, posts nothing; the miss shows only in the next step's
// line.
void click_element_center(const UiTestContext& context, const ElementPtr& element) {
    if (element) post_click(hwnd_of(context), centre_pixels(context, element));
}

// Down on the thumb, two moves to the right with the button held, up 60
// pixels right of where it went down.
void drag_right(const UiTestContext& context, const ElementPtr& thumb) {
    // The offsets are in pixels, not layout units: at scale 2 the pointer moves 30 layout units.
    // Each move carries MK_LBUTTON, so the thumb sees the button held throughout the drag.
    const HWND hwnd = hwnd_of(context);
    const xaml::Point from = centre_pixels(context, thumb);
    PostMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(from));
    PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at({from.x + 30, from.y}));
    PostMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at({from.x + 60, from.y}));
    PostMessageW(hwnd, WM_LBUTTONUP, 0, at({from.x + 60, from.y}));
}

std::string bool_text(bool value) { return value ? "true" : "false"; }

// These read the stored settings, not the controls, so each line shows whether the input got all
// the way through to the settings.
std::string lock() {
    return bool_text(zq_settings::with([](const zq_settings::Settings& s) { return s.lock_taskbar; }));
}
std::string override_format() {
    return bool_text(zq_settings::with([](const zq_settings::Settings& s) { return s.override_clock_format; }));
}
std::string clock_format() {
    return xaml::lex::quote(zq_settings::with([](const zq_settings::Settings& s) { return s.clock_format; }));
}
std::string invert_mode() {
    return invert_mode_text(zq_settings::with([](const zq_settings::Settings& s) { return s.invert_icons_mode; }));
}
std::string scale() {
    return number_text(zq_settings::with([](const zq_settings::Settings& s) { return s.taskbar_scale; }));
}

std::string property_text(const ElementPtr& element, xaml::PropertyId property) {
    return Element::get_value(element, property).display();
}

ElementPtr combo(const UiTestContext& context) { return Element::lookup_name(context.root, "cboInvertIconsMode"); }

// The toggle and popup line needs both template parts, found by name inside the box; without them
// only IsDropDownOpen is logged.
void log_drop_down(UiTestContext& context, const ElementPtr& box) {
    log(context, "drop-down open=" + property_text(box, ids().combo_box_is_drop_down_open));
    const ElementPtr toggle = Element::lookup_name(box, "toggleButton");
    const ElementPtr popup = Element::lookup_name(box, "PART_Popup");
    if (toggle && popup)
        log(context, fmt::format("toggle checked={} pressed={} popup open={}",
                                 property_text(toggle, ids().toggle_button_is_checked),
                                 property_text(toggle, ids().button_base_is_pressed),
                                 property_text(popup, ids().popup_is_open)));
}

// The third item of the open drop-down: where it is, what its window's hit
// test finds at its centre, then a click there in its own window.
void pick_third_item(UiTestContext& context, const ElementPtr& box) {
    const xaml::ElementList items = controls::ItemsControl::item_containers(box);
    log(context, fmt::format("items={}", items.size()));
    // With fewer than three items only the count is logged and nothing is clicked.
    if (items.size() <= 2) return;
    const ElementPtr& item = items[2];
    // The item can live in a host window other than the properties window, so its box, hit test
    // and click all use the item's own window.
    const auto window = host::host_window_of(item);
    const ElementBox bounds = box_in_root(item);
    const xaml::Point centre = centre_of(bounds);
    std::string hit = "None";
    if (window)
        if (const ElementPtr found = Element::hit_test((*window)->root(), centre.x, centre.y, xaml::Matrix::identity()))
            hit = "Some(" + Element::fmt_display(found) + ")";
    log(context, fmt::format("item host={} bounds={} root={} hit={}", bool_text(window.has_value()), rect_text(bounds),
                             Element::fmt_display(Element::root(item)), hit));
    if (window) post_click((*window)->hwnd(), scaled(centre, scale_of(*window)));
}

ElementPtr tab_control(const UiTestContext& context) {
    return group_test::find_first(context.root, group_test::is_tab_control);
}

// The settings the run moves, put back when it ends.
constexpr SettingId changed_settings[] = {SettingId::LockTaskbar,         SettingId::InvertIconsMode,
                                          SettingId::OverrideClockFormat, SettingId::ClockFormat,
                                          SettingId::TaskbarScale,        SettingId::PropertiesLastTab};

// Each step first logs what the input posted by the step before did, then posts its own input.
// Only the last step captures `before`, the settings taken when the run started.
std::vector<UiTestStep> interaction_steps(const zq_settings::Settings& before) {
    std::vector<UiTestStep> steps;
    // Wraps a body that takes a UiTestContext& into a UiTestStep; each body is copied into its own
    // closure.
    const auto step = [&steps](auto body) {
        steps.push_back([body](const Context& context) { body(*context); });
    };
    step([](UiTestContext& c) {
        log(c, fmt::format("start: focused={} lock={}", describe_focus(c.root), lock()));
        if (const ElementPtr text = find_text_element(c.root, lock_text))
            click_element_center(c, text);
        else
            log(c, "no 'Lock the taskbar' text");
    });
    step([](UiTestContext& c) {
        log(c, fmt::format("after click: lock={} focused={}", lock(), describe_focus(c.root)));
        // A second click on the same label, so the setting should end where it started; the next
        // line shows whether it did.
        click_element_center(c, find_text_element(c.root, lock_text));
    });
    step([](UiTestContext& c) {
        log(c, "after second click: lock=" + lock());
        // Two spaces, like the two clicks, should each toggle the focused control once and leave
        // the lock setting as it began.
        post_key(c, VK_SPACE);
    });
    step([](UiTestContext& c) {
        log(c, "after space: lock=" + lock());
        post_key(c, VK_SPACE);
    });
    step([](UiTestContext& c) {
        log(c, "after second space: lock=" + lock());
        post_key(c, VK_TAB);
    });
    step([](UiTestContext& c) {
        log(c, "tab 1: focused=" + describe_focus(c.root));
        post_key(c, VK_TAB);
    });
    step([](UiTestContext& c) {
        log(c, "tab 2: focused=" + describe_focus(c.root));
        post_alt_g(c);
    });
    step([](UiTestContext& c) {
        log(c, fmt::format("alt+g: focused={} cues={}", describe_focus(c.root),
                           bool_text(Element::shows_focus_cues(c.root))));
        if (const ElementPtr box = combo(c))
            log(c, fmt::format("invert before: {} index={}", invert_mode(),
                               property_text(box, ids().selector_selected_index)));
        // Switches to the tab that holds the combo box; the next step logs the combo box's
        // rendered width, with one decimal.
        click_element_center(c, find_text_element(c.root, notification_tab_text));
    });
    step([](UiTestContext& c) {
        const ElementPtr box = combo(c);
        if (!box) return;
        log(c, fmt::format("tab shown: combo width={:.1f}", Element::layout(box)->render_size.width));
        click_element_center(c, box);
    });
    step([](UiTestContext& c) {
        const ElementPtr box = combo(c);
        if (!box) return;
        log_drop_down(c, box);
        pick_third_item(c, box);
    });
    step([](UiTestContext& c) {
        const ElementPtr box = combo(c);
        if (!box) return;
        log(c, fmt::format("after pick: open={} index={} setting={}",
                           property_text(box, ids().combo_box_is_drop_down_open),
                           property_text(box, ids().selector_selected_index), invert_mode()));
        // Focus is set directly, not through input, so that the Up key alone decides the change
        // the next line shows.
        focus::set_focus(box);
        post_key(c, VK_UP);
    });
    step([](UiTestContext& c) {
        log(c, "after up: setting=" + invert_mode());
        click_element_center(c, find_text_element(c.root, clock_format_text));
    });
    step([](UiTestContext& c) {
        log(c, "override format=" + override_format());
        // The first TextBox of the tree in depth-first order is the one that gets typed into.
        const ElementPtr box = group_test::find_first(c.root, group_test::is_text_box);
        if (!box) return;
        click_element_center(c, box);
        // End, then 'X' as a WM_CHAR (repeat count 1), appends to the text; the Backspace of the
        // next step removes it again, so the format should end unchanged.
        post_key(c, VK_END);
        PostMessageW(hwnd_of(c), WM_CHAR, 'X', 1);
    });
    step([](UiTestContext& c) {
        log(c, fmt::format("clock format={} focused={}", clock_format(), describe_focus(c.root)));
        post_key(c, VK_BACK);
    });
    step([](UiTestContext& c) {
        log(c, "after backspace: clock format=" + clock_format());
        click_element_center(c, find_text_element(c.root, taskbar_tab_text));
    });
    step([](UiTestContext& c) {
        const ElementPtr slider = Element::lookup_name(c.root, "sldTaskbarScale");
        if (!slider) return;
        focus::set_focus(slider);
        // Right, then Left, one per step, so the two scale lines show one keyboard step each way.
        post_key(c, VK_RIGHT);
    });
    step([](UiTestContext& c) {
        log(c, "scale after right=" + scale());
        post_key(c, VK_LEFT);
    });
    step([](UiTestContext& c) {
        log(c, "scale after left=" + scale());
        const ElementPtr slider = Element::lookup_name(c.root, "sldTaskbarScale");
        const ElementPtr thumb = slider ? Element::lookup_name(slider, "Thumb") : nullptr;
        // Without the slider's "Thumb" template part the drag is skipped; the next line still logs
        // the scale.
        if (thumb) drag_right(c, thumb);
    });
    step([](UiTestContext& c) {
        log(c, "scale after drag=" + scale());
        const ElementPtr tabs = tab_control(c);
        if (!tabs) return;
        const xaml::ElementList headers = controls::ItemsControl::item_containers(tabs);
        if (headers.empty()) return;
        // The first tab header gets focus, then the arrow is posted; the next step logs the
        // selected tab's index.
        focus::set_focus(headers.front());
        post_key(c, VK_RIGHT);
    });
    step([before](UiTestContext& c) {
        const ElementPtr tabs = tab_control(c);
        const std::optional<std::int64_t> index =
            tabs ? std::optional(controls::Selector::index_of(Element::get_value(tabs, ids().selector_selected_index)))
                 : std::nullopt;
        log(c, fmt::format("tab after right arrow on header={} focused={}", group_test::some_or_none(index),
                           describe_focus(c.root)));
        // The user's settings as they were before the first step.
        group_test::put_back_settings(before, changed_settings);
    });
    return steps;
}

}  // namespace

// A value outside the three named ones is printed as its number; for example, a stored 7 gives
// "7".
std::string invert_mode_text(zq_settings::InvertIconsOption mode) {
    switch (mode) {
    case zq_settings::InvertIconsOption::WhenNeededByTheme: return "WhenNeededByTheme";
    case zq_settings::InvertIconsOption::Always: return "Always";
    case zq_settings::InvertIconsOption::Never: return "Never";
    }
    return std::to_string(static_cast<std::uint32_t>(mode));
}

// Non-finite values are spelled out; any other value is the text that xaml::lex::append_shortest
// writes.
std::string number_text(double value) {
    if (!std::isfinite(value)) return std::isnan(value) ? "NaN" : value > 0 ? "inf" : "-inf";
    std::string text;
    xaml::lex::append_shortest(text, value);
    return text;
}

// Only the two corners (0, 0) and (width, height) are mapped. Taking min and abs keeps the width
// positive under a mirroring transform: a.x 100 and b.x 20 give x 20 and width 80.
ElementBox box_in_root(const ElementPtr& element) {
    const xaml::Size size = Element::layout(element)->render_size;
    const xaml::Matrix to_root = Element::transform_to_root(element);
    const xaml::Point a = to_root.apply({0, 0});
    const xaml::Point b = to_root.apply({size.width, size.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::abs(b.x - a.x), std::abs(b.y - a.y)};
}

// A value with no '.' gets ".0", so a box (10, 20.5, 100, 30) prints as "Rect { x: 10.0, y: 20.5,
// width: 100.0, height: 30.0 }". Non-finite text such as "NaN" is left as it is.
std::string rect_text(const ElementBox& box) {
    std::string text = "Rect { x: ";
    for (const auto& [value, after] : {std::pair{box.x, ", y: "}, std::pair{box.y, ", width: "},
                                       std::pair{box.width, ", height: "}, std::pair{box.height, " }"}}) {
        std::string number = number_text(value);
        if (std::isfinite(value) && number.find('.') == std::string::npos) number += ".0";
        text += number;
        text += after;
    }
    return text;
}

// With no root, or a root outside any host window, nothing runs and no "-interact.txt" file is
// written. The settings are snapshotted here, before the first step moves any of them.
void start_interaction_steps(const std::string& name, const ElementPtr& root) {
    const auto window = root ? host::host_window_of(root) : std::nullopt;
    if (!window) return;
    auto context = std::make_shared<UiTestContext>();
    context->name = name;
    context->root = root;
    context->window = *window;
    run_next_step(context, interaction_steps(zq_settings::get()));
}

// Runs only with a primary bar and permission to change settings. The root is captured when the
// timer is armed, and the steps start 500 ms later.
void scenario_interact(const std::string& name, const std::shared_ptr<WindowManager>& window_manager) {
    const auto bar = group_test::primary_bar(window_manager.get());
    if (!bar || !group_test::may_change_settings()) return;
    (void)taskbar::later::open_properties_window(*bar);
    const auto window = properties_window::open_window();
    if (!window) return;
    group_test::arm_timer(500, [name, root = window->root] { start_interaction_steps(name, root); });
}

}  // namespace ui_test
