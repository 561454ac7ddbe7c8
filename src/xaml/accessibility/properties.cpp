/*
 * Works out what an MSAA client is told about one element, and what it can do with it, from the
 * element's live property values. accessible_name tries a chain of sources in turn: the markup
 * name, then the ToolTip or a nearby Label for value controls, then the element's own text,
 * ToolTip and DataContext title. content_text walks the element's subtree and gathers its text for
 * several of those steps. access_key and keyboard_shortcut read the AccessText underscore mark,
 * and state_bits and default_action map control kinds to MSAA flags and verbs. do_default_action
 * turns the verb into a real left click through the host window's mouse handling. The only shared
 * state is two function-local statics, each built on first use.
 */
#include "xaml/accessibility/properties.h"

#include <windows.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <span>

#include "base/text.h"
#include "xaml/accessibility/accessibility_internal.h"
#include "xaml/styling/binding_source.h"
#include "xaml/types/enums.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"
#include "xaml/window/focus.h"
#include "xaml/window/host_window.h"
#include "xaml/window/mouse_input.h"

namespace accessibility {

using detail::Kind;
using xaml::Element;
using xaml::ElementPtr;
using xaml::PropertyIds;
using xaml::Value;

namespace {

// One code point whose upper case is longer than one character, with that upper case as UTF-8.
struct UpperCase {
    char32_t code;
    const char* upper;
};
// upper_case searches this with std::lower_bound by code, so the entries must stay sorted by
// ascending code.
constexpr UpperCase longer_upper_cases[] = {
#include "xaml/accessibility/upper_case_table.inc"
};

using xaml::ids;

// labelling_label tests index 0 of the kinds mask, which is the position of "Label" in this list.
constexpr std::string_view label_type_name[] = {"Label"};

// The property of that name on the element's type or a base; none when
// the name is no property there.
std::optional<Value> member_value(const ElementPtr& element, std::string_view name) {
    // A member that exists but is not a property (anything with is_property false) yields none,
    // the same as a missing name.
    const auto member = types::find_member(element->type_id(), name);
    if (!member || !member->is_property()) return std::nullopt;
    return Element::get_value(element, member->property);
}

// False both when the property is absent and when its value is not true, so a missing IsChecked
// reads as unchecked.
bool member_is_true(const ElementPtr& element, std::string_view name) {
    const auto value = member_value(element, name);
    return value && value->is_true();
}

bool is_enabled(const ElementPtr& element) { return Element::get_value(element, ids().ui_element_is_enabled).is_true(); }

// Visibility is Hidden or Collapsed.
bool hidden_itself(const ElementPtr& element) {
    // A value that is not a Visibility member gives no ordinal and counts as visible. Only the
    // element's own Visibility is read here; its ancestors are not checked.
    const auto member = Element::get_value(element, ids().ui_element_visibility).enum_member(xaml::EnumType::Visibility);
    return member && *member != 0;  // Visible is the first member
}

// An AccessText's text without its first underscore.
std::string without_first_underscore(std::string text) {
    // Only the first underscore goes: "_Open" gives "Open", "a__b" gives "a_b".
    if (const auto at = text.find('_'); at != std::string::npos) text.erase(at, 1);
    return text;
}

// The Label whose Target is the element, looked for where dialogs put it:
// beside the element, or beside the panel that holds it (two lists under
// one label). At most `label_search_width` children are looked at on each
// of the two levels, so that naming every control of a window stays linear.
constexpr std::size_t label_search_width = 32;

// Searches the parent's children first, then the grandparent's. For a TextBox in a StackPanel
// inside a Grid, that is the StackPanel's first 32 children, then the Grid's first 32.
ElementPtr labelling_label(const ElementPtr& element) {
    // Built once, on the first call.
    static const types::TypeKinds label_kind{std::span<const std::string_view>(label_type_name)};
    ElementPtr level = element;
    for (int up = 0; up < 2; ++up) {
        // Prefers the visual parent and falls back to the logical parent, so elements outside the
        // visual tree are still searched.
        level = Element::parent(level) ? Element::parent(level) : Element::logical_parent(level);
        if (!level) return nullptr;
        xaml::ElementList beside;
        {
            const auto children = Element::borrow_children(level);
            const std::size_t n = std::min(children->size(), label_search_width);
            beside.assign(children->begin(), children->begin() + static_cast<std::ptrdiff_t>(n));
        }
        // The first Label in child order whose Target is exactly this element wins, and the nearer
        // level is searched first.
        for (const ElementPtr& child : beside)
            if (types::TypeKinds::has(label_kind.of(child->type_id()), 0) &&
                Element::get_value(child, ids().label_target).as_element() == element)
                return child;
    }
    return nullptr;
}

// The name the markup gives the element (AutomationProperties.Name), its
// access-key mark left out as an AccessText's is: it is often the text of
// the label the element stands beside.
std::string given_name(const ElementPtr& element) {
    // Resolved once. If the AutomationProperties type or its Name property is unknown, every later
    // call returns empty.
    static const std::optional<xaml::PropertyId> property = []() -> std::optional<xaml::PropertyId> {
        const auto owner = types::find_type("AutomationProperties");
        const auto member = owner ? types::find_member(*owner, "Name") : std::nullopt;
        if (!member || !member->is_property()) return std::nullopt;
        return member->property;
    }();
    if (!property) return {};
    const Value name = Element::get_value(element, *property);
    // A Name that is not a string gives an empty name, and accessible_name then falls through to
    // its other sources.
    return name.as_string() ? without_first_underscore(*name.as_string()) : std::string();
}

// The text a Hyperlink shows in its TextBlock; empty when none shows it.
std::string link_text(const ElementPtr& link) {
    // No TextBlock showing the link means no text.
    const ElementPtr text = detail::text_of_link(link);
    if (!text) return {};
    // The first piece belonging to this link is taken, and its text is moved out of the list just
    // built.
    for (detail::TextLink& shown : detail::text_links(text))
        if (shown.link == link) return std::move(shown.text);
    return {};
}

// Where the default action clicks the element, in its own coordinates:
// the middle of its box, or for a Hyperlink the middle of the first line
// piece of its text, with the element that draws it (the TextBlock).
struct ClickSpot {
    ElementPtr drawn;
    xaml::Rect box;
};

// The box is in the drawn element's own coordinates, so it starts at 0,0.
std::optional<ClickSpot> click_spot(const ElementPtr& element) {
    if (!detail::is(element, Kind::Hyperlink)) {
        const xaml::Size size = Element::layout(element)->render_size;
        return ClickSpot{element, {0, 0, size.width, size.height}};
    }
    // A link whose text has no laid-out boxes has no spot, and do_default_action then does
    // nothing.
    auto where = detail::link_boxes(element);
    if (!where || where->boxes.empty()) return std::nullopt;
    return ClickSpot{std::move(where->text), where->boxes.front()};
}

}  // namespace

// Only consecutive repeats are dropped: "OK", "OK", "Cancel" gives "OK Cancel", but "A", "B", "A"
// gives "A B A".
std::string content_text(const ElementPtr& element) {
    std::string out;
    std::string previous;
    bool any = false;
    Element::visit_subtree(element, [&](const ElementPtr& e) {
        const std::uint32_t kinds = detail::kinds_of(e);
        const bool text_block = detail::has(kinds, Kind::TextBlock);
        if (!text_block && !detail::has(kinds, Kind::AccessText)) return;
        if (hidden_itself(e)) return;
        std::string text = text_block ? Element::get_value(e, ids().text_block_text).to_text()
                                      : without_first_underscore(Element::get_value(e, ids().access_text_text).to_text());
        // trimmed views into text, which lives until the end of this step, so previous copies it
        // below.
        const std::string_view trimmed = xaml::lex::trim(text);
        if (trimmed.empty() || (any && trimmed == previous)) return;
        if (any) out += ' ';
        out += trimmed;
        previous.assign(trimmed);
        any = true;
    });
    return out;
}

std::string tooltip_text(const ElementPtr& element) {
    const Value tip = Element::get_value(element, ids().framework_element_tool_tip);
    // A string ToolTip is returned untrimmed.
    if (const std::string* text = tip.as_string()) return *text;
    if (tip.is(xaml::ValueKind::Object)) {
        if (const ElementPtr content = tip.as_element()) return content_text(content);
    }
    return {};
}

std::string accessible_name(const ElementPtr& element) {
    // A markup name of only blanks does not count, and the search goes on.
    if (std::string given = given_name(element); !detail::is_blank(given)) return given;
    const std::uint32_t kinds = detail::kinds_of(element);
    // These controls show their value as their text, so their text is skipped and a ToolTip or a
    // labelling Label names them. Their DataContext title is never used.
    if (detail::has(kinds, Kind::TextBox) || detail::has(kinds, Kind::ComboBox) || detail::has(kinds, Kind::Slider)) {
        std::string tip = tooltip_text(element);
        if (!detail::is_blank(tip)) return tip;
        const ElementPtr label = labelling_label(element);
        return label ? content_text(label) : std::string();
    }
    std::string primary = detail::has(kinds, Kind::TextBlock)   ? Element::get_value(element, ids().text_block_text).to_text()
                          : detail::has(kinds, Kind::Hyperlink) ? link_text(element)
                                                                : content_text(element);
    if (!detail::is_blank(primary)) return primary;
    std::string tip = tooltip_text(element);
    if (!detail::is_blank(tip)) return tip;
    const Value context = Element::get_value(element, ids().framework_element_data_context);
    // Only a binding source in the DataContext is asked for "Title"; any other DataContext gives
    // no name.
    if (const auto source = binding::as_binding_source(context)) {
        if (const auto title = source->get("Title")) return title->to_text();
    }
    return {};
}

std::optional<std::string> value_text(const ElementPtr& element) {
    const std::uint32_t kinds = detail::kinds_of(element);
    if (detail::has(kinds, Kind::TextBox)) return Element::get_value(element, ids().text_box_text).to_text();
    // The content text of the whole ComboBox subtree, so it reflects whatever text the box
    // currently shows.
    if (detail::has(kinds, Kind::ComboBox)) return content_text(element);
    if (detail::has(kinds, Kind::Slider)) {
        const auto value = member_value(element, "Value");
        // A Slider without a Value property still reports a value, an empty one, rather than none.
        return value ? value->to_text() : std::string();
    }
    return std::nullopt;
}

std::uint32_t state_bits(const ElementPtr& element) {
    const std::uint32_t kinds = detail::kinds_of(element);
    std::uint32_t state = 0;
    if (!is_enabled(element)) state |= STATE_SYSTEM_UNAVAILABLE;
    if (focus::is_focusable(element)) state |= STATE_SYSTEM_FOCUSABLE;
    // Focus is compared against the focused element of the element's own tree root.
    if (focus::focused_element(Element::root(element)) == element) state |= STATE_SYSTEM_FOCUSED;
    // CheckBoxes and RadioButtons report CHECKED. Other toggle buttons report PRESSED instead,
    // even when they are also of the ToggleButton kind.
    const bool check_mark = detail::has(kinds, Kind::CheckBox) || detail::has(kinds, Kind::RadioButton);
    if (check_mark && member_is_true(element, "IsChecked")) state |= STATE_SYSTEM_CHECKED;
    if (!check_mark && detail::has(kinds, Kind::ToggleButton) && member_is_true(element, "IsChecked"))
        state |= STATE_SYSTEM_PRESSED;
    if (detail::has(kinds, Kind::MenuItem) && member_is_true(element, "IsChecked")) state |= STATE_SYSTEM_CHECKED;
    // Tab and list items are always selectable, and selected only when IsSelected is true.
    if (detail::has(kinds, Kind::TabItem) || detail::has(kinds, Kind::ListBoxItem)) {
        state |= STATE_SYSTEM_SELECTABLE;
        if (member_is_true(element, "IsSelected")) state |= STATE_SYSTEM_SELECTED;
    }
    if (detail::has(kinds, Kind::TextBlock)) state |= STATE_SYSTEM_READONLY;
    if (detail::has(kinds, Kind::Hyperlink)) state |= STATE_SYSTEM_LINKED;
    return state;
}

std::optional<char32_t> access_key(const ElementPtr& element) {
    std::optional<char32_t> key;
    Element::visit_subtree(element, [&](const ElementPtr& e) {
        // Once a key is found, the rest of the visit does nothing.
        if (key || !detail::is(e, Kind::AccessText)) return;
        const std::string text = Element::get_value(e, ids().access_text_text).to_text();
        const auto at = text.find('_');
        // A trailing underscore, as in "Save_", marks nothing, and the search goes on to later
        // AccessTexts. Only the first underscore is looked at: "a__b" gives '_'.
        if (at == std::string::npos || at + 1 >= text.size()) return;
        std::size_t next = at + 1;
        const char32_t c = tlx::decode_utf8(text, next);
        // A malformed UTF-8 sequence after the underscore gives U+FFFD rather than no key.
        key = c == tlx::invalid_code_point ? U'\uFFFD' : c;
    });
    return key;
}

std::string upper_case(char32_t c) {
    // Characters with multi-character upper cases come from the table; all others go through the
    // invariant-locale mapping below.
    const auto special = std::lower_bound(std::begin(longer_upper_cases), std::end(longer_upper_cases), c,
                                          [](const UpperCase& entry, char32_t code) { return entry.code < code; });
    if (special != std::end(longer_upper_cases) && special->code == c) return special->upper;
    std::string one;
    tlx::append_utf8(one, c);
    const std::wstring wide = tlx::to_wide(one);
    wchar_t upper[8]{};
    const int length = LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, wide.c_str(),
                                     static_cast<int>(wide.size()), upper, 8, nullptr, nullptr, 0);
    // If the mapping fails, the character is returned unchanged.
    if (length <= 0) return one;
    return tlx::to_utf8(std::wstring_view(upper, static_cast<std::size_t>(length)));
}

std::optional<std::string> keyboard_shortcut(const ElementPtr& element) {
    const auto key = access_key(element);
    if (!key) return std::nullopt;
    // An AccessText "_save" gives "Alt+S".
    return "Alt+" + upper_case(*key);
}

std::optional<std::string_view> default_action(const ElementPtr& element) {
    const std::uint32_t kinds = detail::kinds_of(element);
    // The tests run in order, and the first matching kind decides. So a CheckBox reports Check or
    // Uncheck even if it also has the ButtonBase kind.
    if (detail::has(kinds, Kind::CheckBox)) return member_is_true(element, "IsChecked") ? "Uncheck" : "Check";
    if (detail::has(kinds, Kind::RadioButton) || detail::has(kinds, Kind::TabItem) ||
        detail::has(kinds, Kind::ListBoxItem))
        return "Select";
    if (detail::has(kinds, Kind::ComboBox)) return "Open";
    if (detail::has(kinds, Kind::ButtonBase) || detail::has(kinds, Kind::MenuItem) || detail::is_notify_icon(element))
        return "Press";
    if (detail::has(kinds, Kind::Hyperlink)) return "Jump";
    return std::nullopt;
}

void do_default_action(const ElementPtr& element, HWND window) {
    // A window that has gone away has no host, and nothing happens.
    const auto host = host::host_window_by_hwnd(window);
    if (!host) return;
    if (!is_enabled(element)) return;
    const std::optional<ClickSpot> spot = click_spot(element);
    if (!spot || !Element::is_rendered(spot->drawn)) return;
    const xaml::Rect& box = spot->box;
    const xaml::Matrix to_root = Element::transform_to_root(spot->drawn);
    // Both corners are mapped to root coordinates. min and abs keep the centre right when the
    // transform flips an axis. With a 100 x 20 box offset by (10, 5), the corners are (10, 5) and
    // (110, 25), so the centre is (60, 15).
    const xaml::Point a = to_root.apply({box.x, box.y});
    const xaml::Point b = to_root.apply({box.x + box.width, box.y + box.height});
    const double x = std::min(a.x, b.x) + std::abs(b.x - a.x) / 2;
    const double y = std::min(a.y, b.y) + std::abs(b.y - a.y) / 2;
    // Covered by another element, or (for a link) by another link's text.
    const ElementPtr hit = Element::hit_test((*host)->root(), x, y, xaml::Matrix::identity());
    if (!hit || !host::is_within(spot->drawn, hit)) return;
    // For a link, the centre of its first line must still find this same hyperlink in the
    // TextBlock.
    if (spot->drawn != element && host::hyperlink_at(spot->drawn, x, y) != element) return;
    // A press then a release at the same point, through the window's own mouse handling, so the
    // click follows the normal input path.
    host::handle_mouse_button(*host, 0, true, x, y, 1);
    host::handle_mouse_button(*host, 0, false, x, y, 1);
}

}  // namespace accessibility
