// The controls' reactions to property changes, and what `install` plugs
// into the windows, the change reactions and the layout.

#include "xaml/controls/controls.h"

#include "xaml/controls/click.h"
#include "xaml/controls/controls_internal.h"
#include "xaml/controls/grid_view.h"
#include "xaml/controls/range.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/layout/hooks.h"
#include "xaml/styling/change_reactions.h"
#include "xaml/window/hooks.h"

namespace controls {

using detail::ids;
using detail::Kind;
using xaml::ElementPtr;
using xaml::PropertyId;

namespace {

bool is_selection_property(PropertyId p) {
    return p == ids().selector_selected_index || p == ids().selector_selected_item ||
           p == ids().selector_selected_value;
}

bool is_range_property(PropertyId p) {
    return p == ids().range_base_value || p == ids().range_base_maximum || p == ids().range_base_minimum ||
           p == ids().scroll_bar_viewport_size;
}

void select_container_index(const ElementPtr& selector, std::int32_t index) { Selector::select_index(selector, index); }

}  // namespace

void control_reactions(const ElementPtr& element, PropertyId property) {
    if (is_selection_property(property) && detail::is(element, Kind::Selector)) {
        update_selection(element, true, property);
    } else if ((property == ids().list_box_item_is_selected && detail::is(element, Kind::ListBoxItem)) ||
               (property == ids().tab_item_is_selected && detail::is(element, Kind::TabItem))) {
        container_selection_changed(element, property);
    } else if (is_range_property(property) && detail::is(element, Kind::RangeBase)) {
        range_property_changed(element, property);
    }
}

void install() {
    host::Hooks window = host::hooks();
    window.click = &click;
    window.item_containers = &ItemsControl::item_containers;
    window.select_index = &select_container_index;
    window.scroll_vertically = &scroll_presenter_vertically;
    host::set_hooks(window);

    reactions::Hooks changes = reactions::hooks();
    changes.control_reactions = &control_reactions;
    changes.update_selection = &update_selection;
    reactions::set_hooks(changes);

    layout::Hooks sizes = layout::hooks();
    install_grid_view_rules(sizes);
    layout::set_hooks(sizes);
}

}  // namespace controls
