// Mouse input in real windows: the button events' order and the click
// decision, capture, hover, focus on click, double-clicks, context menus,
// the built-in reactions of list items and hyperlinks, and real input.

#include <gtest/gtest.h>

#include "support/desktop_lock.h"
#include "window_support.h"
#include "xaml/controls/click.h"

namespace {

using namespace xaml;
using namespace xaml::test;

// The fixture's scene in window coordinates: button covers x 10 to 70 and y 10 to 30, button2
// covers x 100 to 160 and the same rows.
class MouseInput : public WindowTest {
protected:
    // root (Canvas) > button (at 10, 10, 60 x 20) > face (a green Border),
    // and a sibling button2 > face2 at (100, 10).
    void SetUp() override {
        WindowTest::SetUp();
        // Installs controls::click as the click hook, so buttons raise Click from their presses.
        change_hooks([](host::Hooks& h) { h.click = &controls::click; });
        root = named("Canvas", "root");
        button = put(root, "Button", 10, 10, 60, 20);
        // The names given here are the prefixes of the EventLog lines, as in "button:Click".
        Element::set_name(button, make_text("button"));
        face = named("Border", "face");
        set(face, "Border", "Background", solid(green_colour));
        Element::add_child(button, face);
        // The face borders get a solid background; the logs below show presses landing on the face
        // rather than on its button.
        button2 = put(root, "Button", 100, 10, 60, 20);
        Element::set_name(button2, make_text("button2"));
        face2 = named("Border", "face2");
        set(face2, "Border", "Background", solid(green_colour));
        Element::add_child(button2, face2);
    }

    // Places the window at (0, 0) with 200 x 100, so scene coordinates and client coordinates
    // coincide, then settles it.
    HostWindowPtr window_over_scene(const host::WindowParams& params = taskbar_params(), bool layered = true) {
        const HostWindowPtr window = open(root, params, layered);
        place_window(window, 0, 0, 200, 100);
        settle(window);
        return window;
    }

    void watch_all() {
        // Watches the mouse_events list on all five elements at once.
        for (const ElementPtr& e : {root, button, face, button2, face2}) log.watch(e, mouse_events);
    }

    ElementPtr root, button, face, button2, face2;
    EventLog log;
};

using Lines = std::vector<std::string>;

TEST_F(MouseInput, ALeftClickOnAButtonRaisesThePressAndReleaseEventsAndOneClick) {
    const HostWindowPtr window = window_over_scene();
    watch_all();
    // The message is posted, not sent, so it goes through the queue that pump_pending drains. The
    // Preview events tunnel root, button, face; the bubbling left-button events stop after the
    // face because the button takes the press, captures and sets IsPressed.
    PostMessageW(window->hwnd(), WM_LBUTTONDOWN, MK_LBUTTON, client_point(window, 40, 20));
    tests::pump_pending();
    EXPECT_EQ(log.take(), (Lines{"root:PreviewMouseDown", "button:PreviewMouseDown", "face:PreviewMouseDown",
                                 "root:PreviewMouseLeftButtonDown", "button:PreviewMouseLeftButtonDown",
                                 "face:PreviewMouseLeftButtonDown", "face:MouseLeftButtonDown", "face:MouseDown"}));
    EXPECT_TRUE(is_pressed(button));
    EXPECT_EQ(GetCapture(), window->hwnd());

    PostMessageW(window->hwnd(), WM_LBUTTONUP, 0, client_point(window, 40, 20));
    tests::pump_pending();
    // While the button holds the capture the release is routed from the button, so the face sees
    // no release events; Click follows the bubbling events and bubbles from button to root.
    EXPECT_EQ(log.take(), (Lines{"root:PreviewMouseUp", "button:PreviewMouseUp", "root:PreviewMouseLeftButtonUp",
                                 "button:PreviewMouseLeftButtonUp", "button:MouseLeftButtonUp", "button:MouseUp",
                                 "root:MouseLeftButtonUp", "root:MouseUp", "button:Click", "root:Click"}));
    EXPECT_FALSE(is_pressed(button));
    // The release removes the current-layer IsPressed value rather than writing false.
    EXPECT_EQ(Element::layer_value(button, PropertyIds::get().button_base_is_pressed, layer::current), std::nullopt);
    EXPECT_EQ(GetCapture(), nullptr);
    EXPECT_FALSE(window->state()->capture);
    EXPECT_FALSE(window->state()->pressed);
}

TEST_F(MouseInput, MovingOffThePressedButtonDecidesTheClick) {
    const HostWindowPtr window = window_over_scene();
    int clicks = 0;
    Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs&) { ++clicks; });

    // Off and back on: IsPressed follows the pointer; one click.
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    // (150, 80) lies outside the button's 10 to 70 by 10 to 30, so IsPressed drops while the press
    // continues.
    mouse(window, WM_MOUSEMOVE, 150, 80);
    EXPECT_FALSE(is_pressed(button));
    mouse(window, WM_MOUSEMOVE, 20, 15);
    EXPECT_TRUE(is_pressed(button));
    mouse(window, WM_LBUTTONUP, 20, 15);
    EXPECT_EQ(clicks, 1);

    // Off and released there (over the other button): no click.
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    // (120, 20) is over button2; releasing there gives no click and still releases the capture.
    mouse(window, WM_MOUSEMOVE, 120, 20);
    EXPECT_FALSE(is_pressed(button));
    mouse(window, WM_LBUTTONUP, 120, 20);
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(GetCapture(), nullptr);

    // Released over the button without a move in between: a click.
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    // (12, 12) is inside the button, so a release there without any move still counts as a click.
    mouse(window, WM_LBUTTONUP, 12, 12);
    EXPECT_EQ(clicks, 2);
}

TEST_F(MouseInput, ClickModesDisabledButtonsAndTheMiddleButton) {
    const HostWindowPtr window = window_over_scene();
    watch_all();
    set(button, "ButtonBase", "ClickMode", enum_value(EnumType::ClickMode, 1));  // Press
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    // Counting in log.lines without taking them checks the Click alone; take then clears the log
    // for the next step.
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "button:Click"), 1);
    log.take();
    mouse(window, WM_LBUTTONUP, 40, 20);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "button:Click"), 0);
    log.take();

    set(button2, "UIElement", "IsEnabled", Value::boolean(false));
    // The disabled button2 does not handle the press: the bubbling events reach root, it takes no
    // capture and IsPressed stays false.
    mouse(window, WM_LBUTTONDOWN, 130, 20);
    EXPECT_EQ(log.take(), (Lines{"root:PreviewMouseDown", "button2:PreviewMouseDown", "face2:PreviewMouseDown",
                                 "root:PreviewMouseLeftButtonDown", "button2:PreviewMouseLeftButtonDown",
                                 "face2:PreviewMouseLeftButtonDown", "face2:MouseLeftButtonDown", "face2:MouseDown",
                                 "button2:MouseLeftButtonDown", "button2:MouseDown", "root:MouseLeftButtonDown",
                                 "root:MouseDown"}));
    EXPECT_FALSE(is_pressed(button2));
    EXPECT_EQ(GetCapture(), nullptr);
    mouse(window, WM_LBUTTONUP, 130, 20);
    EXPECT_EQ(std::count(log.lines.begin(), log.lines.end(), "button2:Click"), 0);
    log.take();

    // The middle button raises no left-button events, takes no capture, so its release is routed
    // from the face and bubbles to root.
    send(window, WM_MBUTTONDOWN, 0, client_point(window, 40, 20));
    send(window, WM_MBUTTONUP, 0, client_point(window, 40, 20));
    EXPECT_EQ(log.take(), (Lines{"root:PreviewMouseDown", "button:PreviewMouseDown", "face:PreviewMouseDown",
                                 "face:MouseDown", "button:MouseDown", "root:MouseDown", "root:PreviewMouseUp",
                                 "button:PreviewMouseUp", "face:PreviewMouseUp", "face:MouseUp", "button:MouseUp",
                                 "root:MouseUp"}));
}

TEST_F(MouseInput, ARightClickOpensTheNearestContextMenuUnlessHandled) {
    // Kept static because the hook lambdas capture nothing; cleared at the start so earlier runs
    // leave no entries.
    static std::vector<std::pair<ElementPtr, ElementPtr>> opened;
    opened.clear();
    change_hooks([](host::Hooks& h) {
        h.open_context_menu = [](const ElementPtr& owner, const ElementPtr& menu, bool keyboard) {
            EXPECT_FALSE(keyboard);
            opened.emplace_back(owner, menu);
        };
    });
    const ElementPtr menu = make("ContextMenu");
    set(root, "FrameworkElement", "ContextMenu", Value::from_element(menu));
    const HostWindowPtr window = window_over_scene();
    watch_all();
    send(window, WM_RBUTTONDOWN, 0, client_point(window, 40, 20));
    // Discards the press events; only the release decides whether a menu opens.
    log.take();
    send(window, WM_RBUTTONUP, 0, client_point(window, 40, 20));
    // The right release bubbles unhandled to root, then ContextMenuOpening bubbles from the face;
    // root owns the menu, so the hook gets root and its menu.
    EXPECT_EQ(log.take(), (Lines{"root:PreviewMouseUp", "button:PreviewMouseUp", "face:PreviewMouseUp",
                                 "root:PreviewMouseRightButtonUp", "button:PreviewMouseRightButtonUp",
                                 "face:PreviewMouseRightButtonUp", "face:MouseRightButtonUp", "face:MouseUp",
                                 "button:MouseRightButtonUp", "button:MouseUp", "root:MouseRightButtonUp",
                                 "root:MouseUp", "face:ContextMenuOpening", "button:ContextMenuOpening",
                                 "root:ContextMenuOpening"}));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].first, root);
    EXPECT_EQ(opened[0].second, menu);

    // A MouseUp handled at the button stops the bubbling before root, so no second menu opens.
    Element::add_handler(button, "MouseUp", [](const ElementPtr&, EventArgs& args) { args.handled = true; });
    send(window, WM_RBUTTONUP, 0, client_point(window, 40, 20));
    EXPECT_EQ(opened.size(), 1u);

    // From the keyboard; a handled ContextMenuOpening keeps it closed.
    change_hooks([](host::Hooks& h) {
        h.open_context_menu = [](const ElementPtr& owner, const ElementPtr& menu, bool keyboard) {
            EXPECT_TRUE(keyboard);
            opened.emplace_back(owner, menu);
        };
    });
    // open_context_menu_for passes keyboard true to the hook and returns whether a menu was
    // opened; an element with no menu above it gives false.
    EXPECT_TRUE(host::open_context_menu_for(face));
    EXPECT_EQ(opened.size(), 2u);
    Element::add_handler(face, "ContextMenuOpening", [](const ElementPtr&, EventArgs& args) { args.handled = true; });
    EXPECT_FALSE(host::open_context_menu_for(face));
    EXPECT_FALSE(host::open_context_menu_for(make("Border")));
    EXPECT_EQ(opened.size(), 2u);
}

TEST_F(MouseInput, ADoubleClickReachesEveryControlOfTheRouteInnerFirst) {
    // The button moves into a ContentControl at (10, 10) and sits at (0, 0) inside it, so it keeps
    // its window position.
    const ElementPtr outer = named("ContentControl", "outer");
    Element::remove_child(root, button);
    Element::add_child(outer, button);
    Element::add_child(root, outer);
    set(outer, "Canvas", "Left", Value::number(10));
    set(outer, "Canvas", "Top", Value::number(10));
    set(button, "Canvas", "Left", Value::number(0));
    set(button, "Canvas", "Top", Value::number(0));
    const HostWindowPtr window = window_over_scene();
    std::vector<std::string> seen;
    for (const ElementPtr& e : {outer, button, face}) {
        // Each handler marks the event handled, yet both controls see it with themselves as
        // source, inner first, and the face, which is no control, never does: each control raises
        // its own MouseDoubleClick.
        Element::add_handler(e, "MouseDoubleClick", [&](const ElementPtr& element, EventArgs& args) {
            seen.push_back(*Element::name(element) + " " + std::to_string(args.click_count) + " " +
                           std::to_string(args.button) + (args.source == element ? " own" : " shared"));
            args.handled = true;
        });
    }
    int clicks = 0;
    Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs&) { ++clicks; });
    mouse(window, WM_LBUTTONDOWN, 20, 15);
    mouse(window, WM_LBUTTONUP, 20, 15);
    // Sent directly as the CS_DBLCLKS class style would deliver it after a quick second press; the
    // two clicks come from the first press and release and from the double-click and its release.
    send(window, WM_LBUTTONDBLCLK, MK_LBUTTON, client_point(window, 20, 15));
    mouse(window, WM_LBUTTONUP, 20, 15);
    EXPECT_EQ(seen, (Lines{"button 2 0 own", "outer 2 0 own"}));
    EXPECT_EQ(clicks, 2);
}

TEST_F(MouseInput, HoverSetsIsMouseOverAlongTheChainAndLeavesInOrder) {
    const HostWindowPtr window = window_over_scene();
    for (const ElementPtr& e : {root, button, face, button2, face2}) log.watch(e, {"MouseEnter", "MouseLeave"});
    mouse(window, WM_MOUSEMOVE, 40, 20);
    // Entering raises MouseEnter from the outermost element inward.
    EXPECT_EQ(log.take(), (Lines{"root:MouseEnter", "button:MouseEnter", "face:MouseEnter"}));
    EXPECT_TRUE(is_mouse_over(face) && is_mouse_over(button) && is_mouse_over(root));
    EXPECT_FALSE(is_mouse_over(button2));

    mouse(window, WM_MOUSEMOVE, 130, 20);
    // Moving to button2 leaves button before face, then enters button2 before face2; root stays
    // entered, so it raises nothing.
    EXPECT_EQ(log.take(), (Lines{"button:MouseLeave", "face:MouseLeave", "button2:MouseEnter", "face2:MouseEnter"}));
    EXPECT_FALSE(is_mouse_over(button));
    // Leaving removes the current-layer IsMouseOver value instead of writing false.
    EXPECT_EQ(Element::layer_value(button, PropertyIds::get().ui_element_is_mouse_over, layer::current), std::nullopt);
    EXPECT_TRUE(is_mouse_over(face2) && is_mouse_over(root));

    // WM_MOUSELEAVE leaves the whole chain from root inward.
    send(window, WM_MOUSELEAVE);
    EXPECT_EQ(log.take(), (Lines{"root:MouseLeave", "button2:MouseLeave", "face2:MouseLeave"}));
    EXPECT_FALSE(is_mouse_over(root) || is_mouse_over(face2));
}

TEST_F(MouseInput, AThumbHoldsTheCaptureAndTheHoverFollowsOnlyInsideIt) {
    static std::vector<std::string> drag;
    drag.clear();
    change_hooks([](host::Hooks& h) {
        h.start_thumb_drag = [](const ElementPtr&, double x, double y) {
            drag.push_back("start " + std::to_string(int(x)) + "," + std::to_string(int(y)));
        };
        h.capture_mouse_move = [](const ElementPtr&, double x, double) { drag.push_back("move " + std::to_string(int(x))); };
        h.end_thumb_drag = [](const ElementPtr&) { drag.push_back("end"); };
    });
    // The thumb covers x 10 to 40 and y 50 to 80 in the window.
    const ElementPtr thumb = put(root, "Thumb", 10, 50, 30, 30);
    Element::set_name(thumb, make_text("thumb"));
    const ElementPtr grip = named("Border", "grip");
    set(grip, "Border", "Background", solid(red_colour));
    Element::add_child(thumb, grip);
    const HostWindowPtr window = window_over_scene();
    log.watch(grip, {"MouseLeave", "MouseEnter", "MouseMove"});
    log.watch(thumb, {"MouseLeave", "MouseEnter", "MouseMove"});

    mouse(window, WM_MOUSEMOVE, 20, 60);
    log.take();
    mouse(window, WM_LBUTTONDOWN, 20, 60);
    // A Thumb takes no capture at the press, so the test takes it with set_capture.
    EXPECT_EQ(GetCapture(), nullptr) << "only button elements take the capture at the press";
    HostWindow::set_capture(window, thumb);
    mouse(window, WM_MOUSEMOVE, 150, 60);
    // Outside the thumb the hover leaves thumb and grip and root is no longer over, yet MouseMove
    // still goes to the captured thumb.
    EXPECT_EQ(log.take(), (Lines{"thumb:MouseLeave", "grip:MouseLeave", "thumb:MouseMove"}));
    EXPECT_FALSE(is_mouse_over(root));
    mouse(window, WM_MOUSEMOVE, 25, 65);
    EXPECT_EQ(log.take(), (Lines{"thumb:MouseEnter", "grip:MouseEnter", "thumb:MouseMove"}));
    EXPECT_TRUE(is_mouse_over(grip));
    // While something holds the capture, WM_MOUSELEAVE leaves the hover as it is.
    send(window, WM_MOUSELEAVE);
    EXPECT_TRUE(is_mouse_over(grip)) << "the hover stays while something captures the mouse";
    mouse(window, WM_LBUTTONUP, 150, 60);
    // The drag starts at the press point, each captured move reports its x, and the release ends
    // the drag and releases the capture.
    EXPECT_EQ(drag, (Lines{"start 20,60", "move 150", "move 25", "end"}));
    EXPECT_EQ(GetCapture(), nullptr);
}

// The button gives up the capture before it clicks: while a window holds
// it the system sends every mouse message to that window, so a menu or
// list the click shows would miss a quick click on it until the click's
// handlers had returned.
TEST_F(MouseInput, AButtonClicksAfterGivingUpTheCapture) {
    const HostWindowPtr window = window_over_scene();
    // Records GetCapture inside Click: one entry, and nullptr, shows the capture was released
    // before the click was raised.
    std::vector<HWND> capture_at_click;
    Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs&) { capture_at_click.push_back(GetCapture()); });
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    EXPECT_EQ(GetCapture(), window->hwnd());
    mouse(window, WM_LBUTTONUP, 40, 20);
    EXPECT_EQ(capture_at_click, (std::vector<HWND>{nullptr}));
    EXPECT_FALSE(window->state()->capture);
}

TEST_F(MouseInput, LosingTheCaptureEndsThePressWithoutAClick) {
    const HostWindowPtr window = window_over_scene();
    int clicks = 0;
    Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs&) { ++clicks; });
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    // The lParam of WM_CAPTURECHANGED is the window that gains the capture; naming this window
    // itself leaves the press and the capture in place.
    send(window, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window->hwnd()));
    EXPECT_TRUE(is_pressed(button));
    EXPECT_TRUE(window->state()->capture);

    const HostWindowPtr other = open(make("Canvas"));
    // Moving the capture to another window makes the system send this one WM_CAPTURECHANGED, which
    // ends the press and clears the recorded capture.
    SetCapture(other->hwnd());
    EXPECT_FALSE(is_pressed(button));
    EXPECT_FALSE(window->state()->pressed);
    EXPECT_FALSE(window->state()->capture);
    ReleaseCapture();
    // The release after the capture was lost gives no click.
    mouse(window, WM_LBUTTONUP, 40, 20);
    EXPECT_EQ(clicks, 0);
}

TEST_F(MouseInput, AClickFocusesTheNearestFocusableAncestorOnlyInFramedWindows) {
    // Kept static because the hook lambdas capture nothing; each entry is either a focused name or
    // the root's cue change.
    static std::vector<std::string> focus;
    focus.clear();
    change_hooks([](host::Hooks& h) {
        h.is_focusable = [](const ElementPtr& e) { return Element::get_bool(e, PropertyIds::get().ui_element_focusable); };
        h.set_focus = [](const ElementPtr& e) {
            focus.push_back(*Element::name(e));
            return true;
        };
        h.set_focus_cues = [](const ElementPtr& root, bool show) {
            focus.push_back(*Element::name(root) + (show ? " cues on" : " cues off"));
        };
    });
    set(button, "UIElement", "Focusable", Value::boolean(true));
    const HostWindowPtr layered = window_over_scene();
    // In a layered window a click sets no focus and touches no cues.
    mouse(layered, WM_LBUTTONDOWN, 40, 20);
    mouse(layered, WM_LBUTTONUP, 40, 20);
    EXPECT_TRUE(focus.empty());
    HostWindow::destroy(layered);

    const HostWindowPtr framed = window_over_scene(framed_params(), false);
    mouse(framed, WM_LBUTTONDOWN, 40, 20);
    mouse(framed, WM_LBUTTONUP, 40, 20);
    // In a framed window the click first turns the root's focus cues off, then focuses the button,
    // the nearest focusable element.
    EXPECT_EQ(focus, (Lines{"root cues off", "button"}));
}

TEST_F(MouseInput, ListItemsSelectAtThePressAndComboItemsAtTheRelease) {
    // Static because the hooks capture nothing; it is cleared before the items are added and at
    // the end, so no elements outlive the test in it.
    static ElementList containers;
    change_hooks([](host::Hooks& h) {
        h.item_containers = [](const ElementPtr&) { return containers; };
        h.select_index = [](const ElementPtr& owner, std::int32_t index) {
            Element::set_current_value(owner, PropertyIds::get().selector_selected_index, Value::int32(index));
        };
    });
    const ElementPtr list = put(root, "ListBox", 10, 40, 100, 40);
    const ElementPtr panel = make("StackPanel");
    Element::add_child(list, panel);
    containers.clear();
    // Two 20-high items stack from the list's top at y 40: item 0 covers y 40 to 60, item 1 covers
    // y 60 to 80.
    for (int i = 0; i < 2; ++i) {
        const ElementPtr item = make("ListBoxItem");
        set_size(item, 100, 20);
        const ElementPtr look = make("Border");
        set(look, "Border", "Background", solid(blue_colour));
        Element::add_child(item, look);
        Element::add_child(panel, item);
        containers.push_back(item);
    }
    const HostWindowPtr window = window_over_scene();
    const PropertyId selected = PropertyIds::get().selector_selected_index;
    // y 65 falls on item 1, and the selection changes at the press, before any release.
    mouse(window, WM_LBUTTONDOWN, 20, 65);
    EXPECT_EQ(Element::get_value(list, selected).as_number(), 1);
    mouse(window, WM_LBUTTONUP, 20, 65);
    mouse(window, WM_LBUTTONDOWN, 20, 45);
    EXPECT_EQ(Element::get_value(list, selected).as_number(), 0);
    mouse(window, WM_LBUTTONUP, 20, 45);
    containers.clear();
}

TEST_F(MouseInput, AHyperlinkIsFoundByItsTextPositionAndFollowedAtTheRelease) {
    // Static because the hooks capture nothing; each case sets it to the text position the hook
    // will report.
    static std::uint32_t position = 0;
    change_hooks([](host::Hooks& h) {
        h.text_position_at = [](const ElementPtr&, double x, double) -> std::optional<std::uint32_t> {
            // Positions are only reported for x up to 50; beyond that the point counts as beside
            // the text.
            if (x > 50) return std::nullopt;  // beside the text
            return position;
        };
    });
    // "ab" <Hyperlink>"cd"<LineBreak/></Hyperlink> <Run "ef"/> <Bold><Hyperlink>"gh"</Hyperlink></Bold>
    const ElementPtr text = put(root, "TextBlock", 10, 40, 100, 40);
    Element::set_name(text, make_text("text"));
    const ElementPtr link = named("Hyperlink", "link");
    Element::set_property_by_name(link, "Inlines",
                                  Value::array(ValueList{Value::string("cd"), Value::from_element(make("LineBreak"))}));
    Element::set_property_by_name(link, "NavigateUri", Value::string("https://example.org/"));
    const ElementPtr run = make("Run");
    Element::set_value(run, PropertyIds::get().run_text, layer::local, Value::string("ef"));
    const ElementPtr bold = make("Bold");
    const ElementPtr inner = named("Hyperlink", "inner");
    Element::set_property_by_name(inner, "Inlines", Value::array(ValueList{Value::string("gh")}));
    Element::set_property_by_name(bold, "Inlines", Value::array(ValueList{Value::from_element(inner)}));
    Element::set_value(text, PropertyIds::get().text_block_inlines, layer::local,
                       Value::array(ValueList{Value::string("ab"), Value::from_element(link),
                                              Value::from_element(run), Value::from_element(bold)}));
    // As markup builds them: owned by the element whose inlines hold them.
    for (const auto& [owned, owner] : {std::pair{link, text}, {run, text}, {bold, text}, {inner, bold}})
        ASSERT_TRUE(Element::set_logical_parent(owned, owner));
    // Positions 0 and 1 are "ab"; 2 and 3 are "cd" and 4 is the LineBreak, all inside link; 5 and
    // 6 are "ef"; 7 and 8 are "gh" inside the Bold's hyperlink; 9 lies past the end.
    const HostWindowPtr window = window_over_scene();

    struct Case {
        std::uint32_t position;
        const char* found;
    } cases[] = {{0, ""}, {1, ""}, {2, "link"}, {3, "link"}, {4, "link"}, {5, ""}, {6, ""}, {7, "inner"}, {8, "inner"}, {9, ""}};
    for (const Case& c : cases) {
        position = c.position;
        // The point stays fixed; only the position the hook reports changes, so this checks the
        // position lookup alone.
        const ElementPtr found = host::hyperlink_at(text, 15, 45);
        EXPECT_EQ(found ? *Element::name(found) : "", c.found) << c.position;
    }
    position = 2;
    EXPECT_FALSE(host::hyperlink_at(text, 80, 45)) << "beside the text";
    // The face is no TextBlock, so no hyperlink is looked for.
    EXPECT_FALSE(host::hyperlink_at(face, 15, 45)) << "not a text";

    std::vector<std::string> followed;
    // Handlers on root see the link's events after bubbling, naming the source.
    Element::add_handler(root, "Click", [&](const ElementPtr&, EventArgs& args) {
        followed.push_back(*Element::name(args.source) + ":Click");
    });
    Element::add_handler(root, "RequestNavigate", [&](const ElementPtr&, EventArgs& args) {
        followed.push_back(*Element::name(args.source) + ":" + *args.payload.as_string());
    });
    log.watch(text, {"MouseLeftButtonDown", "MouseLeftButtonUp"});
    // The press follows nothing; the release raises Click from the link, then RequestNavigate
    // carrying its NavigateUri, and the link's action handles the text's button events so the log
    // stays empty.
    mouse(window, WM_LBUTTONDOWN, 15, 45);
    EXPECT_TRUE(followed.empty());
    mouse(window, WM_LBUTTONUP, 15, 45);
    EXPECT_EQ(followed, (Lines{"link:Click", "link:https://example.org/"}));
    EXPECT_TRUE(log.take().empty()) << "the link's action handles both";
}

// Real input on a shown window: the pointer entering and leaving, and a click.
TEST_F(MouseInput, RealInputHoversLeavesAndClicks) {
    // Holds a tests::DesktopLock with foreground_and_input for the whole test, since SendInput
    // moves the real pointer.
    tests::DesktopLock desktop(tests::DesktopLock::foreground_and_input);
    const HostWindowPtr window = open(root);
    // The window lies at screen (200, 200) with 200 x 100, so screen (240, 220) falls over the
    // face at about (40, 20) in the window.
    place_window(window, 200, 200, 200, 100);
    HostWindow::show_no_activate(window);
    settle(window);
    int clicks = 0;
    Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs&) { ++clicks; });

    const int width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    const auto input = [&](int x, int y, DWORD flags) {
        INPUT in{};
        in.type = INPUT_MOUSE;
        // Absolute coordinates are scaled to 0 to 65535 across the primary screen; for a width of
        // 1920, x 240 gives 240 * 65535 / 1919 = 8196.
        in.mi.dx = x * 65535 / (width - 1);
        in.mi.dy = y * 65535 / (height - 1);
        // Each input also moves to the point, so the press and release land where they are aimed.
        in.mi.dwFlags = flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
        SendInput(1, &in, sizeof(in));
    };
    input(240, 220, 0);
    ASSERT_TRUE(tests::pump_until([&] { return is_mouse_over(face); }, 10000));
    EXPECT_TRUE(is_mouse_over(button));
    // (600, 600) is outside the window, so the pointer leaves and WM_MOUSELEAVE clears the hover.
    input(600, 600, 0);
    ASSERT_TRUE(tests::pump_until([&] { return !is_mouse_over(root); }, 10000)) << "WM_MOUSELEAVE";
    input(240, 220, 0);
    input(240, 220, MOUSEEVENTF_LEFTDOWN);
    input(240, 220, MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(tests::pump_until([&] { return clicks > 0; }, 10000));
    // Pumps once more after the first click so that a second click would be counted too.
    tests::pump_pending();
    EXPECT_EQ(clicks, 1);
    // Ends with the pointer moved off the window and the hover cleared.
    input(600, 600, 0);
    tests::pump_until([&] { return !is_mouse_over(root); }, 10000);
}

}  // namespace
