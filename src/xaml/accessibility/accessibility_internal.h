#pragma once
// What the sources of the accessibility area share: the element kinds
// their rules test.

#include <cstdint>

#include "xaml/tree/tree.h"

namespace accessibility::detail {

// The registered types the area's rules name. An element has every kind
// whose type is its own type or one of its bases; a name the registry does
// not know never matches.
enum class Kind : std::uint8_t {
    CheckBox,
    RadioButton,
    ComboBox,
    TextBox,
    Slider,
    TabItem,
    MenuItem,
    ListBoxItem,
    ButtonBase,
    ToggleButton,
    TextBlock,
    AccessText,
    GridViewHeaderRowPresenter,
    Count,
};

std::uint32_t kinds_of(const xaml::ElementPtr& element);
inline bool has(std::uint32_t kinds, Kind kind) { return (kinds >> static_cast<unsigned>(kind)) & 1u; }
inline bool is(const xaml::ElementPtr& element, Kind kind) { return has(kinds_of(element), kind); }

// Whether the type's full name ends in "NotifyIcon" (the application's
// tray-icon control, a push button although it is no button type).
bool is_notify_icon(const xaml::ElementPtr& element);

// Whether the text is empty after trimming Unicode white space.
bool is_blank(std::string_view text);

}  // namespace accessibility::detail
