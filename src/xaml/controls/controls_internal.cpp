/*
 * Maps each element type to a bit mask of the controls' kinds, built from the type names in `Kind`
 * order, and compares values so that two references to one live element count as equal.
 */
#include "xaml/controls/controls_internal.h"

#include <array>
#include <string_view>

#include "xaml/types/type_kinds.h"

namespace controls::detail {

namespace {

// In `Kind` order.
constexpr std::array<std::string_view, static_cast<std::size_t>(Kind::Count)> kind_type_names{
    "ToggleButton", "ScrollViewer", "ScrollContentPresenter", "RangeBase", "ScrollBar", "Selector",
    "ComboBox",     "TabControl",   "ListBoxItem",            "TabItem",   "GridViewRowPresenter",
    "GridViewHeaderRowPresenter",
    "TextBox",      "ComboBoxItem", "Slider",                 "ButtonBase", "Popup",
};

}  // namespace

std::uint32_t kinds_of(xaml::TypeId type) {
    // Built once, on the first call, and shared by every later call.
    static const types::TypeKinds table(kind_type_names);
    return table.of(type);
}

bool same_value(const xaml::Value& a, const xaml::Value& b) {
    if (xaml::Value::equals(a, b)) return true;
    // Past `equals`, only two object values can still name one element; a null element on either
    // side leaves them unequal.
    if (!a.is(xaml::ValueKind::Object) || !b.is(xaml::ValueKind::Object)) return false;
    const xaml::ElementPtr x = a.as_element();
    return x && x == b.as_element();
}

}  // namespace controls::detail
