// What a pass costs on a tree shaped like a taskbar, counted in computed
// measures and arranges, and on a deep chain, counted in the walks towards
// the root that finding the scale and the rounding flag takes.

#include <gtest/gtest.h>

#include "layout_support.h"
#include "xaml/layout/layout.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class LayoutCost : public LayoutTest {};

struct Bar {
    ElementPtr root;
    ElementList buttons;
};

// A dock panel with a tray of 12 icons on the right and 60 task buttons
// filling the rest, each a bordered grid of an icon and a text.
Bar taskbar() {
    Bar bar{make("DockPanel"), {}};
    const ElementPtr tray = make("StackPanel");
    set(tray, "StackPanel", "Orientation", enum_value(EnumType::Orientation, 0));
    set(tray, "DockPanel", "Dock", enum_value(EnumType::Dock, 2));
    for (int i = 0; i < 12; ++i) Element::add_child(tray, sized(16, 16));
    Element::add_child(bar.root, tray);
    const ElementPtr tasks = make("WrapPanel");
    Element::add_child(bar.root, tasks);
    for (int i = 0; i < 60; ++i) {
        const ElementPtr button = make("Border");
        set_size(button, 150, 28);
        set(button, "Border", "Padding", Value::thickness({3, 3, 3, 3}));
        const ElementPtr grid = make("Grid");
        Element::add_child(button, grid);
        Element::add_child(grid, sized(16, 16));
        Element::add_child(grid, make("TextBlock"));
        Element::add_child(tasks, button);
        bar.buttons.push_back(button);
    }
    return bar;
}

TEST_F(LayoutCost, AChangeToOneButtonLaysOutOnlyItsBranch) {
    use_fake_text({100, 14});
    const Bar bar = taskbar();
    layout::update_layout(bar.root, 1000, 40);
    const std::uint64_t elements = 1 + 1 + 12 + 1 + 60 * 4;
    EXPECT_EQ(layout::counters().measures, elements);
    EXPECT_EQ(layout::counters().arranges, elements);

    layout::counters() = {};
    layout::update_layout(bar.root, 1000, 40);
    EXPECT_EQ(layout::counters().measures, 0u);
    EXPECT_EQ(layout::counters().arranges, 0u);

    // The root, the task panel, the button, its grid, its icon and its text.
    set_size(bar.buttons.back(), 151, 28);
    layout::update_layout(bar.root, 1000, 40);
    EXPECT_EQ(layout::counters().measures, 6u);
    EXPECT_EQ(layout::counters().arranges, 6u);

    // The first button also moves the four that follow it on its line, and
    // only those: their contents keep their slots.
    layout::counters() = {};
    set_size(bar.buttons.front(), 151, 28);
    layout::update_layout(bar.root, 1000, 40);
    EXPECT_EQ(layout::counters().measures, 6u);
    EXPECT_EQ(layout::counters().arranges, 6u + 4);
    EXPECT_EQ(bounds(bar.buttons[4]).x, 151 + 3 * 150);
    EXPECT_EQ(bounds(bar.buttons[5]).x, 0);
}

TEST_F(LayoutCost, ADeepChainFindsItsScaleAndRoundingWithoutWalkingToTheRootAtEachLevel) {
    use_fake_text({10.3, 7.7});
    const Chain chain(1000);
    const ElementPtr& top = chain.top();
    set(top, "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
    set_scale(top, 1.25);
    // Halfway down the rounding is switched off for the rest of the chain.
    set(chain.levels[500], "FrameworkElement", "UseLayoutRounding", Value::boolean(false));

    layout::update_layout(top, 400, 300);
    EXPECT_EQ(layout::counters().measures, 1001u);
    EXPECT_EQ(layout::counters().arranges, 1001u);
    // Only the root looks its scale and rounding flag up, once to measure
    // and once to arrange.
    EXPECT_EQ(layout::counters().walks, 4u);
    // What the levels took from their parents is what they would have
    // found by walking.
    EXPECT_EQ(desired(chain.levels[499]), (Size{10.4, 8}));
    EXPECT_DOUBLE_EQ(desired(chain.levels[500]).width, 10.3);
    EXPECT_DOUBLE_EQ(desired(chain.levels[1000]).height, 7.7);

    // A change at the bottom lays out the path to it again, walking once
    // more for the root.
    layout::counters() = {};
    set(chain.leaf(), "FrameworkElement", "Margin", Value::thickness({1, 1, 1, 1}));
    layout::update_layout(top, 400, 300);
    EXPECT_EQ(layout::counters().measures, 1001u);
    EXPECT_EQ(layout::counters().walks, 4u);
}

TEST_F(LayoutCost, ContentShownThroughALogicalParentFindsTheScaleOfItsOwner) {
    // A popup's content: its own visual root, its owner's tree through the
    // logical parent. It cannot take its owner's frame, and walks instead.
    use_fake_text({10.3, 7.7});
    const ElementPtr owner = make("Border");
    set_scale(owner, 1.5);
    set(owner, "FrameworkElement", "UseLayoutRounding", Value::boolean(true));
    const ElementPtr content = make("Border");
    const ElementPtr text = make("TextBlock");
    Element::add_child(content, text);
    ASSERT_TRUE(Element::set_logical_parent(content, owner));
    layout::update_layout(content, 100, 100);
    // Rounded up on the owner's 1.5 grid: ceil(15.45) / 1.5, ceil(11.55) / 1.5.
    EXPECT_EQ(desired(text), (Size{32.0 / 3, 8}));
}

}  // namespace
