// Clicks: toggling, the bubbling "Click" and the built-in commands.

#include "xaml/controls/click.h"

#include <string>
#include <string_view>

#include "xaml/controls/controls_internal.h"
#include "xaml/controls/range.h"
#include "xaml/controls/scrolling.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/window/routed_events.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

namespace {

// Logical units per line command.
constexpr double line_step = 16;

void toggle(const ElementPtr& element) {
    // The event name follows the old state: a box that was checked is stored unchecked and raises
    // "Unchecked".
    const bool checked = Element::get_value(element, ids().toggle_button_is_checked).is_true();
    Element::set_current_value(element, ids().toggle_button_is_checked, Value::boolean(!checked));
    Element::raise_event(element, checked ? "Unchecked" : "Checked");
}

void raise_click(const ElementPtr& element) {
    xaml::EventArgs args;
    args.name = xaml::make_text("Click");
    args.source = element;
    // Bubbles up from the clicked element as source.
    host::bubble(args);
}

// The step of a slider command, when the text is one.
struct SliderCommand {
    std::string_view text;
    bool large;
    double sign;
};
// Matched by exact text. Sign times LargeChange or SmallChange gives the step.
constexpr SliderCommand slider_commands[] = {
    {"Slider.DecreaseLarge", true, -1},
    {"Slider.IncreaseLarge", true, 1},
    {"Slider.DecreaseSmall", false, -1},
    {"Slider.IncreaseSmall", false, 1},
};

// A scroll command: the axis, and the delta as lines or pages.
struct ScrollCommand {
    std::string_view text;
    int axis;  // 0 horizontal, 1 vertical
    bool page;
    double sign;
};
constexpr ScrollCommand scroll_commands[] = {
    {"ScrollBar.LineUpCommand", 1, false, -1},    {"ScrollBar.LineDownCommand", 1, false, 1},
    {"ScrollBar.LineLeftCommand", 0, false, -1},  {"ScrollBar.LineRightCommand", 0, false, 1},
    {"ScrollBar.PageUpCommand", 1, true, -1},     {"ScrollBar.PageDownCommand", 1, true, 1},
    {"ScrollBar.PageLeftCommand", 0, true, -1},   {"ScrollBar.PageRightCommand", 0, true, 1},
};

// A button placed directly in a template is served by its templated parent. A button nested one
// level down, such as in a panel of the template, is served by its parent's templated parent.
ElementPtr command_target(const ElementPtr& element) {
    if (ElementPtr target = Element::templated_parent(element)) return target;
    const ElementPtr parent = Element::parent(element);
    return parent ? Element::templated_parent(parent) : nullptr;
}

// Either the target itself, or the scroll viewer whose template holds the target (such as a scroll
// bar).
ElementPtr scroll_viewer_of(const ElementPtr& target) {
    if (detail::is(target, Kind::ScrollViewer)) return target;
    ElementPtr owner = Element::templated_parent(target);
    return owner && detail::is(owner, Kind::ScrollViewer) ? owner : nullptr;
}

void run_command(const ElementPtr& element, const std::string& text) {
    const ElementPtr target = command_target(element);
    if (!target) return;
    // Slider commands are tried first, because they need no scroll viewer. Text matching no
    // command does nothing.
    for (const SliderCommand& command : slider_commands) {
        if (command.text != text) continue;
        const double step = Element::get_f64(
            target, command.large ? ids().range_base_large_change : ids().range_base_small_change);
        step_range(target, command.sign * step);
        return;
    }
    const ElementPtr viewer = scroll_viewer_of(target);
    if (!viewer) return;
    // Read once before the search; only page commands use it.
    const xaml::Size viewport = ScrollViewer::viewport_size(viewer);
    for (const ScrollCommand& command : scroll_commands) {
        if (command.text != text) continue;
        const double page = command.axis == 0 ? viewport.width : viewport.height;
        // PageDown with a 300-high viewport moves by +300, and LineLeft moves by -16.
        ScrollViewer::scroll_by(viewer, command.axis, command.sign * (command.page ? page : line_step));
        return;
    }
}

ElementPtr presenter_of(const ElementPtr& scroll_viewer) {
    // The first ScrollContentPresenter found below the scroll viewer is the one used.
    return Element::find_descendant(scroll_viewer, &is_scroll_content_presenter);
}

}  // namespace

void click(const ElementPtr& element) {
    if (detail::is(element, Kind::ToggleButton)) toggle(element);
    raise_click(element);
    const Value command = Element::get_value(element, ids().button_base_command);
    // Only a string command runs; other Command values are ignored.
    if (const std::string* text = command.as_string()) run_command(element, std::string(*text));
}

xaml::Size ScrollViewer::viewport_size(const ElementPtr& scroll_viewer) {
    const ElementPtr presenter = presenter_of(scroll_viewer);
    if (!presenter) return {};
    // A presenter with no scroll state yet reports the default viewport.
    return Element::attachment_or_default<layout::ScrollState>(presenter)->viewport;
}

void ScrollViewer::scroll_by(const ElementPtr& scroll_viewer, int axis, double delta) {
    const ElementPtr presenter = presenter_of(scroll_viewer);
    if (!presenter) return;
    const xaml::Point offset = Element::attachment_or_default<layout::ScrollState>(presenter)->offset;
    // The new offset is not limited here, so it may fall outside the scrollable range until
    // arrange corrects it.
    set_scroll_offset(scroll_viewer, axis == 1, (axis == 1 ? offset.y : offset.x) + delta);
}

}  // namespace controls
