#pragma once
// What the sources of the accessibility area share: the element kinds
// their rules test and the hyperlinks of a text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
    Hyperlink,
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

// A Hyperlink of a TextBlock's or AccessText's inlines: its text and the
// pieces of the element's text it holds (UTF-16 start and length; more
// than one when another link inside it breaks it up).
struct TextLink {
    xaml::ElementPtr link;
    std::string text;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> pieces;
};
// The Hyperlinks a TextBlock or AccessText shows, in the order of their
// text; those whose text is blank are left out, as blank texts are.
std::vector<TextLink> text_links(const xaml::ElementPtr& text);
// The TextBlock or AccessText whose inlines hold the Hyperlink (up its
// logical parents through the spans around it) when the link is among its
// `text_links` now; none otherwise. Whether the server reaches that text
// at all is not looked at.
xaml::ElementPtr text_of_link(const xaml::ElementPtr& link);

// Where a listed Hyperlink is drawn: the element that shows it and the
// boxes of its text in that element's coordinates, one per line piece in
// text order (empty when the text cannot be laid out).
struct LinkBoxes {
    xaml::ElementPtr text;
    std::vector<xaml::Rect> boxes;
};
std::optional<LinkBoxes> link_boxes(const xaml::ElementPtr& link);

}  // namespace accessibility::detail
