// What a pass costs on a tree shaped like a taskbar, counted in computed
// measures and arranges.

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

}  // namespace
