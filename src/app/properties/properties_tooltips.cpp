// The properties window's tooltips: the text of each named option comes
// from the language dictionary under "tip_" and its name, so a tooltip is
// added by adding a dictionary entry.

#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "app/properties/properties_view.h"
#include "app/properties/properties_window.h"
#include "xaml/styling/resources.h"
#include "xaml/types/enums.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// Marks an element whose tooltip this pass made, so that the next pass (in
// another language) may replace it; a tooltip from the view or other code
// has no mark and is left alone.
struct GeneratedToolTipMark {};

using Named = std::vector<std::pair<std::string, ElementPtr>>;

// The content a content control holds of its own (set, styled or bound),
// when it is an element.
ElementPtr own_content(const ElementPtr& element) {
    const xaml::PropertyId content = xaml::PropertyIds::get().content_control_content;
    if (!Element::has_own_value(element, content)) return nullptr;
    return Element::get_value(element, content).as_element();
}

// Every named element under the root, the contents of tabs never shown
// included (they are not in the visual tree yet).
Named named_elements(const ElementPtr& root) {
    Named named;
    std::unordered_set<const Element*> seen;
    Element::visit_subtree(root, [&](const ElementPtr& e) {
        const xaml::SharedText name = Element::name(e);
        if (!name || name->empty()) return;
        named.emplace_back(*name, e);
        seen.insert(e.get());
    });
    const ElementPtr tabs = properties_window::tab_control(root);
    if (!tabs) return named;
    for (const Value& item : Element::items(tabs)) {
        const ElementPtr tab = item.as_element();
        if (!tab) continue;
        std::vector<ElementPtr> stack;
        if (ElementPtr content = own_content(tab)) stack.push_back(std::move(content));
        while (!stack.empty()) {
            const ElementPtr e = std::move(stack.back());
            stack.pop_back();
            const xaml::SharedText name = Element::name(e);
            if (name && !name->empty() && seen.insert(e.get()).second) named.emplace_back(*name, e);
            for (const ElementPtr& child : Element::children(e)) stack.push_back(child);
            if (ElementPtr content = own_content(e)) stack.push_back(std::move(content));
        }
    }
    return named;
}

// A list or slider shows its tooltip over its whole row, the label in front
// of it included.
ElementPtr tooltip_target(const ElementPtr& element) {
    if (!types::is_subtype_named(element->type_id(), "ComboBox") && !types::is_subtype_named(element->type_id(), "Slider"))
        return element;
    const ElementPtr parent = Element::parent(element);
    if (parent && types::is_subtype_named(parent->type_id(), "DockPanel")) return parent;
    return element;
}

}  // namespace

void PropertiesWindow::apply_tooltips(const ElementPtr& root) {
    if (!root) return;
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const std::optional<xaml::TypeId> text_block = types::find_type("TextBlock");
    for (const auto& [name, element] : named_elements(root)) {
        const std::optional<std::string> tip = resources::find_string(fmt::format("tip_{}", name));
        if (!tip) continue;
        const ElementPtr target = tooltip_target(element);
        const Value current = Element::get_value(target, ids.framework_element_tool_tip);
        if (!Element::attachment<GeneratedToolTipMark>(target) && !current.is_unset() && !current.is_null()) continue;
        if (!text_block) continue;
        const ElementPtr content = Element::create(*text_block);
        Element::set_value(content, ids.text_block_text, xaml::layer::local, Value::string(*tip));
        Element::set_value(content, ids.text_block_text_wrapping, xaml::layer::local,
                           Value::enumeration(xaml::EnumType::TextWrapping, 1));
        Element::set_value(content, ids.framework_element_max_width, xaml::layer::local, Value::number(320));
        Element::set_value(target, ids.framework_element_tool_tip, xaml::layer::local, Value::from_element(content));
        Element::set_attachment(target, std::make_shared<GeneratedToolTipMark>());
    }
}
