// The controls' reactions to property changes, and what `install` plugs
// into the windows, the change reactions and the layout.

#include "xaml/controls/controls.h"

#include "xaml/controls/click.h"
#include "shell/runtime/dispatcher.h"
#include "xaml/controls/controls_internal.h"
#include "xaml/controls/drop_down.h"
#include "xaml/controls/grid_view.h"
#include "xaml/controls/keyboard.h"
#include "xaml/controls/range.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/controls/text_box.h"
#include "xaml/controls/text_input.h"
#include "xaml/layout/hooks.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/text/draw.h"
#include "xaml/window/hooks.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyId;

namespace {

// Changes that make a Selector reconcile its selected index, item and value.
bool is_selection_property(PropertyId p) {
    return p == ids().selector_selected_index || p == ids().selector_selected_item ||
           p == ids().selector_selected_value;
}

// Changes that make a RangeBase recheck its value against its limits.
bool is_range_property(PropertyId p) {
    return p == ids().range_base_value || p == ids().range_base_maximum || p == ids().range_base_minimum ||
           p == ids().scroll_bar_viewport_size;
}

// Adapts Selector::select_index to the window hook's signature.
void select_container_index(const ElementPtr& selector, std::int32_t index) { Selector::select_index(selector, index); }

void post_focus_hovered_item(const ElementPtr& item) {
    // Runs later on the dispatcher, after the current change is handled. It holds only a weak
    // reference, so the posted work does not keep the item alive.
    dispatcher::post([weak = xaml::ElementWeak(item)] { combo_focus_hovered_item(weak); });
}

}  // namespace

// Only the first matching branch runs, and each branch also requires the element's kind, so the
// same property on another control type is ignored.
void control_reactions(const ElementPtr& element, PropertyId property) {
    if (is_selection_property(property) && detail::is(element, Kind::Selector)) {
        update_selection(element, true, property);
    } else if ((property == ids().list_box_item_is_selected && detail::is(element, Kind::ListBoxItem)) ||
               (property == ids().tab_item_is_selected && detail::is(element, Kind::TabItem))) {
        container_selection_changed(element, property);
    } else if (property == ids().combo_box_is_drop_down_open && detail::is(element, Kind::ComboBox)) {
        drop_down_open_changed(element);
    } else if (is_range_property(property) && detail::is(element, Kind::RangeBase)) {
        range_property_changed(element, property);
    } else if (property == ids().ui_element_is_mouse_over && detail::is(element, Kind::ComboBoxItem) &&
               Element::get_value(element, property).is_true()) {
        post_focus_hovered_item(element);
    } else if (property == ids().ui_element_is_keyboard_focused && detail::is(element, Kind::TextBox)) {
        text_box_focus_changed(element);
    }
}

void install() {
    // Reads the current hooks, overwrites the control entries and stores them back, so entries set
    // elsewhere are kept.
    host::Hooks window = host::hooks();
    window.click = &click;
    window.item_containers = &ItemsControl::item_containers;
    window.select_index = &select_container_index;
    window.scroll_vertically = &scroll_presenter_vertically;
    window.handle_key_input = &handle_key_input;
    window.handle_text_input = &handle_text_input;
    window.tracked_drop_down = &tracked_drop_down;
    window.end_drop_down_tracking = &end_drop_down_tracking;
    window.range_clamp = &RangeBase::clamp;
    window.snap_to_tick = &Slider::snap_to_tick;
    window.set_range_value = &RangeBase::set_value;
    window.set_scroll_offset = &set_scroll_offset;
    window.update_caret = &TextBox::update_caret;
    window.bring_into_view = &bring_into_view;
    host::set_hooks(window);

    // Same read-modify-store for the change reactions.
    reactions::Hooks changes = reactions::hooks();
    changes.control_reactions = &control_reactions;
    changes.update_selection = &update_selection;
    changes.update_text_view = &TextBox::update_view;
    reactions::set_hooks(changes);

    text::set_text_box_reader(&read_text_box);

    layout::Hooks sizes = layout::hooks();
    // Adds the grid view sizing rules to the layout hooks before they are stored.
    install_grid_view_rules(sizes);
    layout::set_hooks(sizes);
}

}  // namespace controls
