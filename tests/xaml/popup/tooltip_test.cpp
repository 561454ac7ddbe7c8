// Tooltips: the delays and the duration, the owner under the pointer, the
// placement mode's sources, reuse of built ToolTip elements, a ToolTip kept
// as a resource, what cancels a tooltip, its timers on the dispatcher, and a
// window that cannot be made.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "../styling/styling_support.h"
#include "popup_support.h"
#include "support/log_capture.h"

namespace {

using namespace xaml;
using namespace xaml::test;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;
using Intervals = std::vector<std::uint32_t>;

// root (Canvas) > tipped (a Button at 10, 10, 60 x 20 with the ToolTip
// "Hello") and other (a Button at 100, 10 with the ToolTip "Other").
class ToolTip : public PopupTest {
protected:
    void SetUp() override {
        PopupTest::SetUp();
        root = named("Canvas", "root");
        tipped = button_on(root, 10, 10, 60, 20);
        Element::set_name(tipped, make_text("tipped"));
        set(tipped, "FrameworkElement", "ToolTip", Value::string("Hello"));
        other = button_on(root, 100, 10, 60, 20);
        Element::set_name(other, make_text("other"));
        set(other, "FrameworkElement", "ToolTip", Value::string("Other"));
        window = window_over(root);
    }

    void move(double x, double y) { mouse(window, WM_MOUSEMOVE, x, y); }
    void over_tipped() { move(40, 20); }
    void over_other() { move(130, 20); }
    void over_nothing() { move(190, 90); }

    static std::uint32_t initial_delay() { return 400; }

    // The window of the open tooltip.
    static HostWindowPtr tooltip_window() {
        const ElementPtr tip = tooltip::open_tooltip();
        for (const auto& [content, window] : popup::open_popups())
            if (content == tip) return window;
        return nullptr;
    }

    ElementPtr root, tipped, other;
    HostWindowPtr window;
    EventLog log;
private:
    // Its popups are topmost windows, a tooltip where the pointer rests:
    // they may cover what another test clicks.
    tests::DesktopLock input_lock_{tests::DesktopLock::foreground_and_input};
};

TEST_F(ToolTip, ATextToolTipShowsAfterTheInitialDelayAndHidesAfterItsDuration) {
    over_tipped();
    EXPECT_EQ(FakeClock::pending(), Intervals{initial_delay()});
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    move(45, 22);
    EXPECT_EQ(FakeClock::pending(), Intervals{initial_delay()}) << "moving within the owner changes nothing";

    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    const ElementPtr tip = tooltip::open_tooltip();
    ASSERT_TRUE(tip);
    EXPECT_EQ(tip->type_id(), type("ToolTip"));
    EXPECT_EQ(*Element::get_value(tip, PropertyIds::get().content_control_content).as_string(), "Hello");
    EXPECT_EQ(Element::logical_parent(tip), tipped);
    EXPECT_TRUE(Element::get_bool(tip, PropertyIds::get().tool_tip_is_open));
    EXPECT_EQ(Element::get_value(tip, PropertyIds::get().tool_tip_placement_target).as_element(), tipped);
    const HostWindowPtr shown = tooltip_window();
    ASSERT_TRUE(shown);
    EXPECT_EQ(class_of(shown->hwnd()), L"Tallowin_Popup");
    EXPECT_EQ(static_cast<DWORD>(GetWindowLongW(shown->hwnd(), GWL_EXSTYLE)), 0x080000A8u | WS_EX_LAYERED);
    EXPECT_EQ(GetWindow(shown->hwnd(), GW_OWNER), window->hwnd());
    EXPECT_EQ(FakeClock::pending(), Intervals{5000});

    log.watch(tip, {"Closed"});
    ASSERT_TRUE(FakeClock::fire(5000));
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    EXPECT_EQ(log.take(), Lines{"ToolTip:Closed"});
    EXPECT_FALSE(Element::get_bool(tip, PropertyIds::get().tool_tip_is_open));
    // It does not come back while the pointer stays on the owner.
    move(50, 20);
    EXPECT_EQ(FakeClock::pending(), Intervals{});
}

// Opening a tooltip while another is open closes the earlier one first:
// it is unloaded, raises Closed and its window goes, so one tooltip shows.
TEST_F(ToolTip, OpeningATooltipClosesTheOpenOneFirst) {
    tooltip::open(tipped);
    const ElementPtr first = tooltip::open_tooltip();
    const HostWindowPtr first_window = tooltip_window();
    ASSERT_TRUE(first && first_window);
    log.watch(first, {"Unloaded", "Closed"});

    tooltip::open(other);
    const ElementPtr second = tooltip::open_tooltip();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(log.take(), (Lines{"ToolTip:Unloaded", "ToolTip:Closed"}));
    EXPECT_FALSE(IsWindow(first_window->hwnd()));
    EXPECT_FALSE(Element::get_bool(first, PropertyIds::get().tool_tip_is_open));
    std::size_t tooltips = 0;
    for (const auto& [content, shown_in] : popup::open_popups())
        if (content->type_id() == type("ToolTip")) ++tooltips;
    EXPECT_EQ(tooltips, 1u);
    EXPECT_EQ(FakeClock::pending(), Intervals{5000}) << "the second one's duration only";

    // The same tooltip opened again shows once.
    log.watch(second, {"Unloaded", "Closed", "Loaded"});
    tooltip::open(other);
    EXPECT_EQ(log.take(), (Lines{"ToolTip:Unloaded", "ToolTip:Closed", "ToolTip:Loaded"}));
    EXPECT_EQ(tooltip::open_tooltip(), second);
    EXPECT_EQ(popup::open_popups().size(), 1u);
}

TEST_F(ToolTip, TheNextToolTipFollowsAtOnceWithinTheBetweenShowDelay) {
    over_tipped();
    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    over_other();
    EXPECT_EQ(tooltip::open_tooltip(), nullptr) << "the first closes when the pointer moves on";
    EXPECT_EQ(FakeClock::pending(), Intervals{1});
    ASSERT_TRUE(FakeClock::fire(1));
    EXPECT_EQ(*Element::get_value(tooltip::open_tooltip(), PropertyIds::get().content_control_content).as_string(),
              "Other");

    // Off every owner and back after the between delay: the initial delay again.
    over_nothing();
    FakeClock::advance(100ms);
    over_tipped();
    EXPECT_EQ(FakeClock::pending(), Intervals{initial_delay()});
    over_nothing();
    FakeClock::advance(99ms);
    set(tipped, "ToolTipService", "BetweenShowDelay", Value::int32(200));
    over_tipped();
    EXPECT_EQ(FakeClock::pending(), Intervals{1}) << "the owner's own between delay";
    over_nothing();
    set(tipped, "ToolTipService", "InitialShowDelay", Value::int32(0));
    set(tipped, "ToolTipService", "BetweenShowDelay", Value::int32(-5));
    over_tipped();
    EXPECT_EQ(FakeClock::pending(), Intervals{1}) << "a delay of 0 is 1";
}

TEST_F(ToolTip, TheOwnerIsTheNearestElementWithAToolTipThatMayShowIt) {
    // A child that switches its tooltip off hides its parent's too.
    const ElementPtr inner = named("Border", "inner");
    set(inner, "Border", "Background", solid(green_colour));
    set_size(inner, 20, 10);
    set(inner, "FrameworkElement", "ToolTip", Value::string("Inner"));
    set(inner, "ToolTipService", "IsEnabled", Value::boolean(false));
    Element::remove_child(tipped, Element::children(tipped).front());
    Element::add_child(tipped, inner);
    settle(window);
    move(15, 15);
    EXPECT_EQ(FakeClock::pending(), Intervals{});

    // A disabled owner shows its tooltip only when asked to.
    set(other, "UIElement", "IsEnabled", Value::boolean(false));
    over_other();
    EXPECT_EQ(FakeClock::pending(), Intervals{});
    set(other, "ToolTipService", "ShowOnDisabled", Value::boolean(true));
    over_nothing();
    over_other();
    EXPECT_EQ(FakeClock::pending(), Intervals{initial_delay()});
}

TEST_F(ToolTip, AToolTipsOwnPlacementWinsAndAStyleThatSaysMouseLeavesItToTheOwner) {
    const ElementPtr tip = make("ToolTip");
    set_size(tip, 30, 10);
    set(tipped, "FrameworkElement", "ToolTip", Value::from_element(tip));
    set(tipped, "ToolTipService", "Placement", enum_value(EnumType::PlacementMode, popup::mode::bottom));
    const auto shown_at = [&] {
        over_nothing();
        FakeClock::advance(1s);
        over_tipped();
        EXPECT_TRUE(FakeClock::fire(initial_delay()));
        const HostWindowPtr w = tooltip_window();
        EXPECT_TRUE(w);
        const RECT r = w ? window_rect(w->hwnd()) : RECT{};
        return std::pair<LONG, LONG>(r.left, r.top);
    };
    // The owner's Bottom: below it.
    EXPECT_EQ(shown_at(), std::make_pair(10L, 30L));
    // A style that says Mouse leaves the choice to the owner.
    const BuiltStyle mouse_style = build_style(R"(<Style %ns% TargetType="ToolTip">
        <Setter Property="Placement" Value="Mouse"/></Style>)");
    ASSERT_TRUE(mouse_style.style);
    set(tip, "FrameworkElement", "Style", Value::style(mouse_style.style));
    EXPECT_EQ(shown_at(), std::make_pair(10L, 30L));
    // A style that says Right.
    const BuiltStyle right_style = build_style(R"(<Style %ns% TargetType="ToolTip">
        <Setter Property="Placement" Value="Right"/></Style>)");
    set(tip, "FrameworkElement", "Style", Value::style(right_style.style));
    EXPECT_EQ(shown_at(), std::make_pair(70L, 10L));
    // Its own value wins over both, with both offsets added.
    set(tip, "ToolTip", "Placement", enum_value(EnumType::PlacementMode, popup::mode::top));
    set(tip, "ToolTip", "HorizontalOffset", Value::number(3));
    set(tipped, "ToolTipService", "HorizontalOffset", Value::number(4));
    EXPECT_EQ(shown_at(), std::make_pair(17L, 0L));
}

TEST_F(ToolTip, TheSameOwnerAndValueReuseTheBuiltToolTipAndANewValueBuildsAnother) {
    over_tipped();
    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    const ElementPtr first = tooltip::open_tooltip();
    ASSERT_TRUE(first);
    over_nothing();
    FakeClock::advance(1s);
    over_tipped();
    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    EXPECT_EQ(tooltip::open_tooltip(), first);
    over_nothing();
    set(tipped, "FrameworkElement", "ToolTip", Value::string("Changed"));
    FakeClock::advance(1s);
    over_tipped();
    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    const ElementPtr second = tooltip::open_tooltip();
    ASSERT_TRUE(second);
    EXPECT_NE(second, first);
    EXPECT_EQ(*Element::get_value(second, PropertyIds::get().content_control_content).as_string(), "Changed");
}

TEST_F(ToolTip, APressOrAContextMenuHidesTheToolTipAndNoneOpensWhileAMenuIsOpen) {
    over_tipped();
    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    ASSERT_TRUE(tooltip::open_tooltip());
    mouse(window, WM_LBUTTONDOWN, 40, 20);
    mouse(window, WM_LBUTTONUP, 40, 20);
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    EXPECT_EQ(FakeClock::pending(), Intervals{});
    over_tipped();
    EXPECT_EQ(FakeClock::pending(), Intervals{1}) << "the owner was forgotten: the next move waits again";

    ASSERT_TRUE(FakeClock::fire(1));
    ASSERT_TRUE(tooltip::open_tooltip());
    // An open menu puts a low-level mouse hook in.
    const ElementPtr menu = context_menu({menu_item("item")});
    popup::open_context_menu(tipped, menu);
    EXPECT_EQ(tooltip::open_tooltip(), nullptr) << "hidden at once";
    EXPECT_EQ(FakeClock::pending(), Intervals{});
    over_other();
    EXPECT_EQ(FakeClock::pending(), Intervals{});
    tooltip::open(other);
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    popup::close_context_menus();
}

TEST_F(ToolTip, OnTheDispatcherTheTimersEndThemselvesAndNoneOutlivesItsOwner) {
    popup::set_clock(popup::dispatcher_clock());
    const ElementPtr tip = named("ToolTip", "tip");
    set(tipped, "FrameworkElement", "ToolTip", Value::from_element(tip));
    set(tipped, "ToolTipService", "InitialShowDelay", Value::int32(1));
    set(tipped, "ToolTipService", "ShowDuration", Value::int32(1));
    const std::size_t timers = dispatcher::timer_count();
    log.watch(tip, {"Opened", "Closed"});
    over_tipped();
    EXPECT_EQ(dispatcher::timer_count(), timers + 1);
    ASSERT_TRUE(tests::pump_until([&] { return log.lines.size() == 2; }));
    EXPECT_EQ(log.take(), (Lines{"tip:Opened", "tip:Closed"}));
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    EXPECT_EQ(dispatcher::timer_count(), timers);

    // Leaving the window takes the pending timer along.
    set(other, "ToolTipService", "InitialShowDelay", Value::int32(60000));
    set(other, "ToolTipService", "BetweenShowDelay", Value::int32(0));
    over_other();
    EXPECT_EQ(dispatcher::timer_count(), timers + 1);
    send(window, WM_MOUSELEAVE);
    EXPECT_EQ(dispatcher::timer_count(), timers);

    // An owner that goes while its timer runs: the timer finds nothing.
    xaml::ElementWeak weak;
    {
        const ElementPtr gone = button_on(root, 10, 50, 60, 20);
        weak = xaml::ElementWeak(gone);
        set(gone, "FrameworkElement", "ToolTip", Value::string("Gone"));
        set(gone, "ToolTipService", "InitialShowDelay", Value::int32(1));
        settle(window);
        move(40, 60);
        EXPECT_EQ(dispatcher::timer_count(), timers + 1);
        Element::remove_child(root, gone);
    }
    EXPECT_TRUE(weak.expired());
    ASSERT_TRUE(tests::pump_until([&] { return dispatcher::timer_count() == timers; }));
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
}

TEST_F(ToolTip, AToolTipWhoseWindowCannotBeMadeIsNotShownAndTheServiceGoesOn) {
    tests::LogCapture captured;
    over_tipped();
    {
        RefusePopupWindows refuse;
        ASSERT_TRUE(FakeClock::fire(initial_delay()));
    }
    EXPECT_EQ(tooltip::open_tooltip(), nullptr);
    EXPECT_EQ(FakeClock::pending(), Intervals{}) << "no close timer for a tooltip that is not shown";
    EXPECT_FALSE(captured.texts().empty());
    over_other();
    ASSERT_TRUE(FakeClock::fire(initial_delay()));
    EXPECT_TRUE(tooltip::open_tooltip());
}

// A ToolTip written once in a dictionary and given by DynamicResource, as
// the themes give the start and show-desktop buttons theirs: the resource
// arrives as unbuilt markup, and the tooltip shown is that ToolTip with its
// own text, not a wrapper around the markup object. A new text of the
// application's dictionary (a change of language) shows at the next
// opening; a shared resource works the same way.
TEST_F(ToolTip, AToolTipKeptAsAResourceShowsItsOwnTextAndFollowsTheDictionary) {
    // The application's dictionary of this test, put back afterwards.
    struct OwnApplicationResources {
        DictionaryPtr before = resources::application_resources();
        OwnApplicationResources() { tree::set_application_resources(ResourceDictionary::create()); }
        ~OwnApplicationResources() { tree::set_application_resources(before); }
    } own_resources;
    const auto set_text = [](std::string_view text) {
        ResourceDictionary::insert(resources::application_resources(), ResourceKey::from_name("tip_text"),
                                   Value::string(std::string(text)));
    };
    set_text("Click here to begin");
    const NodePtr node = parse_view(R"(<Canvas %ns%>
  <Canvas.Resources>
    <ToolTip x:Key="Own" x:Shared="False" Content="{DynamicResource tip_text}"/>
    <ToolTip x:Key="Shared" Content="{DynamicResource tip_text}"/>
  </Canvas.Resources>
  <Button x:Name="start" Canvas.Left="10" Canvas.Top="10" Width="60" Height="20" ToolTip="{DynamicResource Own}"/>
  <Button x:Name="desk" Canvas.Left="100" Canvas.Top="10" Width="60" Height="20" ToolTip="{DynamicResource Shared}"/>
</Canvas>)");
    ASSERT_TRUE(node);
    const ElementPtr scene = Element::create(node->type);
    Element::apply_markup(scene, node, nullptr);
    const HostWindowPtr scene_window = window_over(scene);
    ASSERT_TRUE(scene_window);
    const auto text_of_tip = [] {
        const ElementPtr tip = tooltip::open_tooltip();
        if (!tip) return std::string("(no tooltip)");
        const Value content = Element::get_value(tip, PropertyIds::get().content_control_content);
        return content.as_string() ? std::string(*content.as_string()) : "(" + content.display() + ")";
    };
    for (const char* name : {"start", "desk"}) {
        SCOPED_TRACE(name);
        const ElementPtr owner = by_name(scene, name);
        ASSERT_TRUE(owner);
        tooltip::open(owner);
        const ElementPtr tip = tooltip::open_tooltip();
        ASSERT_TRUE(tip);
        EXPECT_EQ(text_of_tip(), "Click here to begin");
        EXPECT_EQ(Element::logical_parent(tip), owner);
        tooltip::close();

        set_text("Klicken Sie hier, um zu beginnen");
        Element::refresh_resource_references(scene);
        tooltip::open(owner);
        EXPECT_EQ(text_of_tip(), "Klicken Sie hier, um zu beginnen");
        tooltip::close();
        set_text("Click here to begin");
        Element::refresh_resource_references(scene);
    }
}

}  // namespace
