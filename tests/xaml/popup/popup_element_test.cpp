// Popup elements: IsOpen changes within one dispatcher turn, the content's
// way out and back, the placement target, a window destroyed from outside,
// a Popup that went while open,
// Popups that follow their target, the list of every open popup window,
// and a window that cannot be made.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "popup_support.h"
#include "support/foreign_messages.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using Lines = std::vector<std::string>;

// root (Canvas) > target (a Border at 20, 10, 60 x 20) > popup (a Popup)
// > content (a Border of 40 x 30).
class PopupElement : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        root = named("Canvas", "root");
        target = put(root, "Border", 20, 10, 60, 20);
        Element::set_name(target, make_text("target"));
        popup = popup_element();
        content = named("Border", "content");
        set_size(content, 40, 30);
        Element::add_child(popup, content);
        Element::add_child(target, popup);
        log.watch(popup, {"Opened", "Closed"});
        window = window_over(root);
    }

    void set_open(bool open) { set(popup, "Popup", "IsOpen", Value::boolean(open)); }
    bool is_open() const { return Element::get_bool(popup, PropertyIds::get().popup_is_open); }

    // The window that shows the content; none when it is not shown.
    static HostWindowPtr shown(const ElementPtr& element) {
        for (const auto& [c, w] : popup::open_popups())
            if (c == element) return w;
        return nullptr;
    }

    ElementPtr root, target, popup, content;
    HostWindowPtr window;
    EventLog log;
private:
    // Its popups are topmost windows, a tooltip where the pointer rests:
    // they may cover what another test clicks.
    tests::DesktopLock input_lock_{tests::DesktopLock::foreground_and_input};
};

TEST_F(PopupElement, IsOpenTrueAndBackToFalseInOneTurnOpensNothingAndFalseThenTrueReopensOnce) {
    set_open(true);
    set_open(false);
    tests::pump_pending();
    EXPECT_EQ(popup::open_popups().size(), 0u);
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_EQ(Element::parent(content), popup);

    set_open(true);
    EXPECT_EQ(shown(content), nullptr) << "one dispatcher turn later";
    tests::pump_pending();
    const HostWindowPtr first = shown(content);
    ASSERT_TRUE(first);
    EXPECT_EQ(log.take(), Lines{"popup:Opened"});
    set_open(false);
    set_open(true);
    tests::pump_pending();
    EXPECT_EQ(log.take(), (Lines{"popup:Closed", "popup:Opened"}));
    EXPECT_EQ(popup::open_popups().size(), 1u);
    EXPECT_NE(shown(content), first);
    // Opening an open Popup and closing a closed one change nothing.
    popup::open_popup(popup);
    EXPECT_EQ(popup::open_popups().size(), 1u);
    set_open(false);
    tests::pump_pending();
    popup::close_popup(popup);
    EXPECT_EQ(log.take(), Lines{"popup:Closed"});
}

TEST_F(PopupElement, TheContentLeavesThePopupWhileOpenAndComesBackAsItsLastChild) {
    const ElementPtr second = sized(1, 1);
    Element::add_child(popup, second);
    set_open(true);
    tests::pump_pending();
    const HostWindowPtr w = shown(content);
    ASSERT_TRUE(w);
    EXPECT_EQ(popup::window_of_popup(popup), w);
    EXPECT_EQ(Element::children(popup), ElementList{second});
    EXPECT_EQ(Element::logical_parent(content), popup);
    // Placed below its parent, in the parent's window.
    EXPECT_EQ(GetWindow(w->hwnd(), GW_OWNER), window->hwnd());
    const RECT r = window_rect(w->hwnd());
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.top, 30);
    EXPECT_EQ(r.right - r.left, 40);
    EXPECT_EQ(r.bottom - r.top, 30);
    set_open(false);
    tests::pump_pending();
    EXPECT_EQ(Element::children(popup), (ElementList{second, content}));
    EXPECT_EQ(Element::logical_parent(content), nullptr);
    EXPECT_EQ(popup::window_of_popup(popup), nullptr);

    // Given as Child, the content opens from there (and comes back as a child).
    const ElementPtr child_value = named("Border", "child_value");
    set_size(child_value, 10, 10);
    set(popup, "Popup", "Child", Value::from_element(child_value));
    set_open(true);
    tests::pump_pending();
    EXPECT_TRUE(shown(child_value));
    set_open(false);
    tests::pump_pending();
    EXPECT_EQ(Element::children(popup).back(), child_value);

    // Without content nothing opens and IsOpen keeps its value.
    const ElementPtr empty = popup_element("empty");
    Element::add_child(root, empty);
    set(empty, "Popup", "IsOpen", Value::boolean(true));
    tests::pump_pending();
    EXPECT_EQ(popup::open_popups().size(), 0u);
    EXPECT_TRUE(Element::get_bool(empty, PropertyIds::get().popup_is_open));
}

TEST_F(PopupElement, APopupWithoutParentIsPlacedAgainstItselfOutsideAnyWindow) {
    const ElementPtr alone = popup_element("alone");
    const ElementPtr inside = sized(10, 10);
    Element::add_child(alone, inside);
    set(alone, "Popup", "IsOpen", Value::boolean(true));
    tests::pump_pending();
    const HostWindowPtr w = shown(inside);
    ASSERT_TRUE(w);
    EXPECT_EQ(GetWindow(w->hwnd(), GW_OWNER), nullptr);
    // Against the rectangle (0, 0, 0, 0), clamped onto the monitor there.
    const RECT r = window_rect(w->hwnd());
    const popup::MonitorRects screen = popup::monitor_at({0, 0});
    EXPECT_EQ(r.left, std::max(0L, LONG(screen.monitor.left)));
    EXPECT_EQ(r.top, std::max(0L, LONG(screen.monitor.top)));
}

TEST_F(PopupElement, DestroyingTheOwnerWindowClosesThePopupAndItsBindingHearsIt) {
    const auto binding = bind(popup, PropertyIds::get().popup_is_open, Value::boolean(true));
    binding->two_way = true;
    Element::update_value(popup, PropertyIds::get().popup_is_open);
    tests::pump_pending();
    const HostWindowPtr w = shown(content);
    ASSERT_TRUE(w);
    EXPECT_EQ(log.take(), Lines{"popup:Opened"});
    HostWindow::destroy(window);
    EXPECT_FALSE(IsWindow(w->hwnd()));
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{"popup:Closed"});
    EXPECT_EQ(popup::open_popups().size(), 0u);
    EXPECT_FALSE(is_open());
    ASSERT_FALSE(binding->written.empty());
    EXPECT_FALSE(binding->written.back().is_true());
    EXPECT_EQ(Element::children(popup).back(), content);
}

// Another program can send or post WM_DESTROY and WM_NCDESTROY to the
// Popup's window: it is not destroyed, so the Popup stays open until it is
// closed.
TEST_F(PopupElement, DestroyMessagesFromAnotherProgramLeaveThePopupOpen) {
    set_open(true);
    tests::pump_pending();
    const HostWindowPtr w = shown(content);
    ASSERT_TRUE(w);
    EXPECT_EQ(log.take(), Lines{"popup:Opened"});
    EXPECT_EQ(tests::deliver_from_another_process(tests::sent_and_posted(w->hwnd(), {WM_DESTROY, WM_NCDESTROY})),
              "");
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{});
    EXPECT_TRUE(is_open());
    EXPECT_EQ(shown(content), w);
    EXPECT_FALSE(w->state()->destroyed);
    set_open(false);
    tests::pump_pending();
    EXPECT_EQ(log.take(), Lines{"popup:Closed"});
    EXPECT_FALSE(IsWindow(w->hwnd()));
    EXPECT_EQ(Element::children(popup).back(), content);
}

// Nobody can set IsOpen of a Popup that is gone: its window goes at the next
// update of a window, and a window destroyed with its owner leaves no entry
// among the open ones.
TEST_F(PopupElement, APopupThatWentWhileOpenLeavesNoWindowBehind) {
    for (const bool destroy_owner : {false, true}) {
        ElementPtr gone = named("Popup", "gone");
        const ElementPtr face = named("Border", "face");
        set_size(face, 40, 30);
        Element::add_child(gone, face);
        Element::add_child(target, gone);
        set(gone, "Popup", "IsOpen", Value::boolean(true));
        tests::pump_pending();
        const HostWindowPtr w = shown(face);
        ASSERT_TRUE(w);
        const HWND hwnd = w->hwnd();
        const xaml::ElementWeak weak(gone);
        Element::remove_child(target, gone);
        gone = nullptr;
        ASSERT_FALSE(weak.lock()) << "only the tree held the Popup";

        if (destroy_owner) HostWindow::destroy(window);
        else HostWindow::update(window);
        tests::pump_pending();
        EXPECT_FALSE(IsWindow(hwnd)) << destroy_owner;
        EXPECT_EQ(shown(face), nullptr) << destroy_owner;
        EXPECT_EQ(popup::open_popups().size(), 0u) << destroy_owner;
        EXPECT_NE(IsWindow(window->hwnd()), destroy_owner);
    }
}

TEST_F(PopupElement, APopupFollowsItsTargetWhenTheTargetsWindowMovesUnlessPlacedAbsolutely) {
    const ElementPtr fixed = popup_element("fixed");
    const ElementPtr fixed_content = sized(10, 10);
    Element::add_child(fixed, fixed_content);
    set(fixed, "Popup", "Placement", enum_value(EnumType::PlacementMode, popup::mode::absolute));
    Element::add_child(target, fixed);
    set_open(true);
    set(fixed, "Popup", "IsOpen", Value::boolean(true));
    tests::pump_pending();
    const HostWindowPtr follows = shown(content);
    const HostWindowPtr stays = shown(fixed_content);
    ASSERT_TRUE(follows && stays);
    const RECT fixed_before = window_rect(stays->hwnd());

    place_window(window, 100, 50, 200, 100);
    settle(window);
    RECT r = window_rect(follows->hwnd());
    EXPECT_EQ(r.left, 120);
    EXPECT_EQ(r.top, 80);
    EXPECT_EQ(r.right - r.left, 40) << "moved, not resized";
    const RECT fixed_after = window_rect(stays->hwnd());
    EXPECT_EQ(fixed_after.left, fixed_before.left);
    EXPECT_EQ(fixed_after.top, fixed_before.top);

    // A target that did not move leaves the popup where it is.
    SetWindowPos(follows->hwnd(), nullptr, 500, 500, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    HostWindow::request_pass(window);
    settle(window);
    r = window_rect(follows->hwnd());
    EXPECT_EQ(r.left, 500);
}

TEST_F(PopupElement, EveryOpenPopupWindowIsListedMenusFirstThenTheToolTipThenThePopups) {
    const ElementPtr second = popup_element("second");
    const ElementPtr second_content = sized(5, 5);
    Element::add_child(second, second_content);
    Element::add_child(root, second);
    set_open(true);
    tests::pump_pending();
    set(second, "Popup", "IsOpen", Value::boolean(true));
    tests::pump_pending();
    const auto contents = [] {
        ElementList listed;
        for (const auto& [c, w] : popup::open_popups()) {
            EXPECT_EQ(w->root(), c);
            listed.push_back(c);
        }
        return listed;
    };

    // A tooltip comes before the Popups.
    set(target, "FrameworkElement", "ToolTip", Value::string("tip"));
    tooltip::open(target);
    const ElementPtr tip = tooltip::open_tooltip();
    ASSERT_TRUE(tip);
    EXPECT_EQ(contents(), (ElementList{tip, content, second_content}));

    // A menu (which hides the tooltip) and its submenu come first.
    const ElementPtr more = menu_item("more", "_More");
    const ElementPtr sub_item = menu_item("sub_item");
    give_submenu(more, {sub_item});
    const ElementPtr menu = context_menu({more});
    popup::open_context_menu(target, menu);
    const popup::PopupWindowPtr opened = popup::open_context_menus().front();
    popup::PopupWindow::set_highlight(opened, more);
    ASSERT_TRUE(popup::enter_submenu(opened));
    EXPECT_EQ(contents(), (ElementList{menu, Element::parent(sub_item), content, second_content}));
}

TEST_F(PopupElement, APopupWhoseWindowCannotBeMadeStaysClosedWithIsOpenFalse) {
    {
        RefusePopupWindows refuse;
        set_open(true);
        tests::pump_pending();
    }
    EXPECT_EQ(popup::open_popups().size(), 0u);
    EXPECT_FALSE(is_open()) << "IsOpen tells that nothing is shown";
    EXPECT_EQ(Element::children(popup), ElementList{content});
    EXPECT_EQ(Element::logical_parent(content), nullptr);
    EXPECT_EQ(log.take(), Lines{});
    set_open(true);
    tests::pump_pending();
    EXPECT_TRUE(shown(content));
    EXPECT_EQ(log.take(), Lines{"popup:Opened"});
}

}  // namespace
