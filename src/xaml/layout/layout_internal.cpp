// The element kinds of the layout rule tables and typed property reads.

#include "xaml/layout/layout_internal.h"

#include <algorithm>
#include <array>
#include <iterator>
#include <string_view>
#include <vector>

#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"

namespace layout::detail {

namespace {

using xaml::Element;

// In `Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count)> kind_type_names{
    "UIElement",
    "Track",
    "TabPanel",
    "GridViewRowPresenter",
    "GridViewHeaderRowPresenter",
    "TickBar",
    "Border",
    "TextBlock",
    "AccessText",
    "Image",
    "Shape",
    "Popup",
    "ScrollContentPresenter",
    "Viewbox",
    "Panel",
    "ScrollViewer",
    "StackPanel",
    "VirtualizingStackPanel",
    "WrapPanel",
    "DockPanel",
    "Grid",
    "UniformGrid",
    "Canvas",
    "RangeBase",
    "ScrollBar",
    "Slider",
    "ListView",
};

}  // namespace

std::uint32_t kinds_of(xaml::TypeId type) {
    static const types::TypeKinds table(kind_type_names);
    return table.of(type);
}

std::uint8_t enum_member(const xaml::ElementPtr& element, xaml::PropertyId property, xaml::EnumType type,
                         std::uint8_t fallback) {
    const auto member = Element::get_value(element, property).enum_member(type);
    return member && *member < xaml::enum_member_count(type) ? *member : fallback;
}

xaml::Thickness thickness(const xaml::ElementPtr& element, xaml::PropertyId property) {
    return Element::get_value(element, property).as_thickness().value_or(xaml::Thickness{});
}

bool collapsed(const xaml::ElementPtr& element) {
    constexpr std::uint8_t collapsed_member = 2;
    const auto member =
        Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility).enum_member(xaml::EnumType::Visibility);
    return member && *member == collapsed_member;
}

bool rounds_layout(const xaml::ElementPtr& element) {
    return Element::get_value(element, xaml::PropertyIds::get().framework_element_use_layout_rounding).is_true();
}

void remove_callbacks(xaml::BorrowCell<xaml::CallbackList>& list, std::uint64_t id, const char* what) {
    xaml::CallbackList removed;
    {
        auto entries = list.borrow_mut(what);
        const auto keep_end = std::stable_partition(entries->begin(), entries->end(),
                                                    [&](const auto& entry) { return entry.first != id; });
        std::move(keep_end, entries->end(), std::back_inserter(removed));
        entries->erase(keep_end, entries->end());
    }
}

}  // namespace layout::detail
