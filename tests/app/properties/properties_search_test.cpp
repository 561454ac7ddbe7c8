// The properties window's search on its view over "English": the words a
// user types find the options whose captions, rows, list items or tooltips
// hold them, on every tab (those never shown too), highlight them in light
// yellow, show a tab that has one, and say when nothing matches.

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "app/presentation/look_fixture.h"
#include "app/properties/properties_search.h"
#include "app/properties/properties_view_support.h"
#include "app/properties/properties_window.h"
#include "xaml/tree/stored_value.h"
#include "xaml/types/graphics.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace {

using tests::named;
using tests::select_tab;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

constexpr xaml::Color light_yellow{0xFF, 0xFF, 0xEC, 0x8B};

class SettingsSearch : public testing::Test {
protected:
    void SetUp() override { PropertiesWindow::apply_tooltips(view.root); }
    void TearDown() override { properties_search::clear_highlights(); }

    // Types the text into the search box (as the user's typing leaves it)
    // and searches.
    void search(std::string_view text, properties_search::Mode mode = properties_search::Mode::TextChanged) {
        tests::set_current(named(view.root, "txtSearch"), "Text", Value::string(text));
        properties_search::find(view.root, mode);
    }

    int shown_tab() const {
        return static_cast<int>(value_of(view.tabs, "SelectedIndex").as_number().value_or(-1));
    }

    std::string result_line() const {
        const Value v = value_of(named(view.root, "txtSearchResult"), "Text");
        return v.as_string() ? *v.as_string() : "<not text>";
    }

    // The caption of a check box: the label it holds.
    ElementPtr caption_of(std::string_view check_box) const {
        return value_of(named(view.root, check_box), "Content").as_element();
    }

    bool is_highlighted(const ElementPtr& element) const {
        const auto all = properties_search::highlighted();
        return std::find(all.begin(), all.end(), element) != all.end();
    }

    // The light yellow on the element's current layer, over its style.
    static bool carries_highlight(const ElementPtr& element, xaml::PropertyId background) {
        const auto stored = Element::layer_value(element, background, xaml::layer::current);
        if (!stored || !stored->value()) return false;
        const xaml::Brush* brush = stored->value()->as_brush();
        if (!brush) return false;
        const auto* solid = std::get_if<xaml::SolidBrush>(&brush->data);
        return solid && solid->color == light_yellow && brush->opacity == 1;
    }

    // Two backgrounds that draw alike: solid brushes of one colour and
    // opacity (the style may hand out a new brush of its colour), else the
    // same value.
    static bool looks_the_same(const Value& a, const Value& b) {
        const xaml::Brush* first = a.as_brush();
        const xaml::Brush* second = b.as_brush();
        const auto* one = first ? std::get_if<xaml::SolidBrush>(&first->data) : nullptr;
        const auto* other = second ? std::get_if<xaml::SolidBrush>(&second->data) : nullptr;
        if (one && other) return one->color == other->color && first->opacity == second->opacity;
        return Value::equals(a, b);
    }

    // A background as a failed check shows it.
    static std::string brush_text(const Value& value) {
        const xaml::Brush* brush = value.as_brush();
        if (!brush) return value.to_text();
        const auto* solid = std::get_if<xaml::SolidBrush>(&brush->data);
        if (!solid) return "a brush of kind " + std::to_string(brush->data.index());
        char text[16];
        std::snprintf(text, sizeof text, "#%02X%02X%02X%02X", solid->color.a, solid->color.r, solid->color.g,
                      solid->color.b);
        return text;
    }

    tests::LookFixture look;
    tests::PropertiesViewBuild view = tests::build_properties_view(look);
};

TEST_F(SettingsSearch, FindsAnOptionByItsCaptionOnTheShownTabOrTheNextThatHasOne) {
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    ASSERT_EQ(shown_tab(), 0);
    search("blur");
    const ElementPtr blur = caption_of("cbAllowBlurBehind");
    ASSERT_TRUE(blur);
    EXPECT_TRUE(is_highlighted(blur));
    EXPECT_TRUE(carries_highlight(blur, ids.control_background));
    EXPECT_EQ(shown_tab(), 0) << "the shown tab has a match";
    EXPECT_EQ(result_line(), "");

    // A tab never shown is searched too.
    search("logging");
    EXPECT_EQ(shown_tab(), 3);
    EXPECT_TRUE(is_highlighted(caption_of("cbDebugLogging")));
    EXPECT_FALSE(is_highlighted(blur)) << "a new search takes the old highlights away";
    EXPECT_FALSE(carries_highlight(blur, ids.control_background));
}

TEST_F(SettingsSearch, FindsRowsByTheirListItemsAndOptionsByTheirTooltips) {
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    // "Ctrl+Alt+W" is only one of the hotkey list's items: the whole row.
    search("Ctrl+Alt+W");
    const ElementPtr row = Element::parent(named(view.root, "cboSearchWindowsHotkey"));
    ASSERT_TRUE(row);
    EXPECT_TRUE(is_highlighted(row));
    EXPECT_TRUE(carries_highlight(row, ids.panel_background));
    EXPECT_EQ(shown_tab(), 1);
    // The row's label finds it too.
    search("search shortcut");
    EXPECT_TRUE(is_highlighted(row));

    // "picture" stands only in the window previews' tooltip.
    select_tab(view.tabs, 0);
    search("picture");
    EXPECT_TRUE(is_highlighted(caption_of("cbShowWindowPreviews")));
    EXPECT_EQ(shown_tab(), 1);

    // Two words in any order: only an option holding both.
    for (const std::string_view words : {"show desktop", "desktop SHOW", "  show\tdesktop "}) {
        search(words);
        EXPECT_TRUE(is_highlighted(caption_of("cbShowDesktopButton"))) << words;
        EXPECT_FALSE(is_highlighted(caption_of("cbShowClock"))) << words;
    }
    // The access-key underscore counts on neither side.
    search("_lock the task_bar");
    EXPECT_TRUE(is_highlighted(caption_of("cbLockTaskbar")));
}

// Each option is one entry, however many ways lead to it (a content
// control's content is also under its template's presenter).
TEST_F(SettingsSearch, ReadsEachOptionOnce) {
    const std::vector<properties_search::Entry> entries = properties_search::all_entries(view.root);
    // (Buttons side by side share their panel as what is highlighted.)
    std::set<std::pair<const xaml::Element*, std::string>> seen;
    for (const properties_search::Entry& e : entries)
        EXPECT_TRUE(seen.insert({e.element.get(), e.text}).second) << e.tab << ": " << e.text;
    const auto lock = std::count_if(entries.begin(), entries.end(), [&](const properties_search::Entry& e) {
        return e.element == caption_of("cbLockTaskbar");
    });
    EXPECT_EQ(lock, 1);
    const auto last = std::find_if(entries.begin(), entries.end(), [&](const properties_search::Entry& e) {
        return e.element == caption_of("cbDebugLogging");
    });
    ASSERT_NE(last, entries.end());
    EXPECT_EQ(last->tab, 3u);
    EXPECT_NE(last->text.find("enable debug logging"), std::string::npos) << last->text;
}

TEST_F(SettingsSearch, SaysWhenNothingMatchesAndIgnoresASingleCharacter) {
    struct Case {
        std::string_view typed;
        std::string result;
        bool any;
    };
    const Case cases[] = {
        {"b", "", false},                    // too short to look
        {" b ", "", false},                  // blanks are no characters
        {"qz", "No match", false},           // two characters found nowhere
        {"blur qz", "No match", false},      // every word must be there
        {"", "", false},
        {"ä", "", false},                    // one character of two bytes
        {"bl", "", true},
    };
    for (const Case& c : cases) {
        search(c.typed);
        EXPECT_EQ(result_line(), c.result) << c.typed;
        EXPECT_EQ(!properties_search::highlighted().empty(), c.any) << c.typed;
    }
}

TEST_F(SettingsSearch, EnterGoesOnToTheNextTabWithAMatchAndWrapsRound) {
    // "nothing" ("Do nothing" in lists) stands on some tabs but not all.
    std::vector<int> tabs;
    for (const properties_search::Entry& e : properties_search::all_entries(view.root))
        if (properties_search::matches(e, {"nothing"}) && std::find(tabs.begin(), tabs.end(), e.tab) == tabs.end())
            tabs.push_back(static_cast<int>(e.tab));
    ASSERT_GE(tabs.size(), 2u);
    int without = -1;
    for (int t = 0; t < 4; ++t)
        if (std::find(tabs.begin(), tabs.end(), t) == tabs.end()) without = t;
    ASSERT_GE(without, 0) << "a tab without the word";

    select_tab(view.tabs, tabs.back());
    search("nothing");
    EXPECT_EQ(shown_tab(), tabs.back()) << "typing stays on a tab with a match";
    search("nothing", properties_search::Mode::Enter);
    EXPECT_EQ(shown_tab(), tabs.front()) << "wrapped round";
    search("nothing", properties_search::Mode::Enter);
    EXPECT_EQ(shown_tab(), tabs[1]);
    select_tab(view.tabs, without);
    search("nothing");
    const auto next = std::find_if(tabs.begin(), tabs.end(), [&](int t) { return t > without; });
    EXPECT_EQ(shown_tab(), next != tabs.end() ? *next : tabs.front()) << "from a tab without a match: the next that has one";
}

// Cleared, every option shows the background it had before any search (its
// style's own, or its own value), whatever layer gave it. Every other option
// is given a background of its own first (a pale colour of its own), so
// that both kinds are among those the search marks.
TEST_F(SettingsSearch, ClearingTakesEveryHighlightAwayAndLeavesTheStylesOwn) {
    const xaml::PropertyIds& ids = xaml::PropertyIds::get();
    const auto background = [&](const ElementPtr& e) {
        return types::is_subtype_named(e->type_id(), "Panel") ? ids.panel_background : ids.control_background;
    };
    std::vector<std::pair<ElementPtr, Value>> before;
    std::vector<ElementPtr> with_own;
    for (const properties_search::Entry& e : properties_search::all_entries(view.root)) {
        if (std::any_of(before.begin(), before.end(), [&](const auto& seen) { return seen.first == e.element; }))
            continue;
        if (before.size() % 2 == 1) {
            const auto shade = static_cast<std::uint8_t>(0x80 + before.size() % 0x70);
            Element::set_value(e.element, background(e.element), xaml::layer::local,
                               Value::brush(xaml::Brush::solid(xaml::Color{0xFF, shade, 0xF0, 0xFF})));
            with_own.push_back(e.element);
        }
        before.emplace_back(e.element, Element::get_value(e.element, background(e.element)));
    }
    search("taskbar");
    const auto marked = properties_search::highlighted();
    ASSERT_GT(marked.size(), 5u);
    const auto marked_with_own = std::count_if(marked.begin(), marked.end(), [&](const ElementPtr& e) {
        return std::find(with_own.begin(), with_own.end(), e) != with_own.end();
    });
    ASSERT_GT(marked_with_own, 0) << "an option with a background of its own is marked";
    ASSERT_LT(static_cast<std::size_t>(marked_with_own), marked.size()) << "an option with its style's is marked";
    for (const ElementPtr& e : marked) EXPECT_TRUE(carries_highlight(e, background(e))) << Element::fmt_display(e);
    properties_search::clear_highlights();
    EXPECT_TRUE(properties_search::highlighted().empty());
    std::size_t compared = 0;
    for (const auto& [element, own] : before) {
        const bool was_marked = std::find(marked.begin(), marked.end(), element) != marked.end();
        compared += was_marked;
        EXPECT_FALSE(Element::layer_value(element, background(element), xaml::layer::current))
            << Element::fmt_display(element);
        const Value now = Element::get_value(element, background(element));
        std::string layers;
        for (unsigned layer = 0; layer < xaml::layer::count; ++layer)
            if (Element::layer_value(element, background(element), static_cast<xaml::ValueLayer>(layer)))
                layers += std::to_string(layer) + " ";
        EXPECT_TRUE(looks_the_same(now, own)) << Element::fmt_display(element) << (was_marked ? " (was marked)" : "")
                                             << ": " << brush_text(now) << ", not " << brush_text(own)
                                             << "; layers " << layers;
    }
    EXPECT_EQ(compared, marked.size()) << "every marked option was looked at before the search";
}

TEST(SettingsSearchWords, SplitsAtWhiteSpaceLowerCasedWithoutUnderscores) {
    struct Case {
        std::string_view text;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"Show  Desktop", {"show", "desktop"}},
        {"\t_Lock\u00a0the_\u3000", {"lock", "the"}},
        {"_ __ ", {}},
        {"ÄRGER Straße İ", {"ärger", "straße", "i\u0307"}},
        {"", {}},
    };
    for (const Case& c : cases) EXPECT_EQ(properties_search::search_words(c.text), c.words) << c.text;
}

}  // namespace
