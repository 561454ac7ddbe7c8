// Combo box drop-downs with the engine put together as the application's
// start-up does it: the built-in look's template gives each box its
// "PART_Popup", which opens a real popup window showing the items. Presses
// inside the drop-down keep it open, an item clicked is selected and closes
// it, presses outside close it and its window, a second box closes the
// first's window before its own opens, the host window's destruction leaves
// no window, hook or timer behind, and the drop-down keys work on the open
// popup. A box of texts builds its items only once they are shown or the
// keys want them.

#include "xaml/controls/drop_down.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>

#include "controls_support.h"
#include "shell/runtime/dispatcher.h"
#include "shell/runtime/mouse_hook.h"
#include "support/desktop_lock.h"
#include "support/screen_input.h"
#include "xaml/controls/scrolling.h"
#include "xaml/controls/selection.h"
#include "xaml/engine.h"
#include "xaml/popup/popup_element.h"
#include "xaml/window/focus.h"

namespace {

using namespace controls_test;
using Lines = std::vector<std::string>;

// Two combo boxes side by side on a white canvas; the first has its second
// item selected.
constexpr const char* two_boxes_side_by_side = R"(
<Canvas %ns% x:Name="Root" Background="White">
  <ComboBox x:Name="A" Canvas.Left="10" Canvas.Top="10" Width="120" Height="22" SelectedIndex="1">
    <ComboBoxItem Content="Apple"/><ComboBoxItem Content="Banana"/>
    <ComboBoxItem Content="Cherry"/><ComboBoxItem Content="Damson"/>
  </ComboBox>
  <ComboBox x:Name="B" Canvas.Left="160" Canvas.Top="10" Width="120" Height="22">
    <ComboBoxItem Content="One"/><ComboBoxItem Content="Two"/>
  </ComboBox>
</Canvas>)";

bool focused(const ElementPtr& e) { return Element::get_bool(e, PropertyIds::get().ui_element_is_keyboard_focused); }
std::string selected_index(const ElementPtr& combo) { return get(combo, "SelectedIndex").display(); }

ElementPtr popup_part(const ElementPtr& combo) { return part(combo, "PART_Popup"); }
// The window the box's drop-down shows in; none while it is closed.
HostWindowPtr drop_down_window(const ElementPtr& combo) { return popup::window_of_popup(popup_part(combo)); }

// The thread's "Tallowin_Popup" windows, live or hidden.
std::vector<HWND> popup_windows() {
    std::vector<HWND> found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND hwnd, LPARAM out) {
            wchar_t name[64] = {};
            GetClassNameW(hwnd, name, 64);
            if (std::wstring_view(name) == L"Tallowin_Popup") reinterpret_cast<std::vector<HWND>*>(out)->push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

// The middle of the element on the screen, and points at its corners (the
// bottom right one the last pixel inside).
POINT screen_point(const ElementPtr& element, double fx = 0.5, double fy = 0.5) {
    const auto r = host::element_screen_rect(element);
    EXPECT_TRUE(r);
    if (!r) return {};
    return {r->left + static_cast<LONG>((r->width() - 1) * fx), r->top + static_cast<LONG>((r->height() - 1) * fy)};
}

// A mouse message as the low-level hook sees it, at a screen point.
void hook_sees(UINT message, POINT at) {
    MSLLHOOKSTRUCT info{};
    info.pt = at;
    mouse_hook::hook_proc(HC_ACTION, message, reinterpret_cast<std::intptr_t>(&info));
}

// A mouse message sent to the window at a screen point.
void mouse_at(const HostWindowPtr& window, UINT message, POINT at) {
    ScreenToClient(window->hwnd(), &at);
    const double scale = window->state()->scale;
    mouse(window, message, at.x / scale, at.y / scale);
}

class DropDownPopups : public ControlsTest {
protected:
    void SetUp() override {
        // An open drop-down puts a low-level mouse hook in, which every
        // program's input passes through.
        input_lock_.emplace(tests::DesktopLock::foreground_and_input);
        // A cursor resting where a drop-down appears gets it a mouse move,
        // which moves the focus to the item under it: it rests far away.
        SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
        ControlsTest::SetUp();
        engine::install();
        root = view(two_boxes_side_by_side);
        window = show(root);
        ShowWindow(window->hwnd(), SW_SHOWNOACTIVATE);
        settle(window);
        a = find(root, "A");
        b = find(root, "B");
        log.watch(a, {"DropDownOpened", "DropDownClosed"});
        log.watch(b, {"DropDownOpened", "DropDownClosed"});
    }
    void TearDown() override {
        for (const ElementPtr& combo : {a, b})
            if (combo) set_open(combo, false);
        controls::end_drop_down_tracking();
        tests::pump_pending();
        ControlsTest::TearDown();
        input_lock_.reset();
    }

    // Opens the box's drop-down and waits for its window, laid out.
    HostWindowPtr open_and_wait(const ElementPtr& combo) {
        set_open(combo, true);
        EXPECT_TRUE(tests::pump_until([&] { return drop_down_window(combo) != nullptr; }));
        const HostWindowPtr shown = drop_down_window(combo);
        if (shown) settle(shown);
        return shown;
    }

    ElementPtr root, a, b;
    HostWindowPtr window;
    EventLog log;

private:
    std::optional<tests::DesktopLock> input_lock_;
};

TEST_F(DropDownPopups, OpeningShowsTheItemsInAPopupWindowBelowTheBox) {
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const HWND hwnd = shown->hwnd();
    EXPECT_EQ(popup_windows(), std::vector<HWND>{hwnd});
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), window->hwnd());
    EXPECT_EQ(log.take(), Lines{"A:DropDownOpened"});

    const auto box = host::element_screen_rect(a);
    ASSERT_TRUE(box);
    RECT r{};
    GetWindowRect(hwnd, &r);
    EXPECT_EQ(r.left, box->left);
    EXPECT_EQ(r.top, box->bottom);
    EXPECT_GE(r.right - r.left, box->width()) << "at least as wide as the box";

    // Every item is laid out inside the popup window, one below the other,
    // and the selected one has the keyboard focus.
    const ElementList items = controls::ItemsControl::item_containers(a);
    ASSERT_EQ(items.size(), 4u);
    LONG last_top = r.top - 1;
    for (const ElementPtr& item : items) {
        EXPECT_EQ(Element::visual_root(item), shown->root());
        const auto at = host::element_screen_rect(item);
        ASSERT_TRUE(at);
        EXPECT_GT(at->height(), 0);
        EXPECT_GT(at->top, last_top);
        EXPECT_TRUE(at->left >= r.left && at->right <= r.right && at->bottom <= r.bottom) << dump(shown->root());
        last_top = at->top;
    }
    EXPECT_TRUE(focused(items[1]));
}

TEST_F(DropDownPopups, PressesInsideTheDropDownKeepItOpenAndAClickedItemIsSelectedAndCloses) {
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const HWND hwnd = shown->hwnd();
    const ElementList items = controls::ItemsControl::item_containers(a);
    const ElementPtr content = shown->root();
    const struct {
        UINT message;
        POINT at;
        const char* where;
    } presses[] = {
        {WM_LBUTTONDOWN, screen_point(content, 0, 0), "the drop-down's top left corner"},
        {WM_LBUTTONDOWN, screen_point(content, 1, 1), "its bottom right corner"},
        {WM_RBUTTONDOWN, screen_point(items[3]), "the last item"},
        {WM_LBUTTONDOWN, screen_point(a), "the box itself"},
    };
    for (const auto& p : presses) {
        hook_sees(p.message, p.at);
        tests::pump_pending();
        EXPECT_TRUE(is_open(a)) << p.where;
        EXPECT_TRUE(IsWindow(hwnd)) << p.where;
    }
    EXPECT_EQ(log.take(), Lines{"A:DropDownOpened"});

    // A click on the third item, as the hook and then the popup window see it.
    const POINT third = screen_point(items[2]);
    hook_sees(WM_LBUTTONDOWN, third);
    mouse_at(shown, WM_MOUSEMOVE, third);
    mouse_at(shown, WM_LBUTTONDOWN, third);
    mouse_at(shown, WM_LBUTTONUP, third);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(selected_index(a), "2");
    EXPECT_EQ(focus::focused_element(root), a);
    tests::pump_pending();
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(popup_windows(), std::vector<HWND>{});
    EXPECT_EQ(log.take(), Lines{"A:DropDownClosed"});
    EXPECT_FALSE(get(popup_part(a), "IsOpen").is_true());
}

// A real click on an item of the popup window: the low-level hook sees the
// press inside the drop-down and the window gets the click.
TEST_F(DropDownPopups, ARealClickOnAnItemSelectsItAndClosesTheDropDown) {
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const POINT last = screen_point(controls::ItemsControl::item_containers(a)[3]);
    tests::send_click(last.x, last.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(tests::pump_until([&] { return !is_open(a); }, 30000));
    EXPECT_EQ(selected_index(a), "3");
    EXPECT_TRUE(tests::pump_until([] { return popup_windows().empty(); }, 30000));
    EXPECT_EQ(log.take(), (Lines{"A:DropDownOpened", "A:DropDownClosed"}));
    destroy_after_real_clicks(window);
}

// After a few choices by real clicks, the drop-down opened again with the
// pointer away from it shows one item as chosen and none under the pointer.
TEST_F(DropDownPopups, AfterSomeChoicesOnlyTheSelectedItemIsMarked) {
    for (const std::size_t k : {3u, 0u, 2u}) {
        const HostWindowPtr shown = open_and_wait(a);
        ASSERT_TRUE(shown);
        const POINT at = screen_point(controls::ItemsControl::item_containers(a)[k]);
        tests::send_click(at.x, at.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
        ASSERT_TRUE(tests::pump_until([&] { return !is_open(a); }, 30000)) << "the click on item " << k;
        ASSERT_EQ(selected_index(a), std::to_string(k));
        ASSERT_TRUE(tests::pump_until([] { return popup_windows().empty(); }, 30000));
    }
    SetCursorPos(GetSystemMetrics(SM_CXSCREEN) - 1, GetSystemMetrics(SM_CYSCREEN) - 1);
    ASSERT_TRUE(open_and_wait(a));
    const ElementList items = controls::ItemsControl::item_containers(a);
    ASSERT_EQ(items.size(), 4u);
    for (std::size_t k = 0; k < items.size(); ++k) {
        EXPECT_FALSE(is_mouse_over(items[k])) << k;
        EXPECT_EQ(get(items[k], "IsSelected").is_true(), k == 2) << k;
        if (k != 2) EXPECT_FALSE(focused(items[k])) << k;
    }
    set_open(a, false);
    destroy_after_real_clicks(window);
}

TEST_F(DropDownPopups, APressOutsideClosesTheDropDownAndItsWindow) {
    const struct {
        UINT message;
        POINT at;
        const char* where;
    } presses[] = {
        {WM_LBUTTONDOWN, {250, 150}, "the window, off both boxes"},
        {WM_RBUTTONDOWN, {700, 500}, "elsewhere on the screen"},
        {WM_LBUTTONDOWN, screen_point(b), "the other box"},
    };
    for (const auto& p : presses) {
        const HostWindowPtr shown = open_and_wait(a);
        ASSERT_TRUE(shown) << p.where;
        const HWND hwnd = shown->hwnd();
        hook_sees(WM_LBUTTONUP, p.at);
        tests::pump_pending();
        EXPECT_TRUE(is_open(a)) << p.where << ": a release closes nothing";
        hook_sees(p.message, p.at);
        EXPECT_TRUE(is_open(a)) << p.where << ": the close is posted";
        tests::pump_pending();
        EXPECT_FALSE(is_open(a)) << p.where;
        EXPECT_FALSE(IsWindow(hwnd)) << p.where;
        EXPECT_EQ(log.take(), (Lines{"A:DropDownOpened", "A:DropDownClosed"})) << p.where;
    }
    EXPECT_EQ(popup_windows(), std::vector<HWND>{});
}

TEST_F(DropDownPopups, OpeningASecondBoxClosesTheFirstsWindowBeforeItsOwnOpens) {
    const HostWindowPtr first = open_and_wait(a);
    ASSERT_TRUE(first);
    const HWND first_hwnd = first->hwnd();
    log.take();
    Element::add_handler(popup_part(a), "Closed", [&](const ElementPtr&, EventArgs&) {
        log.lines.push_back("A's popup closed");
    });
    Element::add_handler(popup_part(b), "Opened", [&](const ElementPtr&, EventArgs&) {
        log.lines.push_back(std::string("B's popup opened, A's window ") + (IsWindow(first_hwnd) ? "shown" : "gone"));
    });

    const HostWindowPtr second = open_and_wait(b);
    ASSERT_TRUE(second);
    EXPECT_EQ(log.take(), (Lines{"A:DropDownClosed", "B:DropDownOpened", "A's popup closed",
                                 "B's popup opened, A's window gone"}));
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(popup_windows(), std::vector<HWND>{second->hwnd()});
    EXPECT_EQ(controls::tracked_combo_box(), b);
}

TEST_F(DropDownPopups, DestroyingTheWindowClosesTheDropDownAtOnceAndLeavesNothingBehind) {
    const std::size_t timers = dispatcher::timer_count();
    void* const hook = mouse_hook::installed_hook();
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const HWND hwnd = shown->hwnd();
    int closed = 0;
    Element::add_handler(popup_part(a), "Closed", [&](const ElementPtr&, EventArgs&) { ++closed; });
    log.take();

    HostWindow::destroy(window);
    EXPECT_FALSE(is_open(a));
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_FALSE(drop_down_window(a));
    EXPECT_EQ(closed, 1);
    EXPECT_EQ(log.take(), Lines{"A:DropDownClosed"});

    tests::pump_pending();
    EXPECT_EQ(closed, 1) << "closed once";
    EXPECT_FALSE(get(popup_part(a), "IsOpen").is_true());
    EXPECT_EQ(popup_windows(), std::vector<HWND>{});
    EXPECT_TRUE(popup::open_popups().empty());
    EXPECT_FALSE(controls::tracked_drop_down());
    EXPECT_EQ(mouse_hook::installed_hook(), hook);
    EXPECT_EQ(dispatcher::timer_count(), timers);
}

TEST_F(DropDownPopups, TheBoxsOwnButtonClosesTheOpenDropDownAndOpensItAgain) {
    ASSERT_TRUE(open_and_wait(a));
    const POINT on_box = screen_point(a);
    for (const bool opens : {false, true}) {
        hook_sees(WM_LBUTTONDOWN, on_box);
        mouse_at(window, WM_LBUTTONDOWN, on_box);
        mouse_at(window, WM_LBUTTONUP, on_box);
        tests::pump_pending();
        EXPECT_EQ(is_open(a), opens);
        EXPECT_EQ(popup_windows().size(), opens ? 1u : 0u);
    }
    EXPECT_EQ(log.take(), (Lines{"A:DropDownOpened", "A:DropDownClosed", "A:DropDownOpened"}));
}

TEST_F(DropDownPopups, TheFocusFollowsTheMouseOverTheItemsAndTheKeysStartThere) {
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const ElementList items = controls::ItemsControl::item_containers(a);
    for (const std::size_t k : {3u, 0u}) {
        mouse_at(shown, WM_MOUSEMOVE, screen_point(items[k]));
        tests::pump_pending();
        EXPECT_TRUE(focused(items[k])) << k;
    }
    press(window, VK_DOWN);
    press(window, VK_RETURN);
    EXPECT_EQ(selected_index(a), "1");
    EXPECT_FALSE(is_open(a));
}

// A box of 30 items whose drop-down is at most 100 high.
std::string long_box(int selected) {
    std::string items;
    for (int k = 0; k < 30; ++k) items += fmt::format(R"(<ComboBoxItem Content="Item {}"/>)", k);
    return fmt::format(R"(<Canvas %ns%><ComboBox x:Name="Long" Canvas.Left="10" Canvas.Top="10" Width="120"
 Height="22" MaxDropDownHeight="100" SelectedIndex="{}">{}</ComboBox></Canvas>)",
                       selected, items);
}

TEST_F(DropDownPopups, ALongListShowsTheSelectedItemAndPagesByWhatFits) {
    const ElementPtr other_root = view(long_box(25));
    const HostWindowPtr other = show(other_root);
    ASSERT_TRUE(other);
    const ElementPtr box = find(other_root, "Long");
    const ElementList items = controls::ItemsControl::item_containers(box);
    ASSERT_EQ(items.size(), 30u);
    const HostWindowPtr shown = open_and_wait(box);
    ASSERT_TRUE(shown);
    RECT r{};
    GetWindowRect(shown->hwnd(), &r);
    EXPECT_LE(r.bottom - r.top, 100 + 5) << "the drop-down's height with its shadow";
    // The window shows the focused item whole, once laid out.
    const auto shows = [&](std::size_t k) {
        settle(shown);
        const auto at = host::element_screen_rect(items[k]);
        return focused(items[k]) && at && at->top >= r.top && at->bottom <= r.bottom;
    };
    EXPECT_TRUE(shows(25)) << dump(shown->root());

    // A page is what fits less one: the items are the same height.
    const double item = Element::layout(items[0])->render_size.height;
    ASSERT_GT(item, 0);
    const ElementPtr presenter =
        Element::find_descendant(part(box, "DropDownScrollViewer"), &controls::is_scroll_content_presenter);
    ASSERT_TRUE(presenter);
    const auto page = static_cast<std::size_t>(
        std::floor(Element::attachment_or_default<layout::ScrollState>(presenter)->viewport.height / item) - 1);
    ASSERT_GE(page, 2u);
    press(other, VK_HOME);
    EXPECT_TRUE(shows(0));
    press(other, VK_NEXT);
    EXPECT_TRUE(shows(page));
    press(other, VK_NEXT);
    EXPECT_TRUE(shows(2 * page));
    press(other, VK_END);
    EXPECT_TRUE(shows(29));
    press(other, VK_PRIOR);
    EXPECT_TRUE(shows(29 - page));
    set_open(box, false);
    tests::pump_pending();
}

bool is_selected(const ElementPtr& item) { return get(item, "IsSelected").is_true(); }

// Two boxes filled with 40 texts from code, as a program fills long lists:
// their items wait to be built until they are shown or the keys want them.
TEST_F(DropDownPopups, ABoxOfTextsBuildsItsItemsOnlyWhenTheyAreShownOrWanted) {
    const ElementPtr other_root = view(R"(<Canvas %ns%>
  <ComboBox x:Name="Texts" Canvas.Left="10" Canvas.Top="10" Width="120" Height="22"/>
  <ComboBox x:Name="Keyed" Canvas.Left="10" Canvas.Top="40" Width="120" Height="22"/>
</Canvas>)");
    const HostWindowPtr other = show(other_root);
    ASSERT_TRUE(other);
    const ElementPtr box = find(other_root, "Texts"), keyed = find(other_root, "Keyed");
    ValueList texts;
    for (int k = 0; k < 40; ++k) texts.push_back(Value::string(fmt::format("Zone {}", k)));
    const std::uint64_t writes_before = tree::value_writes();
    for (const ElementPtr& combo : {box, keyed}) {
        set_local(combo, "Items", Value::array(texts));
        set_local(combo, "SelectedIndex", Value::int32(5));
    }
    // Filling both costs fewer writes than one container per item would.
    EXPECT_LT(tree::value_writes() - writes_before, texts.size());
    settle(other);
    for (const ElementPtr& combo : {box, keyed}) {
        EXPECT_EQ(controls::ItemsControl::built_containers(combo).size(), 0u);
        EXPECT_EQ(shown(combo, "SelectionBoxItem"), "Zone 5");
        EXPECT_TRUE(get(combo, "HasItems").is_true());
    }

    // A key on the closed box steps through the items, which it builds.
    ASSERT_TRUE(focus::set_focus(keyed));
    press(other, VK_DOWN);
    EXPECT_EQ(selected_index(keyed), "6");
    EXPECT_EQ(shown(keyed, "SelectionBoxItem"), "Zone 6");
    const ElementList keyed_items = controls::ItemsControl::built_containers(keyed);
    ASSERT_EQ(keyed_items.size(), 40u);
    EXPECT_TRUE(is_selected(keyed_items[6]));
    EXPECT_EQ(controls::ItemsControl::built_containers(box).size(), 0u) << "the other box still waits";

    // Opening shows every item in the drop-down's window, the selected one
    // selected and focused.
    const HostWindowPtr popup = open_and_wait(box);
    ASSERT_TRUE(popup);
    const ElementList items = controls::ItemsControl::built_containers(box);
    ASSERT_EQ(items.size(), 40u);
    for (std::size_t k = 0; k < items.size(); ++k) {
        EXPECT_EQ(shown(items[k], "Content"), fmt::format("Zone {}", k));
        EXPECT_EQ(is_selected(items[k]), k == 5) << k;
        EXPECT_EQ(Element::visual_root(items[k]), popup->root()) << k;
    }
    EXPECT_TRUE(focused(items[5]));
    const auto first = host::element_screen_rect(items[0]);
    ASSERT_TRUE(first);
    EXPECT_GT(first->height(), 0);
    set_open(box, false);
    ASSERT_TRUE(tests::pump_until([] { return popup_windows().empty(); }));

    // Closed again, the built items follow the list as any items control's do.
    texts.push_back(Value::string("Zone 40"));
    set_local(box, "Items", Value::array(texts));
    const ElementList now = controls::ItemsControl::built_containers(box);
    ASSERT_EQ(now.size(), 41u);
    EXPECT_EQ(now[5], items[5]) << "an item that stays keeps its container";
    EXPECT_TRUE(is_selected(now[5]));
}

TEST_F(DropDownPopups, ABoxTakenOutOfTheViewWhileOpenTakesItsWindowAlong) {
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const HWND hwnd = shown->hwnd();
    Element::remove_child(root, a);
    a = nullptr;
    HostWindow::update(window);
    tests::pump_pending();
    EXPECT_FALSE(controls::tracked_drop_down());
    EXPECT_FALSE(IsWindow(hwnd));
    EXPECT_EQ(popup_windows(), std::vector<HWND>{});
}

TEST_F(DropDownPopups, TheWindowDeactivatedOrTheBoxHiddenOrDisabledClosesTheDropDownAndItsWindow) {
    const struct {
        const char* what;
        std::function<void()> change, undo;
    } cases[] = {
        {"the window deactivated", [&] { send(window, WM_ACTIVATE, WA_INACTIVE, 0); }, [] {}},
        {"the window minimised", [&] { send(window, WM_SIZE, SIZE_MINIMIZED, 0); }, [] {}},
        {"the box collapsed", [&] { set_local(a, "Visibility", Value::enumeration(EnumType::Visibility, 2)); },
         [&] { Element::clear_value(a, property_of(a, "Visibility"), layer::local); }},
        {"the box disabled", [&] { set_local(a, "IsEnabled", Value::boolean(false)); },
         [&] { Element::clear_value(a, property_of(a, "IsEnabled"), layer::local); }},
    };
    for (const auto& c : cases) {
        const HostWindowPtr shown = open_and_wait(a);
        ASSERT_TRUE(shown) << c.what;
        const HWND hwnd = shown->hwnd();
        c.change();
        settle(window);
        tests::pump_pending();
        EXPECT_FALSE(is_open(a)) << c.what;
        EXPECT_FALSE(IsWindow(hwnd)) << c.what;
        c.undo();
        settle(window);
    }
    EXPECT_EQ(popup_windows(), std::vector<HWND>{});
}

TEST_F(DropDownPopups, AfterAnOutsidePressTheKeysAreTheClosedBoxsAgain) {
    ASSERT_TRUE(focus::set_focus(a));
    press(window, VK_F4);
    ASSERT_TRUE(tests::pump_until([&] { return drop_down_window(a) != nullptr; }));
    hook_sees(WM_LBUTTONDOWN, {700, 500});
    tests::pump_pending();
    ASSERT_FALSE(is_open(a));
    EXPECT_EQ(focus::focused_element(root), a);
    press(window, VK_DOWN);
    EXPECT_EQ(selected_index(a), "2") << "Down on the closed box selects the next item";
    EXPECT_FALSE(is_open(a));
}

TEST_F(DropDownPopups, ADisabledItemInTheDropDownTakesNoClick) {
    const ElementList items = controls::ItemsControl::item_containers(a);
    set_local(items[2], "IsEnabled", Value::boolean(false));
    const HostWindowPtr shown = open_and_wait(a);
    ASSERT_TRUE(shown);
    const POINT third = screen_point(items[2]);
    hook_sees(WM_LBUTTONDOWN, third);
    mouse_at(shown, WM_LBUTTONDOWN, third);
    mouse_at(shown, WM_LBUTTONUP, third);
    tests::pump_pending();
    EXPECT_TRUE(is_open(a));
    EXPECT_EQ(selected_index(a), "1");
    EXPECT_TRUE(IsWindow(shown->hwnd()));
}

TEST_F(DropDownPopups, KeysOnTheOpenDropDown) {
    const ElementList items = controls::ItemsControl::item_containers(a);
    ASSERT_TRUE(focus::set_focus(a));
    const auto alt_key = [&](UINT key) {
        hold({});
        send(window, WM_SYSKEYDOWN, key, 1 | (1 << 29));
        send(window, WM_SYSKEYUP, key, 0xC0000001 | (1 << 29));
    };
    const auto wait_for_window = [&] {
        return tests::pump_until([&] { return drop_down_window(a) != nullptr; });
    };
    const auto wait_until_gone = [&] { return tests::pump_until([] { return popup_windows().empty(); }); };

    // F4 opens the popup with the selected item focused; the arrows move
    // the focus in it, Enter selects the focused item and closes.
    press(window, VK_F4);
    ASSERT_TRUE(wait_for_window());
    EXPECT_TRUE(focused(items[1]));
    press(window, VK_DOWN);
    EXPECT_TRUE(focused(items[2]));
    press(window, VK_UP);
    press(window, VK_UP);
    EXPECT_TRUE(focused(items[0]));
    press(window, VK_DOWN);
    press(window, VK_DOWN);
    press(window, VK_DOWN);
    press(window, VK_DOWN);
    EXPECT_TRUE(focused(items[3])) << "Down stops at the last item";
    EXPECT_EQ(selected_index(a), "1") << "moving the focus selects nothing";
    press(window, VK_RETURN);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(selected_index(a), "3");
    EXPECT_EQ(focus::focused_element(root), a);
    EXPECT_TRUE(wait_until_gone());

    // Alt+Down opens, Escape closes without selecting.
    alt_key(VK_DOWN);
    ASSERT_TRUE(wait_for_window());
    EXPECT_TRUE(focused(items[3]));
    press(window, VK_UP);
    press(window, VK_ESCAPE);
    EXPECT_FALSE(is_open(a));
    EXPECT_EQ(selected_index(a), "3");
    EXPECT_TRUE(wait_until_gone());

    // Alt+Down and F4 close an open drop-down as well.
    for (const bool with_alt : {true, false}) {
        alt_key(VK_DOWN);
        ASSERT_TRUE(wait_for_window());
        if (with_alt) alt_key(VK_DOWN);
        else press(window, VK_F4);
        EXPECT_FALSE(is_open(a)) << with_alt;
        EXPECT_TRUE(wait_until_gone()) << with_alt;
    }
    EXPECT_EQ(log.take(), (Lines{"A:DropDownOpened", "A:DropDownClosed", "A:DropDownOpened", "A:DropDownClosed",
                                 "A:DropDownOpened", "A:DropDownClosed", "A:DropDownOpened", "A:DropDownClosed"}));
}

}  // namespace
