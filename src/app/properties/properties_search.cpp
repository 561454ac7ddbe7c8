/*
 * Finds settings in the properties window by text. Each tab page is walked into entries, each
 * pairing the lowercase, underscore-free text a user reads on an option (plus the headers of its
 * group boxes) with the element to colour and the index of its tab. find splits the search box
 * text the same way and colours every entry that contains all the words. It then switches to a tab
 * with a match and shows a "no match" line when nothing fits. The coloured elements are remembered
 * weakly in per-thread state, so clear_highlights can remove exactly those backgrounds before the
 * next search.
 */
#include "app/properties/properties_search.h"

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_set>
#include <utility>

#include "app/properties/properties_view.h"
#include "base/per_thread.h"
#include "base/text.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/borrow.h"
#include "xaml/types/graphics.h"
#include "xaml/types/lexical.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/type_kinds.h"
#include "xaml/types/types.h"
#include "xaml/types/unicode_lower.h"

namespace properties_search {

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

// The highlight: light yellow over whatever the style gives.
constexpr xaml::Color highlight_colour{0xFF, 0xFF, 0xEC, 0x8B};

// Held weakly, so an element destroyed since it was coloured is skipped rather than kept alive.
struct SearchState {
    xaml::BorrowCell<std::vector<xaml::ElementWeak>> highlighted;
};

// There is one state per thread, so find, clear_highlights and highlighted only see each other's
// list when called on the same thread.
SearchState& search_state() {
    static tlx::PerThread<SearchState> states;
    return states.get_or_leaked();
}

using xaml::ids;

// The types the search tells apart, each with its subtypes.
enum Kind : unsigned {
    group_box,
    check_box,
    button,
    toggle_button,
    dock_panel,
    label,
    control,
    panel,
    combo_box,
    text_block,
    access_text,
    content_control,
    headered_content_control,
};
// The names stay in the order of Kind, because each enumerator is what has() tests against the
// mask built from this table. A new kind needs an enumerator, a name and a larger array size.
constexpr std::array<std::string_view, 13> kind_names{"GroupBox", "CheckBox",    "Button",         "ToggleButton",
                                                      "DockPanel", "Label",       "Control",        "Panel",
                                                      "ComboBox",  "TextBlock",   "AccessText",     "ContentControl",
                                                      "HeaderedContentControl"};

// A null element has no kinds, so every is() check on it is false; the table is built once, on
// first use.
std::uint32_t kinds_of(const ElementPtr& element) {
    static const types::TypeKinds table(kind_names);
    return element ? table.of(element->type_id()) : 0;
}

bool is(const ElementPtr& element, Kind kind) { return types::TypeKinds::has(kinds_of(element), kind); }

// Access-key underscores are dropped so that "_Auto hide" is read as "Auto hide", and typed words
// are treated the same way.
std::string without_underscores(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text)
        if (c != '_') out += c;
    return out;
}

// Counts UTF-8 characters by skipping continuation bytes (10xxxxxx). "é" takes two bytes but
// counts 1, so the two-character threshold in find is in characters, not bytes.
std::size_t scalar_count(std::string_view text) {
    std::size_t count = 0;
    for (const char c : text)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
    return count;
}

// The element a property is stored on, when it holds a value or binding of
// its own (on any layer).
std::optional<Value> own_value(const ElementPtr& element, xaml::PropertyId property) {
    if (!Element::has_own_value(element, property)) return std::nullopt;
    return Element::get_value(element, property);
}

void element_text(const ElementPtr& element, std::string& text);

// A string is appended lowercased, without underscores and followed by a space, so words from
// separate texts never run together. An element value is read recursively, and any other value
// adds nothing.
void value_text(const Value& value, std::string& text) {
    if (const std::string* s = value.as_string()) {
        text += unicode::to_lower(without_underscores(*s));
        text += ' ';
    } else if (const ElementPtr element = value.as_element()) {
        element_text(element, text);
    }
}

// What the user reads on the element and everything in it. (A property is
// read only on the types that have it: elsewhere it holds nothing.)
void element_text(const ElementPtr& element, std::string& text) {
    const xaml::PropertyIds& p = ids();
    const std::uint32_t kinds = kinds_of(element);
    const auto has = [kinds](Kind kind) { return types::TypeKinds::has(kinds, kind); };
    if (has(text_block)) value_text(Element::get_value(element, p.text_block_text), text);
    // A label's access text keeps its text in a property of its own.
    if (has(access_text)) value_text(Element::get_value(element, p.access_text_text), text);
    if (has(content_control))
        if (const std::optional<Value> own = own_value(element, p.content_control_content)) value_text(*own, text);
    if (has(headered_content_control))
        if (const std::optional<Value> own = own_value(element, p.headered_content_control_header)) value_text(*own, text);
    // The tool tip is read on every kind, so an option can also be found by the words of its tool
    // tip.
    if (const std::optional<Value> own = own_value(element, p.framework_element_tool_tip)) value_text(*own, text);
    if (has(combo_box))
        for (const Value& item : Element::items(element)) value_text(item, text);
    for (const ElementPtr& child : Element::children(element)) element_text(child, text);
}

std::string text_of(const ElementPtr& element) {
    std::string text;
    element_text(element, text);
    return text;
}

// One walk over the options: the kinds of element it tells apart, and the
// elements it has been to. A content control's content is reached both as
// its content and through its template's presenter; it is read once.
struct Walk {
    std::unordered_set<const xaml::Element*> seen;
};

// Turns the tree into entries. A group box is no entry itself: its header is added to the context
// of everything inside it. A check box, a button with text, and a dock panel holding a label each
// become one entry. Anything else is descended into. Because the entry text starts with the
// context, a word from a group header matches every option in that group.
void collect(const ElementPtr& element, const std::string& context, std::size_t tab, Walk& walk,
             std::vector<Entry>& entries) {
    // Stops at an element already visited in this walk, so an element reached twice yields one
    // entry.
    if (!walk.seen.insert(element.get()).second) return;
    const xaml::PropertyIds& p = ids();
    if (is(element, group_box)) {
        std::string inner = context + ' ';
        value_text(Element::get_value(element, p.headered_content_control_header), inner);
        if (const std::optional<Value> content = own_value(element, p.content_control_content))
            if (const ElementPtr e = content->as_element()) collect(e, inner, tab, walk, entries);
        for (const ElementPtr& child : Element::children(element)) collect(child, inner, tab, walk, entries);
        return;
    }
    if (is(element, check_box)) {
        ElementPtr shown = element;
        if (const std::optional<Value> content = own_value(element, p.content_control_content))
            if (const ElementPtr caption = content->as_element(); is(caption, control)) shown = caption;
        entries.push_back({context + text_of(element), shown, tab});
        return;
    }
    // Toggle buttons are not entries and are walked like any other element. A button whose text is
    // blank yields nothing, and its inside is not walked either.
    if (is(element, button) && !is(element, toggle_button)) {
        const std::string own = text_of(element);
        if (xaml::lex::trim(own).empty()) return;
        const ElementPtr parent = Element::parent(element);
        // A button inside a panel colours the panel, so the whole row around it is marked.
        entries.push_back({context + ' ' + own, is(parent, panel) ? parent : element, tab});
        return;
    }
    if (is(element, dock_panel)) {
        const std::vector<ElementPtr> children = Element::children(element);
        // A dock panel without a label child falls through and is descended into like any other
        // element.
        if (std::any_of(children.begin(), children.end(), [](const ElementPtr& c) { return is(c, label); })) {
            entries.push_back({context + text_of(element), element, tab});
            return;
        }
    }
    // Content that is not already among this element's children is walked here. Content that is a
    // child is reached by the loop below, and the seen set catches anything met twice.
    if (const std::optional<Value> content = own_value(element, p.content_control_content))
        if (const ElementPtr e = content->as_element(); e && Element::parent(e) != element)
            collect(e, context, tab, walk, entries);
    for (const ElementPtr& child : Element::children(element)) collect(child, context, tab, walk, entries);
}

// Background is the Panel's own property on panels and the Control's on
// everything else.
xaml::PropertyId background_of(const ElementPtr& element) {
    return is(element, panel) ? ids().panel_background : ids().control_background;
}

}  // namespace

// Splits at white space, lowercases and drops underscores: "Show _Clock" gives ["show", "clock"].
// A word made only of underscores becomes empty and is not kept.
std::vector<std::string> search_words(std::string_view text) {
    std::vector<std::string> words;
    std::size_t i = 0;
    while (i < text.size()) {
        if (const std::size_t n = xaml::lex::white_space_at(text, i)) {
            i += n;
            continue;
        }
        std::size_t end = i;
        while (end < text.size() && xaml::lex::white_space_at(text, end) == 0) ++end;
        std::string word = unicode::to_lower(without_underscores(text.substr(i, end - i)));
        if (!word.empty()) words.push_back(std::move(word));
        i = end;
    }
    return words;
}

// Every call starts a fresh Walk, so elements are only deduplicated within a single call.
void collect_entries(const ElementPtr& element, std::string_view context, std::size_t tab, std::vector<Entry>& entries) {
    if (!element) return;
    Walk walk;
    collect(element, std::string(context), tab, walk, entries);
}

// One Walk is shared by all tabs, so an element reachable from two tabs is listed under the first.
// The tab number is the tab's position in the items; an item that is not an element, or has no
// element content of its own, is skipped.
std::vector<Entry> all_entries(const ElementPtr& root) {
    std::vector<Entry> entries;
    const ElementPtr tabs = properties_window::tab_control(root);
    if (!tabs) return entries;
    Walk walk;
    const xaml::ValueList items = Element::items(tabs);
    for (std::size_t i = 0; i < items.size(); ++i) {
        const ElementPtr tab = items[i].as_element();
        if (!tab) continue;
        if (const std::optional<Value> content = own_value(tab, ids().content_control_content))
            if (const ElementPtr page = content->as_element()) collect(page, std::string(), i, walk, entries);
    }
    return entries;
}

// An empty word list matches every entry, which is why find only searches when there are at least
// two characters.
bool matches(const Entry& entry, const std::vector<std::string>& words) {
    return std::all_of(words.begin(), words.end(),
                       [&](const std::string& word) { return entry.text.find(word) != std::string::npos; });
}

void find(const ElementPtr& root, Mode mode) {
    const ElementPtr box = root ? Element::lookup_name(root, "txtSearch") : nullptr;
    if (!box) return;
    const Value typed = Element::get_value(box, ids().text_box_text);
    const std::string text = typed.as_string() ? *typed.as_string() : std::string();

    // The old highlights go first, even when the new text is too short, so emptying the box
    // removes them.
    clear_highlights();
    const std::vector<std::string> words = search_words(text);
    std::size_t characters = 0;
    for (const std::string& word : words) characters += scalar_count(word);

    std::vector<std::size_t> tabs_found;
    // Counted over all words: "a" searches nothing, while "a b" counts 2 and does search.
    if (characters >= 2) {
        const std::shared_ptr<const xaml::Brush> brush = xaml::Brush::solid(highlight_colour);
        for (const Entry& entry : all_entries(root)) {
            if (!matches(entry, words)) continue;
            // The background is set on layer current, and clear_highlights removes it from that
            // same layer.
            Element::set_value(entry.element, background_of(entry.element), xaml::layer::current,
                               Value::brush(brush));
            search_state().highlighted.borrow_mut()->push_back(entry.element);
            // all_entries walks the tabs in order, so tabs_found is ascending, which the search
            // for a later tab below relies on.
            if (std::find(tabs_found.begin(), tabs_found.end(), entry.tab) == tabs_found.end())
                tabs_found.push_back(entry.tab);
        }
    }

    if (!tabs_found.empty()) {
        if (const ElementPtr tabs = properties_window::tab_control(root)) {
            const std::int32_t shown =
                std::max(0, properties_window::index_value(Element::get_value(tabs, ids().selector_selected_index)).value_or(0));
            const auto current = static_cast<std::size_t>(shown);
            std::size_t chosen = current;
            // Typing keeps the shown tab when it has a match, and otherwise moves to the next tab
            // that has one, wrapping to the first. Enter always moves on. With matches in tabs 1
            // and 3 and tab 3 shown, typing stays on 3 and Enter goes to 1; with tab 2 shown, both
            // go to 3.
            if (mode == Mode::Enter || std::find(tabs_found.begin(), tabs_found.end(), current) == tabs_found.end()) {
                const auto next = std::find_if(tabs_found.begin(), tabs_found.end(), [&](std::size_t t) { return t > current; });
                chosen = next != tabs_found.end() ? *next : tabs_found.front();
            }
            if (chosen != current) properties_window::select_tab(tabs, static_cast<int>(chosen));
        }
    }

    if (const ElementPtr result = Element::lookup_name(root, "txtSearchResult")) {
        // The line is blank while the trimmed text has fewer than two characters, and also
        // whenever some tab matched.
        const bool say_none = tabs_found.empty() && scalar_count(xaml::lex::trim(text)) >= 2;
        Element::set_value(result, ids().text_block_text, xaml::layer::local,
                           Value::string(say_none ? resources::find_string("find_setting_none").value_or("No match")
                                                  : std::string()));
    }
}

void clear_highlights() {
    // The list is swapped out before values are cleared, so the cell is not borrowed while the
    // elements change.
    std::vector<xaml::ElementWeak> taken = std::exchange(*search_state().highlighted.borrow_mut(), {});
    for (const xaml::ElementWeak& weak : taken)
        if (const ElementPtr element = weak.lock())
            Element::clear_value(element, background_of(element), xaml::layer::current);
}

// Only the coloured elements that still exist; destroyed ones are left out.
std::vector<ElementPtr> highlighted() {
    std::vector<ElementPtr> out;
    for (const xaml::ElementWeak& weak : *search_state().highlighted.borrow())
        if (ElementPtr element = weak.lock()) out.push_back(std::move(element));
    return out;
}

}  // namespace properties_search
