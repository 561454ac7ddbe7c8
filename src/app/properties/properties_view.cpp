/*
 * Finds the properties window's tab control and its pages, switches tabs and reads SelectedIndex
 * values. The layout code relies on tab_pages looking through one ScrollViewer, so the pages it
 * measures are the tab contents themselves.
 */
#include "app/properties/properties_view.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "xaml/controls/selection.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace properties_window {

using xaml::Element;
using xaml::ElementPtr;

ElementPtr tab_control(const ElementPtr& root) {
    if (!root) return nullptr;
    if (types::is_subtype_named(root->type_id(), "TabControl")) return root;
    return Element::find_descendant(
        root, [](const ElementPtr& e) { return types::is_subtype_named(e->type_id(), "TabControl"); });
}

// A tab without element content, or whose ScrollViewer holds none, is skipped, so the result can
// have fewer entries than the tab control has items.
std::vector<ElementPtr> tab_pages(const ElementPtr& tabs) {
    std::vector<ElementPtr> pages;
    if (!tabs) return pages;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    for (const xaml::Value& item : Element::items(tabs)) {
        const ElementPtr tab = item.as_element();
        if (!tab) continue;
        ElementPtr page = Element::get_value(tab, ids.content_control_content).as_element();
        if (!page) continue;
        if (types::is_subtype_named(page->type_id(), "ScrollViewer")) {
            page = Element::get_value(page, ids.content_control_content).as_element();
            if (!page) continue;
        }
        pages.push_back(std::move(page));
    }
    return pages;
}

void select_tab(const ElementPtr& tabs, int index) {
    if (!tabs) return;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    // Set as a current value, as user input would set it, and only then is the selection brought
    // up to date for SelectedIndex.
    Element::set_current_value(tabs, ids.selector_selected_index, xaml::Value::int32(index));
    controls::update_selection(tabs, true, ids.selector_selected_index);
}

void set_local(const ElementPtr& element, xaml::PropertyId property, xaml::Value value) {
    Element::set_value(element, property, xaml::layer::local, std::move(value));
}

std::optional<std::int32_t> index_value(const xaml::Value& value) {
    // An integer beyond Int32 saturates: 5000000000 gives 2147483647. A Double is truncated toward
    // zero first: -3.7 gives -3, and 1e12 saturates to 2147483647.
    if (const auto i = value.as_int()) return static_cast<std::int32_t>(std::clamp<std::int64_t>(*i, INT32_MIN, INT32_MAX));
    if (const auto d = value.as_double()) {
        // NaN has no order, so clamp cannot bring it into range; it is caught before.
        if (std::isnan(*d)) return 0;
        return static_cast<std::int32_t>(std::clamp(std::trunc(*d), -2147483648.0, 2147483647.0));
    }
    return std::nullopt;
}

}  // namespace properties_window
