// Access keys: the key an AccessText marks, lower-casing, what Alt+key does
// to buttons, labels, tab items and controls that share a key, and an
// Alt+letter reaching a window.

#include "xaml/window/access_keys.h"

#include <gtest/gtest.h>

#include "window_support.h"
#include "xaml/controls/click.h"
#include "xaml/window/focus.h"
#include "xaml/window/tab_navigation.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Lines = std::vector<std::string>;


// A control of the type whose content is an AccessText with that text.
ElementPtr labelled(const ElementPtr& parent, std::string_view type, std::string_view name, std::string_view text) {
    const ElementPtr control = child(parent, type, name);
    const ElementPtr access = make("AccessText");
    set(access, "AccessText", "Text", Value::string(text));
    Element::add_child(control, access);
    return control;
}

std::string focused_name(const ElementPtr& root) {
    const ElementPtr e = focus::focused_element(root);
    return e ? *Element::name(e) : "none";
}

class AccessKeys : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        change_hooks([](host::Hooks& h) { h.click = &controls::click; });
        root = named("StackPanel", "root");
    }
    // Every "Click" of the tree, with what was focused when it came.
    void watch_clicks() {
        Element::add_handler(root, "Click", [this](const ElementPtr&, EventArgs& args) {
            clicks.push_back(*Element::name(args.source) + " clicked, " + focused_name(root) + " focused");
        });
    }

    ElementPtr root;
    Lines clicks;
};

TEST(AccessKeyText, TheKeyFollowsTheFirstSingleUnderscore) {
    struct Case {
        const char* text;
        std::optional<char32_t> key;
    } cases[] = {
        {"_File", U'F'},
        {"E_xit", U'x'},
        {"__a_b", U'b'},  // a doubled underscore is a literal one
        {"a__b", std::nullopt},
        {"Save_", std::nullopt},  // an underscore at the end marks nothing
        {"_", std::nullopt},
        {"", std::nullopt},
        {"_a_b", U'a'},
        {"x_\xC3\xA4", U'\u00E4'},  // a character of two bytes
        {"__\xE2\x82\xAC_\xCE\xA9", U'\u03A9'},
        {"no key", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(focus::access_key_of(c.text), c.key) << c.text;
}

TEST(AccessKeyText, KeysCompareInLowerCase) {
    struct Case {
        char32_t in, out;
    } cases[] = {
        {U'A', U'a'},   {U'Z', U'z'}, {U'a', U'a'}, {U'1', U'1'},   {U'_', U'_'},
        {0xC0, 0xE0},   {0xC4, 0xE4}, {0xDE, 0xFE}, {0xD7, 0xD7},    // the multiplication sign has no small form
        {0xDF, 0xDF},   {0xE4, 0xE4}, {0xFF, 0xFF}, {0x3A9, 0x3C9},  // Omega
        {0x130, U'i'},   // capital I with dot: the first character of "i" and a combining dot
        {0x410, 0x430},  // Cyrillic A
        {0x3C9, 0x3C9},
    };
    for (const Case& c : cases) EXPECT_EQ(focus::access_key_lower(c.in), c.out) << std::hex << unsigned(c.in);
}

TEST_F(AccessKeys, AButtonWithTheKeyIsFocusedThenClicked) {
    labelled(root, "Button", "file", "_File");
    labelled(root, "Button", "edit", "_Edit");
    watch_clicks();
    EXPECT_TRUE(focus::handle_access_key(root, U'F'));
    EXPECT_EQ(clicks, (Lines{"file clicked, file focused"}));
    EXPECT_TRUE(focus::handle_access_key(root, U'e')) << "either case";
    EXPECT_EQ(focused_name(root), "edit");
    EXPECT_FALSE(focus::handle_access_key(root, U'q')) << "no control has it";
    EXPECT_EQ(focused_name(root), "edit");
}

TEST_F(AccessKeys, ALabelFocusesItsTargetAndOnlyThat) {
    const ElementPtr box = child(root, "TextBox", "box");
    const ElementPtr label = labelled(root, "Label", "label", "_Name");
    set(label, "Label", "Target", Value::from_element(box));
    watch_clicks();
    EXPECT_TRUE(focus::handle_access_key(root, U'N'));
    EXPECT_EQ(focused_name(root), "box");
    EXPECT_TRUE(clicks.empty());

    // A target that cannot take focus: nothing happens.
    set(box, "UIElement", "IsEnabled", Value::boolean(false));
    ASSERT_TRUE(focus::set_focus(labelled(root, "Button", "other", "_Other")));
    EXPECT_FALSE(focus::handle_access_key(root, U'n'));
    EXPECT_EQ(focused_name(root), "other");

    // A Label without a target passes the search on to the control around it.
    const ElementPtr button = child(root, "Button", "outer");
    labelled(button, "Label", "inner", "_Go");
    EXPECT_TRUE(focus::handle_access_key(root, U'g'));
    EXPECT_EQ(clicks, (Lines{"outer clicked, outer focused"}));
}

TEST_F(AccessKeys, ATabItemIsFocusedAndSelectedWithoutAClick) {
    const ElementPtr tabs = child(root, "TabControl", "tabs");
    const ElementPtr tab = labelled(tabs, "TabItem", "tab", "_Tab");
    watch_clicks();
    EXPECT_TRUE(focus::handle_access_key(root, U't'));
    EXPECT_EQ(focused_name(root), "tab");
    EXPECT_TRUE(Element::get_bool(tab, ids().tab_item_is_selected));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(AccessKeys, ControlsSharingAKeyTakeTheFocusInTurnAndNoneIsClicked) {
    labelled(root, "Button", "open", "_Open");
    labelled(root, "CheckBox", "other", "_other");
    labelled(root, "Button", "unrelated", "_Unrelated");
    watch_clicks();
    std::vector<std::string> order;
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(focus::handle_access_key(root, U'o'));
        order.push_back(focused_name(root));
    }
    EXPECT_EQ(order, (Lines{"open", "other", "open"}));
    EXPECT_TRUE(clicks.empty());
}

TEST_F(AccessKeys, GroupBoxHeadersDisabledAndHiddenControlsDoNotMatch) {
    const ElementPtr group = labelled(root, "GroupBox", "group", "_Group");
    labelled(group, "Button", "inside", "_Inside");  // inside the group's content the key still works
    const ElementPtr off = labelled(root, "Button", "off", "_Off");
    set(off, "UIElement", "IsEnabled", Value::boolean(false));
    const ElementPtr gone = labelled(root, "Button", "gone", "_Gone");
    set(gone, "UIElement", "Visibility", Value::enumeration(EnumType::Visibility, 2));
    const ElementPtr free = make("AccessText");  // labels nothing
    set(free, "AccessText", "Text", Value::string("_Free"));
    Element::add_child(root, free);
    watch_clicks();
    // g: a GroupBox header has no action (and "gone" is collapsed); o: the
    // button is disabled; f: the text labels nothing.
    for (char32_t key : {U'g', U'o', U'f'}) EXPECT_FALSE(focus::handle_access_key(root, key)) << char(key);
    EXPECT_TRUE(focus::handle_access_key(root, U'i'));
    EXPECT_EQ(clicks, (Lines{"inside clicked, inside focused"}));
}

TEST_F(AccessKeys, CapitalAndSmallUmlautsMatchEachOther) {
    labelled(root, "Button", "small", "_\xC3\xA4nderung");  // small a-umlaut
    labelled(root, "Button", "capital", "_\xC3\x96l");      // capital O-umlaut
    EXPECT_TRUE(focus::handle_access_key(root, 0xC4));      // capital A-umlaut
    EXPECT_EQ(focused_name(root), "small");
    EXPECT_TRUE(focus::handle_access_key(root, 0xF6));  // small o-umlaut
    EXPECT_EQ(focused_name(root), "capital");
}

// Alt+F in a window: the button is focused and clicked, the cues show, and
// the WM_SYSCHAR that follows the key is swallowed (it would open the
// window menu), the one after that is not.
TEST_F(AccessKeys, AltWithALetterInAWindowRunsTheKeyAndSwallowsItsCharacter) {
    change_hooks([](host::Hooks& h) {
        h.handle_key_input = [](const ElementPtr& tree, std::uint32_t key, bool down, bool alt) {
            return focus::handle_navigation_key(tree, key, down, alt);
        };
    });
    labelled(root, "Button", "file", "_File");
    watch_clicks();
    const HostWindowPtr window = open(root, framed_params(), false);
    int menus = 0;
    HostWindow::add_message_hook(window,
                                 [&](const HostWindowPtr&, unsigned message, std::uintptr_t wparam,
                                     std::intptr_t) -> std::optional<std::intptr_t> {
                                     if (message != WM_SYSCOMMAND || (wparam & 0xFFF0) != SC_KEYMENU)
                                         return std::nullopt;
                                     ++menus;
                                     return 0;
                                 });
    const LPARAM alt = 1 | (1 << 29);
    EXPECT_EQ(send(window, WM_SYSKEYDOWN, 'F', alt), 0);
    EXPECT_EQ(clicks, (Lines{"file clicked, file focused"}));
    EXPECT_TRUE(Element::shows_focus_cues(root));
    EXPECT_EQ(send(window, WM_SYSCHAR, 'f', alt), 0);
    EXPECT_EQ(menus, 0);
    send(window, WM_SYSCHAR, 'f', alt);
    EXPECT_EQ(menus, 1) << "only the one character is swallowed";

    // A key no control has goes on to the window menu.
    send(window, WM_SYSKEYDOWN, 'Q', alt);
    send(window, WM_SYSCHAR, 'q', alt);
    EXPECT_EQ(menus, 2);
    EXPECT_EQ(clicks.size(), 1u);
}

}  // namespace
