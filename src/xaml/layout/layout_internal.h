#pragma once
// What the layout sources share: the element kinds their rule tables test,
// typed property reads with the fallbacks layout uses, and small numeric
// helpers.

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
    Count,
};

// The kinds of a type as a bit set (bit n for kind n), worked out once per
// type on each thread.
std::uint32_t kinds_of(xaml::TypeId type);

inline bool has(std::uint32_t kinds, Kind kind) { return (kinds >> static_cast<unsigned>(kind)) & 1u; }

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

// Removes every entry with the id from a borrowed callback list, keeping
// the order of the others; the removed callbacks are released after the
// borrow ended.
void remove_callbacks(xaml::BorrowCell<xaml::CallbackList>& list, std::uint64_t id, const char* what);

}  // namespace layout::detail
