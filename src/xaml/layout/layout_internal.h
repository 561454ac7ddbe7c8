#pragma once
// What the layout sources share: the element kinds their rule tables test,
// typed property reads with the fallbacks layout uses, and small numeric
// helpers.

#include <cmath>
#include <cstdint>

#include "xaml/tree/attachments.h"
#include "xaml/tree/tree.h"
#include "xaml/types/enums.h"

namespace layout::detail {

// The registered types the rule tables name. An element has every kind
// whose type is its own type or one of its bases.
enum class Kind : std::uint8_t {
    UIElement,
    Track,
    TabPanel,
    GridViewRowPresenter,
    GridViewHeaderRowPresenter,
    TickBar,
    Border,
    TextBlock,
    AccessText,
    Image,
    Shape,
    Popup,
    ScrollContentPresenter,
    Viewbox,
    Panel,
    ScrollViewer,
    StackPanel,
    VirtualizingStackPanel,
    WrapPanel,
    DockPanel,
    Grid,
    UniformGrid,
    Canvas,
    RangeBase,
    ScrollBar,
    Slider,
    ListView,
    Count,
};

// The kinds of a type as a bit set (bit n for kind n), worked out once per
// type on each thread.
std::uint32_t kinds_of(xaml::TypeId type);

inline bool has(std::uint32_t kinds, Kind kind) { return (kinds >> static_cast<unsigned>(kind)) & 1u; }
// Whether the element's type is the kind's type or derives from it.
inline bool is_a(const xaml::ElementPtr& element, Kind kind) { return has(kinds_of(element->type_id()), kind); }

// The member of an enumeration the property holds when its value is one of
// that enumeration with a member in range; otherwise `fallback`.
std::uint8_t enum_member(const xaml::ElementPtr& element, xaml::PropertyId property, xaml::EnumType type,
                         std::uint8_t fallback);
// A Thickness value, else 0 on every side.
xaml::Thickness thickness(const xaml::ElementPtr& element, xaml::PropertyId property);
bool collapsed(const xaml::ElementPtr& element);
// Whether UseLayoutRounding holds true for the element.
bool rounds_layout(const xaml::ElementPtr& element);

// The value when it is above 0, else 0 (a NaN gives 0).
inline double at_least_zero(double v) { return v > 0 ? v : 0; }
// The larger of a running maximum and a value; a NaN value leaves it.
inline double max_skipping_nan(double running, double v) { return v > running ? v : running; }

// Whether two values are equal but for rounding: their difference is below
// (|a| + |b| + 10) x 2^-52 either way. A NaN difference is not close.
inline bool close(double a, double b) {
    const double tolerance = (std::fabs(a) + std::fabs(b) + 10.0) * 2.220446049250313e-16;
    const double difference = a - b;
    return -tolerance < difference && difference < tolerance;
}

// An order for sorting doubles that may be NaN: NaN before every number,
// numbers ascending.
inline bool nan_first_less(double a, double b) {
    if (std::isnan(a)) return !std::isnan(b);
    return !std::isnan(b) && a < b;
}

// Removes every entry with the id from a borrowed callback list, keeping
// the order of the others; the removed callbacks are released after the
// borrow ended.
void remove_callbacks(xaml::BorrowCell<xaml::CallbackList>& list, std::uint64_t id, const char* what);

}  // namespace layout::detail
