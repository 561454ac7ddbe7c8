// The window search's list logic: words and matching, the page of at most
// twelve rows, the move keys wrapping and paging, the wheel by notches, and
// the status kinds.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/search/search_logic.h"

namespace {

using search_window::Move;
using search_window::Page;

TEST(SearchWords, AreLowerCasedAndSplitAtAnyWhiteSpace) {
    EXPECT_EQ(search_window::search_words("  NOTE  PAD "), (std::vector<std::string>{"note", "pad"}));
    EXPECT_EQ(search_window::search_words("\xC3\x84rger\xE3\x80\x80Tab"),  // ideographic space
              (std::vector<std::string>{"\xC3\xA4rger", "tab"}));
    EXPECT_TRUE(search_window::search_words(" \t ").empty());
    EXPECT_TRUE(search_window::search_words("").empty());
}

TEST(SearchMatching, EveryWordAnywhereInTitleOrProgramInAnyOrder) {
    const std::vector<std::string> texts = {
        search_window::match_text("Untitled - Notepad", "Notepad notepad"),
        search_window::match_text("pad of notes", "Editor"),
        search_window::match_text("alpha one", "helper"),
        search_window::match_text("beta two", "helper"),
    };
    EXPECT_EQ(search_window::matching_entries(texts, search_window::search_words("NOTE  PAD")),
              (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(search_window::matching_entries(texts, search_window::search_words("beta")), (std::vector<std::size_t>{3}));
    EXPECT_EQ(search_window::matching_entries(texts, search_window::search_words("helper ONE")),
              (std::vector<std::size_t>{2}));
    EXPECT_EQ(search_window::matching_entries(texts, search_window::search_words("   ")),
              (std::vector<std::size_t>{0, 1, 2, 3}));
    EXPECT_TRUE(search_window::matching_entries(texts, search_window::search_words("zebra")).empty());
    // The blank between title and program joins them: a word across it matches.
    EXPECT_EQ(search_window::matching_entries(texts, search_window::search_words("one helper")),
              (std::vector<std::size_t>{2}));
}

TEST(SearchMatching, TheProgramIsFoundByItsNameAndByItsFileStem) {
    const struct {
        const char* display;
        const char* stem;
        bool frame_host;
        const char* text;
    } cases[] = {
        {"Notepad", "notepad", false, "Notepad"},  // the same name under case folding
        {"Text Editor", "notepad", false, "Text Editor notepad"},
        {"Notepad++", "notepad", false, "Notepad++ notepad"},  // differs in length
        {"notepad", "", false, "notepad"},
        {"Calculator", "ApplicationFrameHost", true, "Calculator"},  // a store app's frame window: its title
        {"\xC3\x84rger", "\xC3\xA4rger", false, "\xC3\x84rger \xC3\xA4rger"},  // only ASCII letters fold
    };
    for (const auto& c : cases)
        EXPECT_EQ(search_window::program_text(c.display, c.stem, c.frame_host), c.text) << c.display << "|" << c.stem;
}

TEST(SearchPage, ShowsTwelveRowsAndTheStatusSaysWhenThereAreMore) {
    using search_window::StatusKind;
    EXPECT_EQ(search_window::status_kind(0), StatusKind::NoMatches);
    EXPECT_EQ(search_window::status_kind(12), StatusKind::Hidden);
    EXPECT_EQ(search_window::status_kind(13), StatusKind::Range);
    EXPECT_EQ(search_window::shown_rows({0, 0}, 13), 12u);
    EXPECT_EQ(search_window::shown_rows({5, 0}, 13), 12u);  // clamped to the last full page
    EXPECT_EQ(search_window::clamp_top(5, 13), 1u);
    EXPECT_EQ(search_window::shown_rows({0, 0}, 3), 3u);
}

TEST(SearchPage, TheMoveKeysWrapAndPage) {
    const struct {
        Page from;
        std::size_t matches;
        Move key;
        Page to;
    } cases[] = {
        {{0, 0}, 13, Move::PageDown, {1, 11}},  // the 13th: the page moves by one
        {{0, 0}, 13, Move::Down, {0, 1}},
        {{1, 11}, 13, Move::Down, {0, 0}},  // from the last to the first
        {{0, 0}, 13, Move::Up, {1, 11}},    // from the first to the last, on the last page
        {{1, 11}, 13, Move::PageUp, {0, 0}},
        {{18, 5}, 30, Move::PageUp, {11, 0}},
        {{18, 11}, 30, Move::PageDown, {18, 11}},  // at most the last match
        {{0, 3}, 5, Move::Up, {0, 2}},
    };
    for (const auto& c : cases) {
        const auto page = search_window::move(c.from, c.matches, c.key);
        ASSERT_TRUE(page);
        EXPECT_EQ(*page, c.to) << c.from.top << "," << c.from.selected << " key " << static_cast<int>(c.key);
    }
    EXPECT_FALSE(search_window::move({0, 0}, 0, Move::Down)) << "no matches: the key goes to the text box";
}

TEST(SearchPage, TheWheelMovesThreeRowsPerNotch) {
    // Thirty matches, the second page shown.
    const Page second{12, 4};
    EXPECT_EQ(search_window::wheel(second, 30, 120), (Page{9, 7}));
    EXPECT_EQ(search_window::wheel(second, 30, -240), (Page{18, 0}));  // the selected match scrolled off
    EXPECT_FALSE(search_window::wheel(second, 30, 60));
    EXPECT_FALSE(search_window::wheel({0, 0}, 30, 120));  // already at the top
    EXPECT_EQ(search_window::wheel(second, 30, -120 * 10), (Page{18, 0}));  // clamped to the last page
    EXPECT_FALSE(search_window::wheel({0, 0}, 12, -120));
}

TEST(SearchMatching, ManyLongEntriesAndWordsGiveTheExactMatch) {
    // 100,000 entries of 200 characters with 21 words.
    std::vector<std::string> texts(100'000, std::string(200, 'a'));
    texts[777] += " needle";
    std::vector<std::string> words(20, "aaaa");
    words.push_back("needle");
    EXPECT_EQ(search_window::matching_entries(texts, words), (std::vector<std::size_t>{777}));
}

}  // namespace
