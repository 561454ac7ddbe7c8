// Routes, tunnelling and bubbling walks, the handled flag, and the
// arguments of mouse events.

#include <gtest/gtest.h>

#include "window_support.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class RoutedEvents : public WindowTest {};

// Dereferences each element's name, so every element in the route must have been given one.
std::vector<std::string> names_of(const ElementList& route) {
    std::vector<std::string> names;
    for (const ElementPtr& e : route) names.push_back(*Element::name(e));
    return names;
}

// Sets only the name and the source; every other field keeps the EventArgs default.
EventArgs args_for(std::string_view name, const ElementPtr& source) {
    EventArgs args;
    args.name = make_text(name);
    args.source = source;
    return args;
}

// A route climbs visual parents and, from an element with no parent, continues through its logical
// parent: the tooltip has no parent, so the route goes from tip to owner.
TEST_F(RoutedEvents, RoutesClimbParentsThenLogicalParents) {
    const ElementPtr root = named("StackPanel", "root");
    const ElementPtr owner = named("Button", "owner");
    Element::add_child(root, owner);
    const ElementPtr tip = named("ToolTip", "tip");
    const ElementPtr text = named("TextBlock", "text");
    Element::add_child(tip, text);
    ASSERT_TRUE(Element::set_logical_parent(tip, owner));

    EXPECT_EQ(names_of(host::route_of(root)), (std::vector<std::string>{"root"}));
    EXPECT_EQ(names_of(host::route_of(text)), (std::vector<std::string>{"text", "tip", "owner", "root"}));

    // An opened context menu ends its own route.
    static ElementPtr open_menu;
    open_menu = tip;
    change_hooks([](host::Hooks& h) { h.is_open_context_menu = [](const ElementPtr& e) { return e == open_menu; }; });
    // Once tip counts as an open context menu, the route stops at tip and never reaches owner or
    // root.
    EXPECT_EQ(names_of(host::route_of(text)), (std::vector<std::string>{"text", "tip"}));
    open_menu = nullptr;
}

TEST_F(RoutedEvents, TunnelRunsRootFirstAndBubbleSourceFirstUntilHandled) {
    const ElementList c = chain({"StackPanel", "Border", "Button"});
    // Names the chain a, b and c from the root down, so the log reads in route order.
    for (std::size_t i = 0; i < c.size(); ++i) Element::set_name(c[i], make_text(std::string(1, char('a' + i))));
    EventLog log;
    for (const ElementPtr& e : c) log.watch(e, {"Ping"});

    EventArgs down = args_for("Ping", c[2]);
    host::tunnel(down);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"a:Ping", "b:Ping", "c:Ping"}));
    EventArgs up = args_for("Ping", c[2]);
    host::bubble(up);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c:Ping", "b:Ping", "a:Ping"}));

    // Two handlers on b, the first handles: the second and a do not run.
    Element::add_handler(c[1], "Ping", [](const ElementPtr&, EventArgs& args) { args.handled = true; });
    // Added after the handler that sets handled, so during bubbling it never runs; only
    // raise_event below shows it.
    Element::add_handler(c[1], "Ping", [&](const ElementPtr&, EventArgs&) { log.lines.push_back("b:late"); });
    EventArgs stopped = args_for("Ping", c[2]);
    host::bubble(stopped);
    EXPECT_TRUE(stopped.handled);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c:Ping", "b:Ping"}));

    // Direct events run every handler of the one element.
    Element::raise_event(c[1], "Ping");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"b:Ping", "b:late"}));
}

TEST_F(RoutedEvents, HandlersAddedDuringTheWalkWaitForTheNextEvent) {
    const ElementPtr parent = named("Border", "p");
    const ElementPtr child = named("Border", "c");
    Element::add_child(parent, child);
    EventLog log;
    Element::add_handler(child, "Ping", [&](const ElementPtr& e, EventArgs&) {
        log.lines.push_back("c:first");
        // The handler added here is not run during the current walk; the second bubble runs it.
        Element::add_handler(e, "Ping", [&](const ElementPtr&, EventArgs&) { log.lines.push_back("c:added"); });
        // Moving the child away does not change this event's route.
        Element::remove_child(parent, e);
    });
    log.watch(parent, {"Ping"});
    EventArgs args = args_for("Ping", child);
    host::bubble(args);
    // The parent is still reached although the child was removed during the walk. On the second
    // bubble the child has no parent, so only its own two handlers run.
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c:first", "p:Ping"}));
    EventArgs again = args_for("Ping", child);
    host::bubble(again);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c:first", "c:added"}));
}

TEST_F(RoutedEvents, BubblingMatchesNamesExactlyAndRunsEachRegistration) {
    const ElementPtr parent = named("Border", "p");
    const ElementPtr child = named("Border", "c");
    Element::add_child(parent, child);
    EventLog log;
    // KeyDown is watched twice and "keydown" once: the duplicate registration logs twice, and the
    // lowercase name never matches.
    log.watch(child, {"KeyDown", "KeyDown", "keydown"});
    // Added while the event is at the child: the parent is reached later.
    Element::add_handler(child, "KeyDown", [&](const ElementPtr&, EventArgs&) { log.watch(parent, {"KeyDown"}); });
    EventArgs args = args_for("KeyDown", child);
    host::bubble(args);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"c:KeyDown", "c:KeyDown", "p:KeyDown"}));

    // Arguments that come handled reach no handler.
    EventArgs handled = args_for("KeyDown", child);
    handled.handled = true;
    host::bubble(handled);
    EXPECT_EQ(log.take(), std::vector<std::string>{});
}

TEST_F(RoutedEvents, AHandledPreviewKeepsTheBubblingPartnerFromRunning) {
    const ElementPtr parent = named("Border", "p");
    const ElementPtr child = named("Border", "c");
    Element::add_child(parent, child);
    EventLog log;
    log.watch(parent, {"PreviewPing", "Ping"});
    log.watch(child, {"PreviewPing", "Ping"});
    EventArgs pair = args_for("Ping", child);
    // raise_pair runs PreviewPing tunnelling from the root, then Ping bubbling from the source.
    host::raise_pair(pair);
    EXPECT_EQ(log.take(), (std::vector<std::string>{"p:PreviewPing", "c:PreviewPing", "c:Ping", "p:Ping"}));

    // Marking the preview handled at the parent stops the rest of the tunnel and keeps the
    // bubbling Ping from running at all.
    Element::add_handler(parent, "PreviewPing", [](const ElementPtr&, EventArgs& args) { args.handled = true; });
    EventArgs blocked = args_for("Ping", child);
    host::raise_pair(blocked);
    EXPECT_TRUE(blocked.handled);
    // After raise_pair the arguments carry the bubbling name again, even though only the preview
    // ran.
    EXPECT_EQ(*blocked.name, "Ping");
    EXPECT_EQ(log.take(), (std::vector<std::string>{"p:PreviewPing"}));
}

TEST_F(RoutedEvents, MouseArgumentsCarryPositionButtonAndKeys) {
    const ElementPtr e = make("Border");
    // Position 1.5,2.5, button 2 and click count 1; the wheel delta, handled flag and payload keep
    // their empty values.
    const EventArgs args = host::mouse_event_args("MouseDown", e, 1.5, 2.5, 2, 1);
    EXPECT_EQ(*args.name, "MouseDown");
    EXPECT_EQ(args.source, e);
    EXPECT_EQ(args.x, 1.5);
    EXPECT_EQ(args.y, 2.5);
    EXPECT_EQ(args.button, 2);
    EXPECT_EQ(args.click_count, 1u);
    EXPECT_EQ(args.wheel_delta, 0);
    EXPECT_FALSE(args.handled);
    EXPECT_TRUE(args.payload.is_unset());
    // Shift and Ctrl come from the high bit of the current key state, so the test compares against
    // the same reading.
    EXPECT_EQ(args.shift, (GetKeyState(VK_SHIFT) & 0x8000) != 0);
    EXPECT_EQ(args.ctrl, (GetKeyState(VK_CONTROL) & 0x8000) != 0);
}

}  // namespace
