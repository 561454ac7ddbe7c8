// Keyboard focus: which elements take it, the events and state values of a
// focus change, the focus chain with selectors, an element that leaves its
// tree, focus cues, the accessibility focus event, and focus on click.

#include "xaml/window/focus.h"

#include <gtest/gtest.h>

#include "support/log_capture.h"
#include "window_support.h"
#include "xaml/layout/layout.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Lines = std::vector<std::string>;


// Reads the element's effective boolean value of the property.
bool flag(const ElementPtr& e, PropertyId property) { return Element::get_bool(e, property); }
bool current_layer_empty(const ElementPtr& e, PropertyId property) {
    // True when nothing is set on the current layer, which tells a cleared value apart from one
    // set to false.
    return !Element::layer_value(e, property, layer::current).has_value();
}

// The four focus events in the order of a change: the lost pair first, then the got pair.
const std::vector<std::string_view> focus_events{"LostKeyboardFocus", "LostFocus", "GotKeyboardFocus", "GotFocus"};

class Focus : public WindowTest {};

TEST_F(Focus, ControlsTakeFocusButContainersAndPartsDoNotUnlessFocusableSaysSo) {
    struct Case {
        const char* type;
        // A layer and a value to set on Focusable; when absent, the type's default decides.
        std::optional<std::pair<ValueLayer, bool>> focusable;
        bool expected;
    } cases[] = {
        {"Button", {}, true},
        {"CheckBox", {}, true},
        {"TextBox", {}, true},
        {"ListBox", {}, true},
        {"ListBoxItem", {}, true},
        {"Hyperlink", {}, true},
        {"Label", {}, false},
        {"GroupBox", {}, false},
        {"RepeatButton", {}, false},
        {"Thumb", {}, false},
        {"ScrollViewer", {}, false},
        {"TabControl", {}, false},
        {"Window", {}, false},
        {"Border", {}, false},
        {"StackPanel", {}, false},
        {"TextBlock", {}, false},
        {"Button", std::pair{layer::style, false}, false},  // a style turns it off
        {"Border", std::pair{layer::local, true}, true},    // markup turns it on
        {"Label", std::pair{layer::template_value, true}, true},
    };
    for (const Case& c : cases) {
        const ElementPtr e = make(c.type);
        if (c.focusable)
            Element::set_value(e, ids().ui_element_focusable, c.focusable->first, Value::boolean(c.focusable->second));
        EXPECT_EQ(focus::is_focusable(e), c.expected) << c.type;
    }
}

TEST_F(Focus, AChangeRaisesTheLostPairThenTheGotPairAndMovesTheStateValues) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr a = child(root, "Button", "a");
    const ElementPtr b = child(root, "Button", "b");
    EventLog log;
    for (const ElementPtr& e : {root, a, b}) log.watch(e, focus_events);
    // While the lost pair runs, the tree still names the old element.
    std::vector<ElementPtr> focused_during_lost;
    // Records which element the tree names as focused while a's LostFocus runs.
    Element::add_handler(a, "LostFocus", [&](const ElementPtr&, EventArgs&) {
        focused_during_lost.push_back(focus::focused_element(root));
    });

    EXPECT_FALSE(focus::focused_element(root));
    EXPECT_TRUE(focus::set_focus(a));
    // The first focus raises no lost events. GotKeyboardFocus is raised on `a` alone, while
    // GotFocus also bubbles to root.
    EXPECT_EQ(log.take(), (Lines{"a:GotKeyboardFocus", "a:GotFocus", "root:GotFocus"}));
    EXPECT_TRUE(flag(a, ids().ui_element_is_keyboard_focused));
    EXPECT_TRUE(flag(a, ids().ui_element_is_focused));

    EXPECT_TRUE(focus::set_focus(b));
    EXPECT_EQ(log.take(), (Lines{"a:LostKeyboardFocus", "a:LostFocus", "root:LostFocus", "b:GotKeyboardFocus",
                                 "b:GotFocus", "root:GotFocus"}));
    EXPECT_EQ(focused_during_lost, (ElementList{a}));
    EXPECT_EQ(focus::focused_element(root), b);
    // The old element's state values are removed from the current layer, not set to false.
    EXPECT_TRUE(current_layer_empty(a, ids().ui_element_is_keyboard_focused)) << "cleared, not set to false";
    EXPECT_TRUE(current_layer_empty(a, ids().ui_element_is_focused));
    EXPECT_TRUE(flag(b, ids().ui_element_is_keyboard_focused));
    EXPECT_TRUE(flag(b, ids().ui_element_is_focused));

    EXPECT_TRUE(focus::set_focus(b)) << "the focused element keeps it";
    EXPECT_TRUE(log.take().empty()) << "and nothing is raised";
}

// A handler that moves the focus while it is moving: the move under way
// finishes, then the focus moves on to the later request, so one element
// alone is focused and every element that got the focus loses it again.
TEST_F(Focus, MovingTheFocusFromAFocusHandlerMovesItOnAfterTheChange) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr a = child(root, "Button", "a");
    const ElementPtr b = child(root, "Button", "b");
    const ElementPtr c = child(root, "Button", "c");
    const ElementPtr d = child(root, "Button", "d");
    EventLog log;
    const std::vector<std::string_view> own_events{"LostFocus", "GotFocus"};
    for (const ElementPtr& e : {a, b, c, d}) log.watch(e, own_events);
    // One character per element a to d: '1' when either focus flag is set.
    const auto focused_flags = [&] {
        std::string out;
        for (const ElementPtr& e : {a, b, c, d})
            out += flag(e, ids().ui_element_is_focused) || flag(e, ids().ui_element_is_keyboard_focused) ? '1' : '0';
        return out;
    };

    struct Case {
        const char* what;
        std::string_view event;  // on a, or on b for the Got events
        ElementPtr moved_to;
        Lines expected;
        ElementPtr focused;
    };
    // In each case set_focus(b) starts a move. A handler asks for another move mid-change, and b
    // still gets the focus before losing it again.
    const Case cases[] = {
        {"LostFocus of the old element", "LostFocus", c,
         {"a:LostFocus", "b:GotFocus", "b:LostFocus", "c:GotFocus"}, c},
        {"GotFocus of the new element", "GotFocus", c, {"a:LostFocus", "b:GotFocus", "b:LostFocus", "c:GotFocus"}, c},
        {"back to the old element", "LostFocus", a, {"a:LostFocus", "b:GotFocus", "b:LostFocus", "a:GotFocus"}, a},
    };
    for (const Case& k : cases) {
        ASSERT_TRUE(focus::set_focus(a));
        log.take();
        bool asked = false;
        // Lost events are hooked on a, Got events on b.
        const ElementPtr on = k.event == "LostFocus" ? a : b;
        const std::uint64_t token = Element::add_handler(on, k.event, [&](const ElementPtr& e, EventArgs& args) {
            // `asked` limits the handler to one request; the source check ignores the bubbled
            // copies.
            if (asked || args.source != e) return;
            asked = true;
            EXPECT_TRUE(focus::set_focus(k.moved_to)) << k.what;
        });
        // set_focus(b) gives false because b does not end up focused.
        EXPECT_FALSE(focus::set_focus(b)) << k.what << ": b does not keep it";
        // The handler is removed so the next case starts with none.
        Element::remove_handler(on, token);
        EXPECT_EQ(log.take(), k.expected) << k.what;
        EXPECT_EQ(focus::focused_element(root), k.focused) << k.what;
        // "1000" is a alone and "0010" is c alone, so exactly one element keeps focus flags.
        EXPECT_EQ(focused_flags(), k.focused == a ? "1000" : "0010") << k.what;
    }

    // Handlers that fight over the focus are stopped, leaving one element
    // focused.
    ASSERT_TRUE(focus::set_focus(c));
    // c and d each take the focus back when losing it, so the moves would never end.
    for (const ElementPtr& e : {c, d})
        Element::add_handler(e, "LostFocus", [](const ElementPtr& at, EventArgs& args) {
            if (args.source == at) focus::set_focus(at);
        });
    tests::LogCapture warnings;
    focus::set_focus(d);
    // Stopping the loop logs exactly one warning.
    EXPECT_EQ(warnings.take().size(), 1u);
    const ElementPtr kept = focus::focused_element(root);
    ASSERT_TRUE(kept == c || kept == d);
    EXPECT_EQ(focused_flags(), kept == c ? "0010" : "0001");
}

TEST_F(Focus, AnElementThatCannotTakeFocusIsRefusedAndNothingChanges) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr focused = child(root, "Button", "focused");
    const ElementPtr disabled = child(root, "Button", "disabled");
    set(disabled, "UIElement", "IsEnabled", Value::boolean(false));
    const ElementPtr collapsed = child(root, "StackPanel", "collapsed");
    set(collapsed, "UIElement", "Visibility", Value::enumeration(EnumType::Visibility, 2));
    const ElementPtr hidden_button = child(collapsed, "Button", "hidden");
    const ElementPtr label = child(root, "Label", "label");
    ASSERT_TRUE(focus::set_focus(focused));
    EventLog log;
    for (const ElementPtr& e : {root, focused}) log.watch(e, focus_events);

    // Refused are a disabled Button, a Button inside the collapsed panel, and a Label, which is
    // not focusable by default.
    for (const ElementPtr& refused : {disabled, hidden_button, label}) {
        EXPECT_FALSE(focus::set_focus(refused)) << Element::fmt_display(refused);
        EXPECT_FALSE(flag(refused, ids().ui_element_is_keyboard_focused)) << Element::fmt_display(refused);
    }
    // No focus event is raised on root or on the element that keeps the focus.
    EXPECT_TRUE(log.take().empty());
    EXPECT_EQ(focus::focused_element(root), focused);
}

TEST_F(Focus, TheFocusChainMarksAncestorsAndActivatesTheSelectionOfSelectorsOnIt) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr list = child(root, "ListBox", "list");
    const ElementPtr first = child(list, "ListBoxItem", "first");
    const ElementPtr second = child(list, "ListBoxItem", "second");
    const ElementPtr outside = child(root, "Button", "outside");
    const PropertyId within = ids().ui_element_is_keyboard_focus_within;
    const PropertyId active = ids().selector_is_selection_active;

    ASSERT_TRUE(focus::set_focus(first));
    // KeyboardFocusWithin is set on the focused element and on each of its ancestors.
    for (const ElementPtr& e : {first, list, root}) EXPECT_TRUE(flag(e, within)) << Element::fmt_display(e);
    // The list box is on the focus chain, so its selection is marked active.
    EXPECT_TRUE(flag(list, active));
    EXPECT_FALSE(flag(second, within));

    ASSERT_TRUE(focus::set_focus(second));
    EXPECT_TRUE(flag(list, within)) << "moving inside the list keeps it";
    EXPECT_TRUE(flag(list, active));
    // Moving to `second` clears first's KeyboardFocusWithin from the current layer.
    EXPECT_TRUE(current_layer_empty(first, within));

    ASSERT_TRUE(focus::set_focus(outside));
    EXPECT_TRUE(current_layer_empty(list, within)) << "leaving the list clears it";
    EXPECT_TRUE(current_layer_empty(list, active));
    EXPECT_TRUE(current_layer_empty(second, within));
    EXPECT_TRUE(flag(root, within));
    EXPECT_TRUE(flag(outside, within));
}

TEST_F(Focus, AFocusedElementThatLeavesItsTreeNoLongerCounts) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr panel = child(root, "StackPanel", "panel");
    const ElementPtr a = child(panel, "Button", "a");
    const ElementPtr b = child(root, "Button", "b");
    ASSERT_TRUE(focus::set_focus(a));
    EventLog log;
    log.watch(a, focus_events);

    // Detaching the panel takes the focused `a` out of root's tree.
    Element::remove_child(root, panel);
    EXPECT_FALSE(focus::focused_element(root)) << "a now lies in another tree";
    EXPECT_EQ(focus::focused_element(panel), nullptr) << "whose root has no focus state";
    EXPECT_TRUE(flag(a, ids().ui_element_is_keyboard_focused)) << "its values stay";
    EXPECT_TRUE(flag(root, ids().ui_element_is_keyboard_focus_within)) << "until the next change";

    // The next change raises no lost events on `a`, yet it clears the detached panel's
    // KeyboardFocusWithin.
    ASSERT_TRUE(focus::set_focus(b));
    EXPECT_TRUE(log.take().empty()) << "no lost events for an element that left";
    EXPECT_TRUE(current_layer_empty(panel, ids().ui_element_is_keyboard_focus_within));

    // A focused element that is gone counts as no focus.
    ElementPtr gone = child(root, "Button", "gone");
    ASSERT_TRUE(focus::set_focus(gone));
    Element::remove_child(root, gone);
    gone = nullptr;
    EXPECT_FALSE(focus::focused_element(root));
    // With the old focus gone, focusing b raises its got events again.
    EXPECT_TRUE(focus::set_focus(b)) << "b is focused again, with its got events";
}

TEST_F(Focus, ContentOwnedThroughALogicalParentSharesItsOwnersFocus) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr owner = child(root, "Button", "owner");
    const ElementPtr tip = named("ToolTip", "tip");
    // The tooltip joins the tree only through its logical parent, not as a child of the panel.
    ASSERT_TRUE(Element::set_logical_parent(tip, owner));
    const ElementPtr inside = child(tip, "Button", "inside");
    ASSERT_TRUE(focus::set_focus(inside));
    EXPECT_EQ(focus::focused_element(root), inside);
    // KeyboardFocusWithin runs up through the logical parent to the owner and the root.
    for (const ElementPtr& e : {tip, owner, root})
        EXPECT_TRUE(flag(e, ids().ui_element_is_keyboard_focus_within)) << Element::fmt_display(e);
}

TEST_F(Focus, ChangingTheCuesRemeasuresAccessTextsAndRedrawsOnlyOnAChange) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr text = child(root, "AccessText", "text");
    const ElementPtr block = child(root, "TextBlock", "block");
    const HostWindowPtr window = open(root);
    place_window(window, 0, 0, 50, 50);
    settle(window);
    // Counters are reset so only redraw requests from the cue changes are counted.
    host::counters() = {};

    // Turning cues on invalidates the AccessText's measure, leaves the TextBlock valid and asks
    // for one redraw.
    focus::set_focus_cues(root, true);
    EXPECT_TRUE(Element::shows_focus_cues(text));
    EXPECT_FALSE(Element::layout(text)->measure_valid) << "its underline appears";
    EXPECT_TRUE(Element::layout(block)->measure_valid);
    EXPECT_EQ(host::counters().posts, 1u);
    settle(window);

    host::counters() = {};
    // Setting the value it already has asks for nothing.
    focus::set_focus_cues(root, true);
    EXPECT_EQ(host::counters().posts, 0u) << "the same value asks for nothing";
    EXPECT_TRUE(Element::layout(text)->measure_valid);
    focus::set_focus_cues(root, false);
    EXPECT_FALSE(Element::shows_focus_cues(text));
    EXPECT_EQ(host::counters().posts, 1u);
}

TEST_F(Focus, ANewFocusAsksForAPassSoThatTheRectangleFollows) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr a = child(root, "Button", "a");
    const HostWindowPtr window = open(root);
    settle(window);
    host::counters() = {};
    ASSERT_TRUE(focus::set_focus(a));
    // One redraw request follows the focus change.
    EXPECT_EQ(host::counters().posts, 1u);
}

// The focus events accessibility clients receive on this thread.
struct FocusEvents {
    struct Event {
        HWND hwnd;
        LONG object;
        LONG child;
    };
    // Static because the hook callback receives no object; the constructor clears it.
    static inline std::vector<Event> seen;

    FocusEvents() {
        seen.clear();
        // Only EVENT_OBJECT_FOCUS from this process and thread is hooked. Out-of-context events
        // arrive through this thread's messages, hence the pumping below.
        hook = SetWinEventHook(EVENT_OBJECT_FOCUS, EVENT_OBJECT_FOCUS, nullptr, &record, GetCurrentProcessId(),
                               GetCurrentThreadId(), WINEVENT_OUTOFCONTEXT);
    }
    ~FocusEvents() {
        if (hook) UnhookWinEvent(hook);
    }
    static void CALLBACK record(HWINEVENTHOOK, DWORD, HWND hwnd, LONG object, LONG child, DWORD, DWORD) {
        seen.push_back({hwnd, object, child});
    }
    HWINEVENTHOOK hook = nullptr;
};

// Accessible elements and their child ids, as the accessibility area
// would give them.
struct FakeAccessibility {
    // While false, accessible_elements answers an empty optional, as when no client has asked
    // about the window.
    static inline bool client_asked = false;
    static inline ElementList accessible;

    static void install() {
        // Starts from the current hooks and replaces only these two.
        host::Hooks h = host::hooks();
        h.accessible_elements = [](HWND, const ElementPtr&) -> std::optional<ElementList> {
            if (!client_asked) return std::nullopt;
            return accessible;
        };
        h.child_id = [](const ElementPtr& e) {
            const auto it = std::find(accessible.begin(), accessible.end(), e);
            // The child id is 100 plus the position in `accessible`: button 100, list 101, item
            // 102, check 103.
            return static_cast<std::uint32_t>(100 + (it - accessible.begin()));
        };
        host::set_hooks(h);
    }
};

TEST_F(Focus, AccessibilityClientsHearWhichAccessibleElementHasTheFocus) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr button = child(root, "Button", "button");
    const ElementPtr list = child(root, "ListBox", "list");
    const ElementPtr item = child(list, "ListBoxItem", "item");
    const ElementPtr check = child(item, "CheckBox", "check");
    const ElementPtr plain = child(root, "TextBox", "plain");
    const HostWindowPtr window = open(root);
    FakeAccessibility::install();
    FakeAccessibility::accessible = {button, list, item, check};
    FocusEvents events;
    ASSERT_TRUE(events.hook);

    // Each step focuses an element and then one that is reported for sure;
    // the events seen by then tell whether the first was reported.
    const auto focus_then_check = [&](const ElementPtr& focused) {
        FocusEvents::seen.clear();
        EXPECT_TRUE(focus::set_focus(focused));
        // The button is focused after clients count as asking, so it is always reported as 100.
        // Its event marks the end of each step's events.
        FakeAccessibility::client_asked = true;
        EXPECT_TRUE(focus::set_focus(button));
        EXPECT_TRUE(
            tests::pump_until([] { return !FocusEvents::seen.empty() && FocusEvents::seen.back().child == 100; }));
        std::vector<LONG> children;
        for (const auto& e : FocusEvents::seen) {
            EXPECT_EQ(e.hwnd, window->hwnd());
            EXPECT_EQ(e.object, OBJID_CLIENT);
            children.push_back(e.child);
        }
        return children;
    };
    FakeAccessibility::client_asked = false;
    // check is focused while no client has asked, so only the button's 100 appears.
    EXPECT_EQ(focus_then_check(check), (std::vector<LONG>{100})) << "no client asked about the window";
    // check lies inside list and item; the list, 101, is reported.
    EXPECT_EQ(focus_then_check(check), (std::vector<LONG>{101, 100}))
        << "inside accessible elements, the outermost (first in tree order) is reported";
    // The TextBox is not inside any accessible element, so only the button's 100 appears.
    EXPECT_EQ(focus_then_check(plain), (std::vector<LONG>{100})) << "nothing accessible contains it";
}

TEST_F(Focus, AClickInAFramedWindowFocusesAndHidesTheCuesWhileBarsNeverTakeFocus) {
    // Installs the focus handling that reacts to clicks in host windows.
    focus::install();
    for (const bool layered : {false, true}) {
        const ElementPtr root = named("Canvas", "root");
        const ElementPtr button = button_on(root, 10, 10, 60, 20);
        // The layered window uses the taskbar params and the other uses the framed ones.
        const HostWindowPtr window = open(root, layered ? taskbar_params() : framed_params(), layered);
        place_window(window, 0, 0, 200, 100);
        settle(window);
        focus::set_focus_cues(root, true);
        // (40, 20) falls inside the button at (10, 10) to (70, 30).
        mouse(window, WM_LBUTTONDOWN, 40, 20);
        mouse(window, WM_LBUTTONUP, 40, 20);
        // A click focuses the button only in the framed window.
        EXPECT_EQ(focus::focused_element(root) == button, !layered) << "layered " << layered;
        // The click hides the cues in the framed window; the layered window keeps them.
        EXPECT_EQ(Element::shows_focus_cues(root), layered) << "layered " << layered;
    }
}

}  // namespace
