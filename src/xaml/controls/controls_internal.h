#pragma once
// What the sources of the controls area share: the element kinds their
// rules test, the well-known property ids, and the comparison of values
// that sees an element behind every reference to it.

#include <cstdint>

#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"

namespace controls::detail {

// The registered types the controls name. An element has every kind whose
// type is its own type or one of its bases.
enum class Kind : std::uint8_t {
    ToggleButton,
    ScrollViewer,
    ScrollContentPresenter,
    RangeBase,
    ScrollBar,
    Selector,
    ComboBox,
    TabControl,
    ListBoxItem,
    TabItem,
    GridViewRowPresenter,
    GridViewHeaderRowPresenter,
    TextBox,
    ComboBoxItem,
    Slider,
    ButtonBase,
    Popup,
    Count,
};

std::uint32_t kinds_of(xaml::TypeId type);
inline bool is(const xaml::ElementPtr& element, Kind kind) {
    return (kinds_of(element->type_id()) >> static_cast<unsigned>(kind)) & 1u;
}

using xaml::ids;

// `Value::equals`, except that two values that hold the same live element
// are equal however the element is held (each `Value::from_element` and
// each weak reference a store keeps is an object of its own).
bool same_value(const xaml::Value& a, const xaml::Value& b);

}  // namespace controls::detail
