#include "app/properties/properties_view.h"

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
    Element::set_current_value(tabs, ids.selector_selected_index, xaml::Value::int32(index));
    controls::update_selection(tabs, true, ids.selector_selected_index);
}

}  // namespace properties_window
