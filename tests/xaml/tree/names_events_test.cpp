/*
 * Tests name scopes, the "Type#Name" display form and direct events on the element tree. Each test
 * builds a small tree with the shared `make` and `named` helpers and registers names with
 * `register_name`. It then checks what `find_name` returns, which walks up the tree, and what
 * `lookup_name` returns, which reads only one element's own table. The event tests attach handlers
 * with `add_handler`, raise them with `raise_event` and log each call in local vectors. The
 * code-behind tests route those events by handler name, through the connector classes, to a
 * routine that may hold an owner.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../types/colliding_keys.h"
#include "tree_support.h"
#include "xaml/tree/attachments.h"

namespace {

using namespace xaml;
using xaml::test::make;
using xaml::test::named;

// Shows a null result as "none", so a missing element can be compared as text in the case tables.
std::string display_of(const ElementPtr& e) { return e ? Element::fmt_display(e) : "none"; }

TEST(NameScopes, FindNameWalksScopesUpToTheFirstTemplatedElement) {
    // window (scope: Target, WindowOnly) > control (scope: Target) > part (made
    // from the control's template) > inside; a tooltip owned by the control.
    const ElementPtr window = named("Border", "Window");
    const ElementPtr window_target = named("Border", "WindowTarget");
    const ElementPtr control = named("Button", "Control");
    const ElementPtr control_target = named("Border", "Target");
    const ElementPtr part = named("Border", "Part");
    const ElementPtr inside = named("TextBlock", "Inside");
    const ElementPtr tip = named("ToolTip", "Tip");
    const ElementPtr tip_text = named("TextBlock", "TipText");
    Element::add_child(window, control);
    Element::add_child(control, part);
    // This marks `part` as made from the control's template. Because of it, a search that starts
    // at `part` uses the control's scope, and a search from `inside` stops at `part`.
    Element::set_templated_parent(part, control);
    Element::add_child(part, inside);
    Element::add_child(tip, tip_text);
    // The tooltip is no child of the control. The logical parent link alone lets a search from
    // `tip_text` reach the control's scope and then the window's.
    Element::set_logical_parent(tip, control);
    // The same element is registered under two names in one scope, and lookups go by the name
    // only.
    Element::register_name(window, "Target", window_target);
    Element::register_name(window, "WindowOnly", window_target);
    Element::register_name(control, "Target", control_target);

    struct Case {
        ElementPtr from;
        const char* name;
        const char* found;
    } cases[] = {
        {part, "Target", "Border#Target"},      // the templated parent's own scope
        {part, "WindowOnly", "none"},           // and nothing above it
        {inside, "WindowOnly", "none"},         // stops at the element made from a template
        {inside, "Target", "none"},             // `part` has no scope of its own
        {control, "Target", "Border#Target"},   // its own scope
        {control, "WindowOnly", "Border#WindowTarget"},
        {tip_text, "WindowOnly", "Border#WindowTarget"},  // through the tooltip's owner
        {window, "Missing", "none"},
    };
    // Each failure message names the starting element and the searched name, since a row's
    // expected text alone doesn't say which row failed.
    for (const Case& c : cases)
        EXPECT_EQ(display_of(Element::find_name(c.from, c.name)), c.found) << display_of(c.from) << " " << c.name;
    // Compares pointers as well: `part` and `tip_text` both resolve "Target" to the control's
    // entry, not the window's entry of the same name, because the nearest scope answers first.
    EXPECT_EQ(Element::find_name(part, "Target"), control_target);
    EXPECT_EQ(Element::find_name(tip_text, "Target"), control_target);
    // The window's own table has "Target". `part` has no table at all, so the same name gives
    // nothing there.
    EXPECT_EQ(Element::lookup_name(window, "Target"), window_target);
    EXPECT_FALSE(Element::lookup_name(part, "Target"));
}

TEST(NameScopes, TheLaterRegistrationWinsAndDeadElementsAreNotFound) {
    const ElementPtr scope = make("UserControl");
    const ElementPtr first = named("Border", "First");
    const ElementPtr second = named("Border", "Second");
    Element::register_name(scope, "Part", first);
    // Registering "Part" a second time replaces the entry, so the lookup below returns `second`.
    Element::register_name(scope, "Part", second);
    EXPECT_EQ(Element::lookup_name(scope, "Part"), second);
    EXPECT_FALSE(Element::lookup_name(scope, "part"));  // exact comparison
    {
        // `gone` is owned here and by the tree. After `remove_child` and the end of this block,
        // the test holds no owner of it.
        ElementPtr gone = named("Border", "Gone");
        Element::add_child(scope, gone);
        Element::register_name(scope, "Gone", gone);
        EXPECT_EQ(Element::find_name(scope, "Gone"), gone);
        Element::remove_child(scope, gone);
    }
    // Neither lookup finds the released element, so a scope entry alone does not keep an element
    // reachable.
    EXPECT_FALSE(Element::lookup_name(scope, "Gone"));
    EXPECT_FALSE(Element::find_name(scope, "Gone"));
}

// Names a hostile view chose to collide under the library's string hash
// cost a scope no more than any others. Counts the table nodes visited.
TEST(NameScopes, NamesChosenToCollideCostLinearWork) {
    // The helper gives names that collide under the library's string hash. The two assertions pin
    // both the count and the collision, so the bound below is checked on the worst case.
    const std::vector<std::string> names = test::colliding_texts(12);
    ASSERT_EQ(names.size(), 4096u);
    ASSERT_TRUE(test::collide_in_library_hash(names));
    const ElementPtr scope = make("UserControl");
    const ElementPtr element = make("Border");
    for (const std::string& name : names) Element::register_name(scope, name, element);
    // With 4096 names the limit is 16384 probes, about four per name, so the total work must grow
    // linearly with the number of names.
    EXPECT_LE(Element::name_scope_probes(scope), 4 * names.size());
    // Spot-checks the first, a middle and the last name, then a name that was never registered.
    for (const std::size_t i : {std::size_t{0}, std::size_t{1234}, names.size() - 1})
        EXPECT_EQ(Element::lookup_name(scope, names[i]), element);
    EXPECT_FALSE(Element::lookup_name(scope, "other"));
}

TEST(NameScopes, DisplayNamesAndNamePredicate) {
    // An unnamed element shows as its type alone, and a named one as "Type#Name".
    EXPECT_EQ(Element::fmt_display(make("Border")), "Border");
    EXPECT_EQ(Element::fmt_display(named("Button", "Ok")), "Button#Ok");
    const ElementPtr panel = make("StackPanel");
    const ElementPtr ok = named("Button", "Ok");
    Element::add_child(panel, named("Button", "Cancel"));
    Element::add_child(panel, ok);
    // `name_equals` builds a predicate for `find_descendant`. "OK" misses "Ok" because names
    // compare case-sensitively.
    EXPECT_EQ(Element::find_descendant(panel, tree::name_equals("Ok")), ok);
    EXPECT_FALSE(Element::find_descendant(panel, tree::name_equals("OK")));
}

TEST(DirectEvents, EveryHandlerRunsInOrderWhateverTheHandledFlag) {
    const ElementPtr button = make("Button");
    std::vector<std::string> calls;
    // This handler also checks the defaults of a raise that carries no mouse data: no button, an x
    // of 0, a click count of 0 and an unset payload.
    Element::add_handler(button, "Click", [&](const ElementPtr& e, EventArgs& args) {
        EXPECT_EQ(e, button);
        EXPECT_EQ(args.source, button);
        EXPECT_EQ(*args.name, "Click");
        EXPECT_EQ(args.button, no_mouse_button);
        EXPECT_EQ(args.x, 0);
        EXPECT_EQ(args.click_count, 0u);
        EXPECT_TRUE(args.payload.is_unset());
        calls.push_back("first");
        // Marking the event handled does not stop the second Click handler. It only lets that
        // handler see the flag.
        args.handled = true;
    });
    // A handler for another event name, which must not run on Click.
    Element::add_handler(button, "MouseEnter", [&](const ElementPtr&, EventArgs&) { calls.push_back("other"); });
    Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs& args) {
        calls.push_back(args.handled ? "second saw handled" : "second");
    });
    // The returned args reflect every handler's changes, so the flag set by the first handler is
    // visible here.
    const EventArgs args = Element::raise_event(button, "Click");
    EXPECT_TRUE(args.handled);
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "second saw handled"}));
    EXPECT_TRUE(Element::handlers_for(button, "click").empty());  // names compare exactly
    // With no handlers attached, nothing sets the flag.
    EXPECT_FALSE(Element::raise_event(make("Border"), "Click").handled);
}

TEST(DirectEvents, HandlersAddedOrRemovedWhileRaisingCountFromTheNextEvent) {
    const ElementPtr button = make("Button");
    std::vector<std::string> calls;
    // Token of the handler that the first handler removes; 0 means there is nothing left to
    // remove.
    std::uint64_t doomed = 0;
    Element::add_handler(button, "Click", [&](const ElementPtr& e, EventArgs&) {
        calls.push_back("first");
        // Removing a handler during a raise does not affect that raise. `doomed` still runs this
        // time, because handlers run from the list as it was when the event began.
        if (doomed) Element::remove_handler(e, doomed);
        doomed = 0;
        // An added handler waits for the next raise as well. On the second raise `doomed` is 0, so
        // nothing is removed, and this adds yet another copy that would run only from a third
        // raise. That is why exactly one "added" appears below.
        Element::add_handler(e, "Click", [&](const ElementPtr&, EventArgs&) { calls.push_back("added"); });
    });
    // Added after the first handler, so it runs second.
    doomed = Element::add_handler(button, "Click", [&](const ElementPtr&, EventArgs&) { calls.push_back("doomed"); });
    Element::raise_event(button, "Click");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "doomed"}));
    calls.clear();
    Element::raise_event(button, "Click");
    EXPECT_EQ(calls, (std::vector<std::string>{"first", "added"}));
}

// A control of the application with code-behind handlers.
struct Control {
    // Log of handler runs that the tests compare.
    std::vector<std::string> ran;

    // Dispatches on the handler name string. "Ok_OnClick" logs the element's display form,
    // "Ok_OnMouseEnter" marks the event handled, and any other name does nothing.
    static void run_handler(const std::shared_ptr<Control>& control, std::string_view handler, const ElementPtr& element,
                            EventArgs& args) {
        if (handler == "Ok_OnClick") control->ran.push_back("ok on " + Element::fmt_display(element));
        else if (handler == "Ok_OnMouseEnter") args.handled = true;
        // Other names are not this control's: nothing happens.
    }
};

TEST(CodeBehind, EventAttributesCallTheControlsHandlersByName) {
    auto control = std::make_shared<Control>();
    const ElementPtr root = make("UserControl");
    const ElementPtr ok = named("Button", "Ok");
    Element::add_child(root, ok);
    // The connector holds the control through a weak_ptr, so the handlers it adds to elements do
    // not keep the control alive.
    CodeBehindConnector<std::weak_ptr<Control>> connector(control, &Control::run_handler);
    // Connects through the base interface so that the virtual path is the one tested.
    EventConnector& as_connector = connector;
    as_connector.connect(ok, "Click", "Ok_OnClick");
    as_connector.connect(ok, "MouseEnter", "Ok_OnMouseEnter");
    // `Control` has no such handler, yet the connection is still added.
    as_connector.connect(ok, "MouseLeave", "Ok_NoSuchHandler");
    EXPECT_EQ(Element::handlers_for(ok, "MouseLeave").size(), 1u);  // connected without checking the name

    Element::raise_event(ok, "Click");
    EXPECT_EQ(control->ran, (std::vector<std::string>{"ok on Button#Ok"}));
    EXPECT_TRUE(Element::raise_event(ok, "MouseEnter").handled);
    // The unknown name reaches `run_handler`, which ignores it: nothing is handled and nothing is
    // logged.
    const EventArgs unknown = Element::raise_event(ok, "MouseLeave");
    EXPECT_FALSE(unknown.handled);
    EXPECT_EQ(control->ran.size(), 1u);

    // Handlers hold the control weakly and do nothing once it is gone.
    std::weak_ptr<Control> weak = control;
    // Dropping the last shared owner ends the control. The handlers stay on `ok`, but the next
    // raise finds no control to call.
    control.reset();
    EXPECT_TRUE(weak.expired());
    EXPECT_FALSE(Element::raise_event(ok, "MouseEnter").handled);
}

TEST(CodeBehind, ControlsKeptOnElementsAndFreeRoutines) {
    // Static so that the capture-less lambdas below can reach it. It is cleared at the end because
    // it outlives the test.
    static std::vector<std::string> calls;
    const ElementPtr control = make("UserControl");
    const ElementPtr part = named("Button", "Part");
    Element::add_child(control, part);
    // Here the owner is an element held weakly, and the routine receives that owner as its first
    // argument.
    CodeBehindConnector<ElementWeak> by_element(
        ElementWeak(control), [](const ElementPtr& owner, std::string_view handler, const ElementPtr& e, EventArgs&) {
            calls.push_back(std::string(handler) + " of " + Element::fmt_display(owner) + " on " +
                            Element::fmt_display(e));
        });
    by_element.connect(part, "Click", "Part_OnClick");
    // A connector with no owner at all: the routine gets only the handler name, the element and
    // the args.
    FreeCodeBehindConnector free([](std::string_view handler, const ElementPtr& e, EventArgs&) {
        calls.push_back(std::string(handler) + " on " + Element::fmt_display(e));
    });
    free.connect(part, "Click", "Month_OnClick");
    // Both connections are Click handlers on `part`, so one raise runs both, in the order they
    // were connected.
    Element::raise_event(part, "Click");
    EXPECT_EQ(calls, (std::vector<std::string>{"Part_OnClick of UserControl on Button#Part",
                                               "Month_OnClick on Button#Part"}));
    calls.clear();
}

}  // namespace
