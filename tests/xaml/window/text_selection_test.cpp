// Selecting a TextBox's text with the mouse: caret placement, dragging,
// Shift+click, double-clicks on words and blanks, and the hit position
// turned into a character index.
//
// The text area's hit testing is a stand-in here: every UTF-16 unit of the
// text element's text is 10 units wide, and a point gives the nearest
// boundary.

#include "xaml/window/text_selection.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "base/text.h"
#include "window_support.h"
#include "xaml/styling/templates.h"
#include "xaml/window/thumb_drag.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// Maps a point to a caret position as round(x / 10), clamped between 0 and the text element's
// UTF-16 length, and ignores y. For example, x 32 gives 3, x -20 gives 0, and x 400 on "hello
// world" gives 11. caret_updates counts update_caret calls and is reset in SetUp.
struct FakeHits {
    static inline int caret_updates = 0;

    static std::optional<std::uint32_t> caret_position_at(const ElementPtr& text, double x, double) {
        const std::string* shown = Element::get_value(text, PropertyIds::get().text_block_text).as_string();
        // An element without a string Text counts as empty, so every point maps to 0.
        const double units = shown ? static_cast<double>(tlx::to_wide(*shown).size()) : 0;
        return static_cast<std::uint32_t>(std::clamp(std::round(x / 10), 0.0, units));
    }
    static void update_caret(const ElementPtr&) { ++caret_updates; }
};

class TextSelection : public WindowTest {
protected:
    // root (Canvas) > text box at (10, 10), 200 x 20 > its text element.
    void SetUp() override {
        WindowTest::SetUp();
        // The drag hooks are installed first and change_hooks then replaces the two hit hooks, so
        // those entries point at FakeHits.
        host::install_drags();
        change_hooks([](host::Hooks& h) {
            h.caret_position_at = &FakeHits::caret_position_at;
            h.update_caret = &FakeHits::update_caret;
        });
        FakeHits::caret_updates = 0;
        root = make("Canvas");
        text_box = put(root, "TextBox", 10, 10, 200, 20);
        text = make("TextBlock");
        set_size(text, 200, 20);
        Element::add_child(text_box, text);
        // Links the TextBox state to its text element by a weak reference; the fixture's text
        // member keeps the element alive.
        Element::attachment_or_default<TextBoxState>(text_box)->text_element = ElementWeak(text);
        window = open(root);
        place_window(window, 0, 0, 240, 40);
        // Saves the thread's keyboard state so that TearDown can undo any Shift that hold_shift
        // left pressed.
        GetKeyboardState(keys_before);
    }
    void TearDown() override {
        SetKeyboardState(keys_before);
        // The window is released before the base TearDown runs.
        window = nullptr;
        WindowTest::TearDown();
    }

    // The hit function reads the TextBlock's own Text, so both texts get the same value before the
    // window settles.
    void show_text(std::string_view value) {
        set(text_box, "TextBox", "Text", Value::string(value));
        set(text, "TextBlock", "Text", Value::string(value));
        settle(window);
    }
    // A mouse message at the boundary after that many UTF-16 units.
    void at_unit(UINT message, double units) { mouse(window, message, 10 + units * 10, 20); }

    // Writes the Shift byte into the thread's keyboard state and asserts that GetKeyState now
    // agrees, which the Shift+click test relies on.
    void hold_shift(bool down) {
        BYTE keys[256];
        GetKeyboardState(keys);
        keys[VK_SHIFT] = down ? 0x80 : 0;
        SetKeyboardState(keys);
        ASSERT_EQ((GetKeyState(VK_SHIFT) & 0x8000) != 0, down);
    }

    struct Selection {
        // No anchor means no selection, only a caret.
        std::optional<std::size_t> anchor;
        std::size_t caret;
        bool operator==(const Selection&) const = default;
    };
    Selection selection() const {
        const auto state = Element::attachment<TextBoxState>(text_box);
        return {state->selection_anchor, state->caret};
    }
    bool selecting() const {
        const auto drag = Element::attachment<host::TextDragState>(text_box);
        // A text box with no TextDragState attachment counts as not selecting.
        return drag && drag->selecting;
    }

    ElementPtr root, text_box, text;
    HostWindowPtr window;
    BYTE keys_before[256]{};
};

TEST_F(TextSelection, APressPlacesTheCaretAndTheDragExtendsTheSelection) {
    show_text("hello world");
    // x = 10 + 32 lies 32 into the box, which FakeHits rounds to 3. The press sets the caret and
    // captures the mouse for the text box.
    at_unit(WM_LBUTTONDOWN, 3.2);
    EXPECT_EQ(selection(), (Selection{std::nullopt, 3}));
    EXPECT_TRUE(selecting());
    EXPECT_EQ(GetCapture(), window->hwnd());
    ASSERT_TRUE(window->state()->capture);
    EXPECT_EQ(window->state()->capture->lock(), text_box);

    at_unit(WM_MOUSEMOVE, 8);
    EXPECT_EQ(selection(), (Selection{3, 8}));
    at_unit(WM_MOUSEMOVE, -2);
    // Moves change only the caret; the anchor stays where the press put it.
    EXPECT_EQ(selection(), (Selection{3, 0})) << "left of the text: the start, the anchor stays";
    at_unit(WM_MOUSEMOVE, 40);
    EXPECT_EQ(selection(), (Selection{3, 11})) << "past the end: the end";
    at_unit(WM_LBUTTONUP, 40);
    EXPECT_FALSE(selecting());
    EXPECT_EQ(GetCapture(), nullptr);
    at_unit(WM_MOUSEMOVE, 5);
    EXPECT_EQ(selection(), (Selection{3, 11})) << "moves after the release change nothing";
    // Four updates come from the press and the three moves made while selecting; the release and
    // the later move add none.
    EXPECT_EQ(FakeHits::caret_updates, 4);
}

TEST_F(TextSelection, ShiftClickExtendsFromTheCaretAndAPlainClickDropsTheSelection) {
    show_text("hello world");
    at_unit(WM_LBUTTONDOWN, 3);
    at_unit(WM_LBUTTONUP, 3);
    hold_shift(true);
    at_unit(WM_LBUTTONDOWN, 8);
    at_unit(WM_LBUTTONUP, 8);
    // Shift+click takes the existing caret, 3, as the anchor.
    EXPECT_EQ(selection(), (Selection{3, 8})) << "from the old caret to the click";
    at_unit(WM_LBUTTONDOWN, 10);
    at_unit(WM_LBUTTONUP, 10);
    EXPECT_EQ(selection(), (Selection{3, 10})) << "the anchor stays";
    hold_shift(false);
    at_unit(WM_LBUTTONDOWN, 5);
    at_unit(WM_LBUTTONUP, 5);
    // A plain click drops the anchor.
    EXPECT_EQ(selection(), (Selection{std::nullopt, 5}));
}

TEST_F(TextSelection, ADoubleClickSelectsTheWordUpToTheNextBlank) {
    struct Case {
        const char* text;
        double unit;
        Selection selected;
        const char* what;
    } cases[] = {
        {"one two  three", 5, {4, 7}, "inside a word"},
        {"one two  three", 4, {4, 7}, "at a word's start"},
        {"one two  three", 8, {4, 8}, "on a blank: the word before it"},
        {"one two  three", 0, {0, 3}, "the first word"},
        {"one two  three", 14, {9, 14}, "at the end: the last word"},
        {"  ab", 0, {0, 0}, "blanks only before: nothing"},
        {"tab\tsep", 1, {0, 3}, "a tab is a blank"},
    };
    // Each round clicks once and then double-clicks, in the message order Windows sends. The
    // trailing move and release check that no drag was left running.
    for (const Case& c : cases) {
        show_text(c.text);
        at_unit(WM_LBUTTONDOWN, c.unit);
        at_unit(WM_LBUTTONUP, c.unit);
        at_unit(WM_LBUTTONDBLCLK, c.unit);
        EXPECT_EQ(selection(), c.selected) << c.what;
        EXPECT_FALSE(selecting()) << c.what;
        EXPECT_EQ(GetCapture(), nullptr) << c.what;
        at_unit(WM_MOUSEMOVE, 1);
        EXPECT_EQ(selection(), c.selected) << c.what << ": no drag after a double-click";
        at_unit(WM_LBUTTONUP, 1);
    }
}

TEST_F(TextSelection, TheHitPositionCountsUtf16UnitsAndTheIndexCharacters) {
    show_text("a\U0001F600b");  // 'a', an emoji of two units, 'b'
    struct Case {
        double local_x;
        std::size_t index;
    } cases[] = {{-10, 0}, {0, 0}, {10, 1}, {20, 2}, {30, 2}, {40, 3}, {90, 3}};
    // In UTF-16 units, a is 0, the emoji is 1 and 2, and b is 3. x 20 is the boundary inside the
    // emoji's pair and reads as index 2, after the emoji, like x 30. x 90 clamps to 4 units, which
    // is index 3.
    for (const Case& c : cases)
        EXPECT_EQ(host::char_index_at(text_box, 10 + c.local_x, 15), c.index) << "at " << c.local_x;

    // Without a linked text element, or without the caret hook, the index is 0.
    EXPECT_EQ(host::char_index_at(make("TextBox"), 30, 15), 0u) << "no text element";
    change_hooks([](host::Hooks& h) { h.caret_position_at = nullptr; });
    EXPECT_EQ(host::char_index_at(text_box, 40, 15), 0u) << "no hit testing";
}

TEST_F(TextSelection, PreviousWordStart) {
    const std::u32string text = U"ab  cd\u00A0ef";
    struct Case {
        std::size_t from, start;
    } cases[] = {{0, 0}, {1, 0}, {2, 0}, {4, 0}, {5, 4}, {6, 4}, {7, 4}, {9, 7}, {99, 7}};
    // From inside a word it returns that word's start, and from a word's start the previous word's
    // start. Blanks, including U+00A0 at 6, are skipped, so 7 gives 4, and 9 or any larger value
    // gives 7.
    for (const Case& c : cases)
        EXPECT_EQ(host::previous_word_start(std::u32string_view(text), c.from), c.start) << "from " << c.from;
}

}  // namespace
