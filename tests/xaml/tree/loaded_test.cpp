/*
 * Checks when Loaded and Unloaded are raised as elements are inserted, moved and removed, and how
 * long a removed element lives. EventLog makes named elements whose handlers record each event as
 * "Event Name", and take both returns and clears the record. Insertions and removals in a loaded
 * tree are only recorded after run_dispatcher, while visit_subtree with raise_loaded or
 * raise_unloaded marks a tree shown or hidden right away. The last test checks the root registry:
 * order of registration, duplicates, registration during iteration, and dropped roots.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tree_support.h"
#include "xaml/tree/attachments.h"

namespace {

using namespace xaml;
using xaml::test::make;
using xaml::test::run_dispatcher;

// Records the Loaded and Unloaded events of the elements it watches.
struct EventLog {
    // Makes an element, names it, and hooks both events with a handler that appends the event name
    // and the element's name to events.
    ElementPtr watch(std::string_view type_name, std::string_view name) {
        ElementPtr e = make(type_name);
        Element::set_name(e, make_text(name));
        for (const char* event : {"Loaded", "Unloaded"})
            Element::add_handler(e, event, [this](const ElementPtr& el, EventArgs& args) {
                events.push_back(*args.name + " " + *Element::name(el));
            });
        return e;
    }
    // Returns the events recorded so far and leaves the log empty for the next check.
    std::vector<std::string> take() { return std::exchange(events, {}); }

    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

// Marks a fresh Border as shown by raising Loaded over its subtree, then discards that event so
// tests start with an empty log.
ElementPtr loaded_root(EventLog& log, std::string_view name) {
    ElementPtr root = log.watch("Border", name);
    Element::visit_subtree(root, tree::raise_loaded);
    log.take();
    return root;
}

TEST(LoadedEvents, InsertingIntoALoadedTreeRaisesLoadedLaterParentsFirst) {
    EventLog log;
    const ElementPtr root = loaded_root(log, "Root");
    const ElementPtr panel = log.watch("StackPanel", "Panel");
    Element::add_child(panel, log.watch("Border", "A"));
    Element::add_child(panel, log.watch("Border", "B"));
    Element::add_child(root, panel);
    // The panel and its two children are loaded only by the dispatcher, parent before children,
    // and a second run finds nothing left to raise.
    EXPECT_TRUE(log.events.empty());  // never inside the insertion
    run_dispatcher();
    EXPECT_EQ(log.take(), (Events{"Loaded Panel", "Loaded A", "Loaded B"}));
    run_dispatcher();
    EXPECT_TRUE(log.events.empty());
}

TEST(LoadedEvents, ATreeThatIsNotShownRaisesNothingUntilItsWindowShowsIt) {
    EventLog log;
    const ElementPtr root = log.watch("Border", "Root");
    const ElementPtr child = log.watch("Border", "Child");
    Element::add_child(root, child);
    run_dispatcher();
    EXPECT_TRUE(log.events.empty());
    Element::visit_subtree(root, tree::raise_loaded);
    // Raising Loaded on an already loaded tree adds no events, so each element appears once;
    // Unloaded also runs from the root down.
    Element::visit_subtree(root, tree::raise_loaded);  // a second showing raises nothing
    EXPECT_EQ(log.take(), (Events{"Loaded Root", "Loaded Child"}));
    Element::visit_subtree(root, tree::raise_unloaded);
    EXPECT_EQ(log.take(), (Events{"Unloaded Root", "Unloaded Child"}));
}

TEST(LoadedEvents, MovingBetweenLoadedTreesBeforeTheDispatcherRunsRaisesNothing) {
    EventLog log;
    const ElementPtr first = loaded_root(log, "First");
    const ElementPtr second = loaded_root(log, "Second");
    const ElementPtr child = log.watch("Border", "Child");
    Element::add_child(first, child);
    run_dispatcher();
    EXPECT_EQ(log.take(), (Events{"Loaded Child"}));

    // The child leaves one loaded tree and joins another before the dispatcher runs, so it stays
    // loaded and neither event is raised.
    Element::remove_child(first, child);
    Element::add_child(second, child);
    run_dispatcher();
    EXPECT_TRUE(log.events.empty());

    // Moved into a tree that is not shown: it is unloaded.
    const ElementPtr hidden = log.watch("Border", "Hidden");
    Element::add_child(hidden, child);
    run_dispatcher();
    EXPECT_EQ(log.take(), (Events{"Unloaded Child"}));
}

// The removed child is kept alive after its last local pointer is gone, until the dispatcher has
// raised its Unloaded; only then does it expire.
TEST(LoadedEvents, ARemovedLoadedChildLivesUntilItsUnloadedWasRaised) {
    EventLog log;
    const ElementPtr root = loaded_root(log, "Root");
    ElementWeak weak;
    {
        const ElementPtr child = log.watch("Border", "Child");
        weak = ElementWeak(child);
        Element::add_child(root, child);
        run_dispatcher();
        log.take();
        Element::remove_child(root, child);
    }
    EXPECT_FALSE(weak.expired());
    run_dispatcher();
    EXPECT_EQ(log.take(), (Events{"Unloaded Child"}));
    EXPECT_TRUE(weak.expired());
}

TEST(LoadedEvents, RemovingAChildThatWasNeverLoadedRaisesNothing) {
    EventLog log;
    const ElementPtr root = log.watch("Border", "Root");
    const ElementPtr child = log.watch("Border", "Child");
    Element::add_child(root, child);
    Element::remove_child(root, child);
    run_dispatcher();
    EXPECT_TRUE(log.events.empty());
    // Raising Unloaded by hand on a never loaded element neither records an event nor creates a
    // LoadedState attachment on it.
    tree::raise_unloaded(child);
    EXPECT_TRUE(log.events.empty());
    EXPECT_FALSE(Element::attachment<LoadedState>(child));
}

TEST(LoadedEvents, AnInsertedChildRemovedAgainBeforeTheDispatcherRunsIsNotLoaded) {
    EventLog log;
    const ElementPtr root = loaded_root(log, "Root");
    const ElementPtr child = log.watch("Border", "Child");
    Element::add_child(root, child);
    Element::remove_child(root, child);
    run_dispatcher();
    EXPECT_TRUE(log.events.empty());
}

// Registering a root a second time keeps its first place; roots registered inside the callback are
// not visited in that pass, and the registry does not keep roots alive, so dropping c or the roots
// the callbacks made removes them from the next pass.
TEST(RegisteredRoots, EachLiveRootOnceInRegistrationOrder) {
    tests::run_on_new_thread([] {
        const ElementPtr a = make("Border");
        const ElementPtr b = make("Border");
        ElementPtr c = make("Border");
        tree::register_root(a);
        tree::register_root(b);
        tree::register_root(a);
        tree::register_root(c);
        ElementList seen;
        tree::for_each_root([&](const ElementPtr& root) {
            seen.push_back(root);
            tree::register_root(make("Border"));  // a callback may register roots
        });
        EXPECT_EQ(seen, (ElementList{a, b, c}));
        c.reset();
        seen.clear();
        tree::for_each_root([&](const ElementPtr& root) { seen.push_back(root); });
        EXPECT_EQ(seen, (ElementList{a, b}));  // the roots the callbacks made are gone too
    });
}

}  // namespace
