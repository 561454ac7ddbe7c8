#pragma once
// The properties window's search box: every option on every tab whose texts
// (labels, headings, captions, list items and tooltips, as the user sees
// them) hold all the typed words gets a light yellow background; when the
// shown tab has none, the next tab that has one is shown; Enter goes on to
// the next such tab. Nothing is kept between searches but the list of
// highlighted elements, so each keystroke reads the texts anew (a language
// change needs nothing).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "xaml/tree/tree.h"

namespace properties_search {

enum class Mode : std::uint8_t {
    TextChanged = 0,  // stays on the shown tab when it has a match
    Enter = 1,        // goes on to the next tab with a match (wrapping round)
};

// Searches for the text of the window's "txtSearch" and shows the result
// ("txtSearchResult" says when nothing matches).
void find(const xaml::ElementPtr& root, Mode mode);

// Removes every highlight of the thread's search.
void clear_highlights();

// The elements that carry a highlight now, in match order.
std::vector<xaml::ElementPtr> highlighted();

// What is searched for: the text split at white space, each word lower case
// without underscores; empty words are left out.
std::vector<std::string> search_words(std::string_view text);

// One option as the search sees it.
struct Entry {
    std::string text;         // lower case, without underscores, words separated by blanks
    xaml::ElementPtr element;  // what is highlighted
    std::size_t tab = 0;      // its tab among the tab control's items
};

// The options under the element (its group headings given as context).
void collect_entries(const xaml::ElementPtr& element, std::string_view context, std::size_t tab,
                     std::vector<Entry>& entries);

// Every option of every tab of the window's tab control, in tab order.
std::vector<Entry> all_entries(const xaml::ElementPtr& root);

// Whether the entry's text holds every word.
bool matches(const Entry& entry, const std::vector<std::string>& words);

}  // namespace properties_search
