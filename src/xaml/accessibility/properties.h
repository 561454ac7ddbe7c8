#pragma once
// What a screen reader hears of an accessible element and what it can do
// with it: names, values, descriptions, states, keyboard shortcuts and the
// default action. Everything is read from the live element at the moment
// of the call (nothing is cached), as UTF-8; the object hands it to the
// client as UTF-16. UI thread only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "xaml/tree/tree.h"

typedef struct HWND__* HWND;

namespace accessibility {

// The texts of the visible TextBlocks and AccessTexts of the element and
// its descendants in tree order (an AccessText without its first
// underscore), trimmed, blank ones and repeats of the previous one left
// out, joined by single spaces.
std::string content_text(const xaml::ElementPtr& element);

// The ToolTip as text: the content text of an element ToolTip, a String
// as it is, anything else empty.
std::string tooltip_text(const xaml::ElementPtr& element);

// The name the markup gives (AutomationProperties.Name, without its first
// underscore, as an AccessText) comes first, when it is not blank. A TextBox's, ComboBox's or Slider's name is then its
// ToolTip text (their text is their value), else the content text of the
// Label whose Target it is, found beside it or beside its parent (among the
// first 32 children of each). Otherwise the first that is not blank of the primary
// text (a TextBlock's Text, else the content text), the ToolTip text and
// the "Title" of a binding source in the DataContext; else empty. A
// Hyperlink's primary text is the text it shows in its TextBlock.
std::string accessible_name(const xaml::ElementPtr& element);

// A TextBox's Text, a ComboBox's content text or a Slider's Value as text;
// none for other elements.
std::optional<std::string> value_text(const xaml::ElementPtr& element);

// MSAA state bits: unavailable, focusable, focused, checked or pressed,
// selectable and selected, read-only for a TextBlock, linked for a
// Hyperlink.
std::uint32_t state_bits(const xaml::ElementPtr& element);

// The character after the first underscore of the first AccessText of the
// element or its descendants that marks one; none when none does.
std::optional<char32_t> access_key(const xaml::ElementPtr& element);

// "Alt+" and the access key in upper case (full mapping: a sharp s gives
// "SS"); none without an access key.
std::optional<std::string> keyboard_shortcut(const xaml::ElementPtr& element);

// The name of the default action ("Check", "Uncheck", "Select", "Open",
// "Press", "Jump" for a Hyperlink); none for elements without one.
std::optional<std::string_view> default_action(const xaml::ElementPtr& element);

// The posted work of the default action: a left click at the element's
// centre through the window's own mouse handling, when the window lives,
// the element is still rendered and enabled and no other element of the
// window covers its centre. A Hyperlink is clicked at the middle of the
// first line of its text, when its TextBlock is rendered and that point
// still finds the link.
void do_default_action(const xaml::ElementPtr& element, HWND window);

// Upper case of one character by the full Unicode mapping, as UTF-8.
std::string upper_case(char32_t c);

}  // namespace accessibility
