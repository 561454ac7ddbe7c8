// Text boxes in real windows: typing, the editing keys, the clipboard (read
// back by another process), MaxLength, read-only boxes, caret and anchor
// kept within the text whoever moved them, the caret's blink and the view.

#include "xaml/controls/text_box.h"

#include <gtest/gtest.h>

#include "controls_support.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/winhelpers.h"
#include "support/allocations.h"
#include "support/desktop_lock.h"
#include "support/helper_process.h"
#include "support/log_capture.h"
#include "xaml/controls/click.h"
#include "xaml/controls/keyboard.h"
#include "xaml/controls/scrolling.h"
#include "xaml/layout/scroll_viewer.h"
#include "xaml/styling/templates.h"
#include "xaml/text/hit_test.h"
#include "xaml/text/install.h"
#include "xaml/window/focus.h"

namespace {

using namespace controls_test;
using Lines = std::vector<std::string>;

// A TextBox 100 x 24 at (10, 10) whose template hosts the text view in a
// scroll viewer that scrolls sideways without a bar.
constexpr const char* text_box_markup = R"(
<Canvas %ns% x:Name="Root">
  <TextBox x:Name="Box" Canvas.Left="10" Canvas.Top="10" Width="100" Height="24" %attributes%>
    <TextBox.Template>
      <ControlTemplate TargetType="TextBox">
        <Border Background="White">
          <ScrollViewer x:Name="PART_ContentHost" HorizontalScrollBarVisibility="Hidden">
            <ScrollViewer.Template>
              <ControlTemplate TargetType="ScrollViewer"><ScrollContentPresenter/></ControlTemplate>
            </ScrollViewer.Template>
          </ScrollViewer>
        </Border>
      </ControlTemplate>
    </TextBox.Template>
  </TextBox>
</Canvas>)";

std::string with_attributes(std::string_view attributes) {
    std::string text = text_box_markup;
    const std::string marker = "%attributes%";
    text.replace(text.find(marker), marker.size(), attributes);
    return text;
}

struct Caret {
    std::optional<std::size_t> anchor;
    std::size_t caret = 0;
    bool operator==(const Caret&) const = default;
};
void PrintTo(const Caret& c, std::ostream* os) {
    *os << "anchor " << (c.anchor ? std::to_string(*c.anchor) : "none") << ", caret " << c.caret;
}

class TextBoxes : public ControlsTest {
protected:
    // Shows the text box with those attributes, its text set, focused.
    void show_box(std::string_view text, std::string_view attributes = "") {
        root = view(with_attributes(attributes));
        window = show(root);
        box = find(root, "Box");
        set_local(box, "Text", Value::string(text));
        ASSERT_TRUE(focus::set_focus(box));
        settle(window);
    }
    std::string text() const { return shown(box, "Text"); }
    Caret caret() const {
        const auto state = Element::attachment<TextBoxState>(box);
        return {state->selection_anchor, state->caret};
    }
    void set_caret(std::optional<std::size_t> anchor, std::size_t at) const {
        const auto state = Element::attachment_or_default<TextBoxState>(box);
        state->selection_anchor = anchor;
        state->caret = at;
    }

    ElementPtr root, box;
    HostWindowPtr window;
};

TEST_F(TextBoxes, TypedCharactersGoInAtTheCaretAndRaiseTextChanged) {
    show_box("");
    int changes = 0;
    Element::add_handler(box, "TextChanged", [&](const ElementPtr&, EventArgs&) { ++changes; });
    type(window, L"Hallo");
    EXPECT_EQ(text(), "Hallo");
    EXPECT_EQ(changes, 5);
    press(window, VK_LEFT);
    press(window, VK_LEFT);
    type(window, L"\xD83D\xDE00");  // one character in two units
    EXPECT_EQ(text(), "Hal\xF0\x9F\x98\x80lo");
    EXPECT_EQ(caret(), (Caret{std::nullopt, 4}));
    // The view shows the text.
    const ElementPtr shown_text = Element::attachment<TextBoxState>(box)->text_element.lock();
    ASSERT_TRUE(shown_text);
    EXPECT_EQ(Element::get_value(shown_text, PropertyIds::get().text_block_text).to_text(), text());
}

TEST_F(TextBoxes, EditingKeysMoveSelectAndDelete) {
    const struct Case {
        const char* name;
        const char* text;
        Caret before;
        std::vector<std::pair<UINT, Modifiers>> keys;
        const char* after;
        Caret result;
    } cases[] = {
        {"Shift+Left three times selects the last three letters", "abcde", {{}, 5},
         {{VK_LEFT, shift}, {VK_LEFT, shift}, {VK_LEFT, shift}}, "abcde", {5, 2}},
        {"Left then drops the selection at its start", "abcde", {5, 2}, {{VK_LEFT, {}}}, "abcde", {{}, 2}},
        {"Right drops it at its end", "abcde", {1, 3}, {{VK_RIGHT, {}}}, "abcde", {{}, 3}},
        {"Ctrl+Backspace at the end removes the last word and its blanks", "one two  ", {{}, 9},
         {{VK_BACK, ctrl}}, "one ", {{}, 4}},
        {"Ctrl+Delete at the start removes the first word and its blank", "one two", {{}, 0},
         {{VK_DELETE, ctrl}}, "two", {{}, 0}},
        {"Backspace removes one character", "abc", {{}, 2}, {{VK_BACK, {}}}, "ac", {{}, 1}},
        {"Backspace at the start changes nothing", "abc", {{}, 0}, {{VK_BACK, {}}}, "abc", {{}, 0}},
        {"Delete removes the selection only", "abcde", {1, 3}, {{VK_DELETE, {}}}, "ade", {{}, 1}},
        {"Ctrl+Left goes to the start of the word", "one two", {{}, 6}, {{VK_LEFT, ctrl}}, "one two", {{}, 4}},
        {"Ctrl+Shift+Right selects to the next word", "one two", {{}, 0}, {{VK_RIGHT, ctrl_shift}}, "one two",
         {0, 4}},
        {"Shift+Home selects to the start", "abc", {{}, 2}, {{VK_HOME, shift}}, "abc", {2, 0}},
        {"End goes to the end", "abc", {0, 1}, {{VK_END, {}}}, "abc", {{}, 3}},
        {"Ctrl+A selects everything", "abc", {{}, 1}, {{'A', ctrl}}, "abc", {0, 3}},
    };
    show_box("");
    for (const Case& c : cases) {
        set_local(box, "Text", Value::string(c.text));
        set_caret(c.before.anchor, c.before.caret);
        for (const auto& [key, held] : c.keys) EXPECT_EQ(press(window, key, held), 0) << c.name;
        EXPECT_EQ(text(), c.after) << c.name;
        EXPECT_EQ(caret(), c.result) << c.name;
    }
}

TEST_F(TextBoxes, LettersWithoutCtrlAndOtherKeysAreNotTheTextBoxs) {
    show_box("abc");
    for (const UINT key : {UINT('A'), UINT('C'), UINT('V'), UINT('X'), UINT(VK_UP), UINT(VK_DOWN), UINT(VK_F2)}) {
        EXPECT_FALSE(controls::TextBox::handle_key(box, controls::KeyInfo{static_cast<std::uint16_t>(key)})) << key;
    }
    EXPECT_EQ(text(), "abc");
}

// AltGr letters are characters (AltGr+A is "ą" on a Polish layout): with
// Alt down, A, C, X and V are no editing shortcuts, and the character they
// type goes in at the caret.
TEST_F(TextBoxes, AltGrLettersTypeCharactersInsteadOfEditing) {
    tests::DesktopLock lock(tests::DesktopLock::clipboard);
    ASSERT_EQ(winhelpers::write_clipboard_text(nullptr, "clip"), winhelpers::ClipboardWrite::written);
    show_box("abc");
    for (const UINT key : {UINT('A'), UINT('C'), UINT('X'), UINT('V')}) {
        set_caret(0, 3);
        EXPECT_FALSE(controls::TextBox::handle_key(
            box, controls::KeyInfo{static_cast<std::uint16_t>(key), true, true, false}))
            << char(key) << ": not the text box's";
        press(window, key, alt_gr);
        EXPECT_EQ(text(), "abc") << char(key);
        EXPECT_EQ(caret(), (Caret{0, 3})) << char(key);
    }
    EXPECT_EQ(winhelpers::read_clipboard_text(nullptr), "clip") << "nothing copied or cut";
    set_caret(std::nullopt, 3);
    press(window, 'A', alt_gr);
    type(window, L"\u0105");
    EXPECT_EQ(text(), "abc\xC4\x85");
}

TEST_F(TextBoxes, ReadOnlyRefusesEditsButTheKeysStillSelect) {
    show_box("abc", R"(IsReadOnly="True")");
    set_caret(std::nullopt, 3);
    type(window, L"x");
    press(window, VK_BACK);
    EXPECT_EQ(text(), "abc");
    EXPECT_EQ(caret(), (Caret{2, 3})) << "the character before the caret stays selected";
}

TEST_F(TextBoxes, TheTextSetShorterFromCodePullsTheCaretBackAndDropsTheAnchor) {
    show_box("abcdef");
    set_caret(6, 5);
    set_local(box, "Text", Value::string("abc"));
    EXPECT_EQ(caret(), (Caret{std::nullopt, 3}));
    set_caret(1, 2);
    set_local(box, "Text", Value::string("abcd"));
    EXPECT_EQ(caret(), (Caret{1, 2})) << "within the text they stay";
}

// A TextBox without a content host has no view: nothing clamps its caret
// and anchor when its text changes, so every edit must bring them within
// the text itself.
TEST_F(TextBoxes, ACaretAndAnchorBeyondTheTextNeverSliceOutsideIt) {
    const ElementPtr canvas = view(R"(
<Canvas %ns%>
  <TextBox x:Name="Bare" Text="{Binding Value}" Width="100" Height="20">
    <TextBox.Template><ControlTemplate TargetType="TextBox"><Border Background="White"/></ControlTemplate></TextBox.Template>
  </TextBox>
</Canvas>)");
    const auto bag = bag_of({{"Value", Value::string("abcdefghij")}});
    set_data_context(canvas, bag);
    window = show(canvas);
    box = find(canvas, "Bare");
    ASSERT_EQ(text(), "abcdefghij");

    const struct Case {
        const char* name;
        std::function<void()> edit;
        const char* after;
    } cases[] = {
        {"Backspace", [&] { press(window, VK_BACK); }, "ab"},
        {"Delete", [&] { press(window, VK_DELETE); }, "abc"},
        {"Ctrl+Backspace", [&] { press(window, VK_BACK, ctrl); }, ""},
        {"Ctrl+Delete", [&] { press(window, VK_DELETE, ctrl); }, "abc"},
        {"a typed character", [&] { type(window, L"x"); }, "abcx"},
        {"Shift+Left then Backspace", [&] { press(window, VK_LEFT, shift); press(window, VK_BACK); }, "ab"},
        {"Ctrl+A then a typed character", [&] { press(window, 'A', ctrl); type(window, L"y"); }, "y"},
        {"Home then Delete", [&] { press(window, VK_HOME); press(window, VK_DELETE); }, "bc"},
    };
    ASSERT_TRUE(focus::set_focus(box));
    for (const Case& c : cases) {
        // Caret and anchor at the end of the long text; then the source
        // shortens it.
        bag->set("Value", Value::string("abcdefghij"));
        set_caret(9, 10);
        bag->set("Value", Value::string("abc"));
        ASSERT_EQ(text(), "abc") << c.name;
        set_caret(std::nullopt, 10);
        if (std::string(c.name) == "Delete" || std::string(c.name) == "Ctrl+Delete") set_caret(7, 10);
        c.edit();
        EXPECT_EQ(text(), c.after) << c.name;
        EXPECT_LE(caret().caret, text().size()) << c.name;
        EXPECT_EQ(bag->get("Value")->to_text(), c.after) << c.name << ": the source follows";
    }
}

TEST_F(TextBoxes, PastingDropsLineBreaksAndKeepsToMaxLength) {
    tests::DesktopLock lock(tests::DesktopLock::clipboard);
    const struct Case {
        const char* text;
        Caret before;
        const char* clipboard;
        const char* attributes;
        const char* after;
        std::size_t caret;
    } cases[] = {
        {"ab", {{}, 1}, "x\r\ny", "", "axyb", 3},
        {"abcd", {1, 3}, "VWXYZ", R"(MaxLength="5")", "aVWXd", 4},
        {"abcdef", {{}, 2}, "XY", R"(MaxLength="5")", "abcdef", 2},  // already too long: nothing goes in
        {"abcdef", {0, 1}, "XY", R"(MaxLength="5")", "bcdef", 0},   // but it can be shortened
        {"abcdef", {0, 2}, "XY", R"(MaxLength="5")", "Xcdef", 1},
        {"ab", {{}, 2}, "", "", "ab", 2},
    };
    for (const Case& c : cases) {
        show_box(c.text, c.attributes);
        set_caret(c.before.anchor, c.before.caret);
        ASSERT_EQ(winhelpers::write_clipboard_text(nullptr, c.clipboard), winhelpers::ClipboardWrite::written);
        EXPECT_EQ(press(window, 'V', ctrl), 0);
        EXPECT_EQ(text(), c.after) << c.text << " + " << c.clipboard;
        EXPECT_EQ(caret(), (Caret{std::nullopt, c.caret})) << c.text << " + " << c.clipboard;
    }
}

// A paste into a box with little room reads only what fits: the clipboard
// holds 2 million characters (4 MB), the box takes 100.
TEST_F(TextBoxes, APasteReadsNoMoreOfTheClipboardThanTheBoxHasRoomFor) {
    tests::DesktopLock lock(tests::DesktopLock::clipboard);
    std::string huge;
    huge.reserve(2200000);
    for (int i = 0; i < 200000; ++i) huge += "abcdefgh\r\n";
    ASSERT_EQ(winhelpers::write_clipboard_text(nullptr, huge), winhelpers::ClipboardWrite::written);
    show_box("<>", R"(MaxLength="102")");
    set_caret(std::nullopt, 1);
    controls::text_box_counters() = {};
    const std::uint64_t before = tests::allocated_bytes();
    EXPECT_EQ(press(window, 'V', ctrl), 0);
    const std::uint64_t allocated = tests::allocated_bytes() - before;
    std::string expected;
    for (int i = 0; i < 13; ++i) expected += "abcdefgh";
    expected = "<" + expected.substr(0, 100) + ">";
    EXPECT_EQ(text(), expected);
    EXPECT_EQ(caret(), (Caret{std::nullopt, 101}));
    EXPECT_LE(controls::text_box_counters().clipboard_units, 100u + 2 * 13) << "the characters and line breaks taken";
    EXPECT_LT(allocated, 1u << 20) << "bytes allocated for the paste";
}

TEST_F(TextBoxes, ABoxWithoutMaxLengthTakesAsMuchAsATextLayoutShows) {
    tests::DesktopLock lock(tests::DesktopLock::clipboard);
    // Longer than a layout holds, set from code: shown (cut), focused and
    // drawn without trouble; typing adds nothing, deleting still works.
    show_box(std::string(70000, 'a'));
    set_caret(std::nullopt, 70000);
    type(window, L"b");
    EXPECT_EQ(text().size(), 70000u);
    press(window, VK_BACK);
    EXPECT_EQ(text().size(), 69999u);

    // A paste of 100,000 characters into an empty box fills it to the limit.
    show_box("");
    ASSERT_EQ(winhelpers::write_clipboard_text(nullptr, std::string(100000, 'x')), winhelpers::ClipboardWrite::written);
    EXPECT_EQ(press(window, 'V', ctrl), 0);
    EXPECT_EQ(text(), std::string(32767, 'x'));
    EXPECT_EQ(caret(), (Caret{std::nullopt, 32767}));
    // A limit of its own still counts, above the default too.
    show_box("", R"(MaxLength="40000")");
    EXPECT_EQ(press(window, 'V', ctrl), 0);
    EXPECT_EQ(text().size(), 40000u);
}

std::string hex_of(std::string_view text) {
    std::string out;
    for (const unsigned char c : text) out += fmt::format("{:02x}", c);
    return out;
}

TEST_F(TextBoxes, CopiedTextReachesAnotherProgramWithTheWindowAsOwner) {
    tests::DesktopLock lock(tests::DesktopLock::clipboard);
    show_box("Gr\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E");
    EXPECT_EQ(press(window, 'A', ctrl), 0);
    EXPECT_EQ(press(window, 'C', ctrl), 0);
    auto reader = tests::HelperProcess::start("clipboard_reader");
    ASSERT_TRUE(reader.ok()) << reader.error().message;
    EXPECT_EQ(reader->value("opened"), "1");
    EXPECT_EQ(reader->value("text"), hex_of(text()));
    EXPECT_EQ(reader->window("owner"), window->hwnd()) << "the clipboard is opened with the window";

    // Cut: the selection goes once the clipboard took it.
    set_caret(0, 2);
    EXPECT_EQ(press(window, 'X', ctrl), 0);
    EXPECT_EQ(text(), "\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E");
    EXPECT_EQ(winhelpers::read_clipboard_text(nullptr), "Gr");
    // With nothing selected, Ctrl+X and Ctrl+C leave the clipboard alone.
    set_caret(std::nullopt, 1);
    press(window, 'X', ctrl);
    press(window, 'C', ctrl);
    EXPECT_EQ(winhelpers::read_clipboard_text(nullptr), "Gr");
    EXPECT_EQ(text(), "\xC3\xBC\xC3\x9F" "e \xF0\x9D\x84\x9E");
}

TEST_F(TextBoxes, ACopyTheClipboardRefusesIsLoggedAndACutKeepsTheText) {
    tests::DesktopLock lock(tests::DesktopLock::clipboard);
    show_box("keep me");
    ASSERT_EQ(winhelpers::write_clipboard_text(nullptr, "before"), winhelpers::ClipboardWrite::written);
    HANDLE opened = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread holder([&] {
        HWND owner = CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        const bool ok = OpenClipboard(owner);
        SetEvent(opened);
        WaitForSingleObject(release, 60000);
        if (ok) CloseClipboard();
        DestroyWindow(owner);
    });
    WaitForSingleObject(opened, 60000);
    {
        tests::LogCapture log;
        set_caret(0, 4);
        EXPECT_EQ(press(window, 'X', ctrl), 0);
        EXPECT_EQ(press(window, 'C', ctrl), 0);
        EXPECT_EQ(log.take(), (Lines{"Warning: TextBox: Unable to open the clipboard to copy the selection",
                                     "Warning: TextBox: Unable to open the clipboard to copy the selection"}));
        // A paste that cannot open the clipboard pastes nothing.
        EXPECT_EQ(press(window, 'V', ctrl), 0);
    }
    SetEvent(release);
    holder.join();
    CloseHandle(opened);
    CloseHandle(release);
    EXPECT_EQ(text(), "keep me");
    EXPECT_EQ(caret(), (Caret{0, 4}));
    EXPECT_EQ(winhelpers::read_clipboard_text(nullptr), "before");
}

TEST_F(TextBoxes, FocusFromTheKeyboardSelectsAllAndTheCaretBlinksWhileFocused) {
    show_box("four");
    const ElementPtr other = make("Button");
    Element::add_child(root, other);
    // Focused by a click (no cues): the caret only.
    set_caret(std::nullopt, 1);
    ASSERT_TRUE(focus::set_focus(other));
    ASSERT_TRUE(focus::set_focus(box));
    EXPECT_EQ(caret(), (Caret{std::nullopt, 1}));
    // With the focus cues on (as after Tab), the whole text.
    ASSERT_TRUE(focus::set_focus(other));
    focus::set_focus_cues(root, true);
    ASSERT_TRUE(focus::set_focus(box));
    EXPECT_EQ(caret(), (Caret{0, 4}));

    const auto state = Element::attachment<TextBoxState>(box);
    ASSERT_TRUE(controls::TextBox::blink_timer());
    EXPECT_TRUE(state->caret_visible);
    controls::TextBox::caret_blink_tick();
    EXPECT_FALSE(state->caret_visible);
    controls::TextBox::caret_blink_tick();
    EXPECT_TRUE(state->caret_visible);
    // What the view draws comes from the same state.
    const auto drawn = controls::read_text_box(box);
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->view, state->text_element.lock());
    EXPECT_EQ(drawn->anchor, std::optional<std::size_t>(0));
    EXPECT_EQ(drawn->caret, 4u);
    EXPECT_TRUE(drawn->caret_visible);

    // With no focused text box left, the next tick stops the timer and the
    // next caret update starts it again.
    ASSERT_TRUE(focus::set_focus(other));
    const auto timer = *controls::TextBox::blink_timer();
    controls::TextBox::caret_blink_tick();
    EXPECT_FALSE(controls::TextBox::blink_timer());
    EXPECT_FALSE(dispatcher::has_timer(timer));
    ASSERT_TRUE(focus::set_focus(box));
    ASSERT_TRUE(controls::TextBox::blink_timer());
    EXPECT_TRUE(dispatcher::has_timer(*controls::TextBox::blink_timer()));
}

// The view scrolls sideways only when the caret passes an edge of the
// viewport: to put it on the left edge, or one pixel inside the right one.
TEST_F(TextBoxes, TheCaretScrollsTheViewSidewaysOnlyPastAnEdge) {
    // The text measured as it is drawn, so that the view is as wide.
    text::install();
    const std::string long_text = "The quick brown fox jumps over the lazy dog";
    show_box(long_text);
    const ElementPtr host = part(box, "PART_ContentHost");
    const ElementPtr presenter = Element::find_descendant(host, &controls::is_scroll_content_presenter);
    ASSERT_TRUE(presenter);
    const ElementPtr shown_text = Element::attachment<TextBoxState>(box)->text_element.lock();
    ASSERT_TRUE(shown_text);
    const auto offset = [&] { return Element::attachment_or_default<layout::ScrollState>(presenter)->offset.x; };
    const auto x = [&](std::size_t k) { return text::caret_x(box, shown_text, k).value_or(-1000); };
    const double w = controls::ScrollViewer::viewport_size(host).width;
    const std::size_t n = long_text.size(), middle = 20;
    ASSERT_EQ(w, 100);
    ASSERT_GT(x(middle), w) << "the middle lies beyond the first view";
    ASSERT_GT(x(n) - x(middle), w) << "and the end beyond the middle's";

    enum Result { stays, on_left_edge, inside_right_edge };
    const struct {
        const char* what;
        double start;  // the offset before the caret moves
        std::size_t caret;
        Result result;
    } cases[] = {
        {"at the start", 0, 0, stays},
        {"well inside", 0, 3, stays},
        {"past the right edge", 0, middle, inside_right_edge},
        {"far past the right edge", 0, n, inside_right_edge},
        {"exactly on the left edge", x(middle), middle, stays},
        {"half a pixel left of it", x(middle) + 0.5, middle, on_left_edge},
        {"back to the start", x(n) - w + 1, 0, on_left_edge},
        {"one pixel inside the right edge", x(middle) - w + 1, middle, stays},
        {"half a pixel further", x(middle) - w + 0.5, middle, inside_right_edge},
    };
    for (const auto& c : cases) {
        controls::set_scroll_offset(host, false, c.start);
        set_caret(std::nullopt, c.caret);
        controls::TextBox::update_caret(box);
        const double expected = c.result == stays ? c.start : c.result == on_left_edge ? x(c.caret) : x(c.caret) - w + 1;
        EXPECT_DOUBLE_EQ(offset(), expected) << c.what;
    }

    // End, laid out: the text is drawn moved left, its end at the right of
    // the box.
    set_caret(std::nullopt, 0);
    controls::TextBox::update_caret(box);
    settle(window);
    const auto before = host::element_screen_rect(shown_text);
    press(window, VK_END);
    settle(window);
    const auto after = host::element_screen_rect(shown_text);
    const auto frame = host::element_screen_rect(box);
    ASSERT_TRUE(before && after && frame);
    EXPECT_LT(after->left, before->left) << dump(box);
    EXPECT_LE(after->right, frame->right + 1) << to_string(after) << " in " << to_string(frame);
    EXPECT_GT(after->right, frame->right - 4) << to_string(after) << " in " << to_string(frame);
}

// A right-to-left box shows its text from its right edge on; End brings
// the text's end in from beyond the left edge, Home takes it back.
TEST_F(TextBoxes, InARightToLeftBoxEndScrollsTheTextsEndInFromTheLeft) {
    text::install();
    std::string arabic;  // "salam " eight times
    for (int i = 0; i < 8; ++i) arabic += "\xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 ";
    show_box(arabic, R"(FlowDirection="RightToLeft")");
    const ElementPtr shown_text = Element::attachment<TextBoxState>(box)->text_element.lock();
    ASSERT_TRUE(shown_text);
    const auto frame = host::element_screen_rect(box);
    const auto start = host::element_screen_rect(shown_text);
    ASSERT_TRUE(frame && start);
    ASSERT_GT(start->right - start->left, 2 * (frame->right - frame->left)) << "the text is wider than the box";
    EXPECT_LE(start->right, frame->right + 1) << to_string(start) << " in " << to_string(frame);
    EXPECT_GT(start->right, frame->right - 4) << to_string(start) << " in " << to_string(frame);

    press(window, VK_END);
    settle(window);
    const auto end = host::element_screen_rect(shown_text);
    ASSERT_TRUE(end);
    EXPECT_GT(end->left, start->left) << dump(box);
    EXPECT_GE(end->left, frame->left - 1) << to_string(end) << " in " << to_string(frame);
    EXPECT_LT(end->left, frame->left + 4) << to_string(end) << " in " << to_string(frame);

    press(window, VK_HOME);
    settle(window);
    const auto home = host::element_screen_rect(shown_text);
    ASSERT_TRUE(home);
    EXPECT_LT(home->left, end->left);
    EXPECT_LE(home->right, frame->right + 1) << to_string(home) << " in " << to_string(frame);
    EXPECT_GT(home->right, frame->right - 4) << to_string(home) << " in " << to_string(frame);
}

TEST(CaretBlink, TheIntervalIsTheSystemsWithinLimits) {
    const struct {
        std::uint32_t system, interval;
    } cases[] = {{530, 530}, {50, 100}, {100, 100}, {5000, 5000}, {9000, 5000}, {0xFFFFFFFF, 5000}, {0, 100}};
    for (const auto& c : cases) EXPECT_EQ(controls::caret_blink_interval(c.system), c.interval) << c.system;
}

// Puts the caret blink time the system reports back when it goes.
class CaretBlinkTime {
public:
    CaretBlinkTime() : saved_(GetCaretBlinkTime()) {}
    ~CaretBlinkTime() { SetCaretBlinkTime(saved_); }
    CaretBlinkTime(const CaretBlinkTime&) = delete;
    CaretBlinkTime& operator=(const CaretBlinkTime&) = delete;

private:
    UINT saved_;
};

// The blink timer a focused text box starts ticks at the system's blink
// time within the limits, however fast or slow the user set it.
TEST_F(TextBoxes, TheBlinkTimerTicksAtTheSystemsBlinkTimeWithinLimits) {
    const CaretBlinkTime saved;
    show_box("abc");
    const ElementPtr other = make("Button");
    Element::add_child(root, other);
    const struct {
        UINT system;
        std::uint32_t armed;
    } cases[] = {{20, 100}, {9000, 5000}, {700, 700}};
    for (const auto& c : cases) {
        if (!SetCaretBlinkTime(c.system) || GetCaretBlinkTime() != c.system)
            GTEST_SKIP() << "the system keeps its caret blink time";
        // No text box focused: the next tick stops the timer.
        ASSERT_TRUE(focus::set_focus(other));
        controls::TextBox::caret_blink_tick();
        ASSERT_FALSE(controls::TextBox::blink_timer());
        ASSERT_TRUE(focus::set_focus(box));
        ASSERT_TRUE(controls::TextBox::blink_timer());
        EXPECT_EQ(dispatcher::armed_interval(*controls::TextBox::blink_timer()), c.armed) << c.system;
    }
}

TEST(WordBoundaries, TheNextWordStartsAfterTheBlanks) {
    const std::u32string text = U"one  two\u3000three";
    const struct {
        std::size_t from, to;
    } cases[] = {{0, 5}, {2, 5}, {3, 5}, {5, 9}, {9, 14}, {14, 14}, {20, 20}};
    for (const auto& c : cases)
        EXPECT_EQ(controls::TextBox::next_word_start({text.data(), text.size()}, c.from), c.to) << c.from;
}

}  // namespace
