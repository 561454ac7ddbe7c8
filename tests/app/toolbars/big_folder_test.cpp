// A Quick Launch folder of thousands of shortcuts: the toolbar builds only
// the buttons that fit the room the tray, the clock and the show-desktop
// button leave, and the rest are reached through its overflow menu.

#include <windows.h>

#include <gtest/gtest.h>

#include "../presentation/shown_menu.h"
#include "toolbar_fixture.h"
#include "xaml/popup/context_menu.h"

namespace {

using xaml::Element;
using xaml::ElementPtr;

constexpr std::size_t shortcut_count = 5000;

// The element's box in the bar's root coordinates: left, top, right, bottom.
struct Box {
    double left, top, right, bottom;
};

Box box_in_root(const ElementPtr& element) {
    const xaml::Size size = Element::layout(element)->render_size;
    const xaml::Matrix to_root = Element::transform_to_root(element);
    const xaml::Point a = to_root.apply({0, 0});
    const xaml::Point b = to_root.apply({size.width, size.height});
    return {std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y)};
}

bool shown(const ElementPtr& element) {
    const auto member = Element::get_value(element, xaml::PropertyIds::get().ui_element_visibility).as_enum();
    return member && member->member == 0;
}

class BigQuickLaunch : public toolbar_tests::ToolbarTest {
protected:
    // The folder's shortcuts: one written through the shell, the rest its
    // copies ("Program 1.lnk" ...).
    void fill_folder() {
        const std::string first = toolbar_tests::write_link(dir.path(), "Program 0", probe());
        for (std::size_t i = 1; i < shortcut_count; ++i)
            ASSERT_TRUE(CopyFileW(tlx::to_wide(first).c_str(),
                                  tlx::to_wide(dir.file("Program " + std::to_string(i) + ".lnk")).c_str(), TRUE))
                << i;
    }
};

TEST_F(BigQuickLaunch, OnlyTheButtonsThatFitAreBuiltAndTheRestAreInTheOverflowMenu) {
    fill_folder();
    const auto bar = open_with(dir.path());
    ASSERT_TRUE(bar);
    const ElementPtr root = bar->root();
    const ElementPtr tray = Element::lookup_name(root, "TrayGroup");
    const ElementPtr show_desktop = Element::lookup_name(root, "ShowDesktopButtonTray");
    ASSERT_TRUE(tray && show_desktop);
    Element::set_value(show_desktop, xaml::PropertyIds::get().ui_element_visibility, xaml::layer::local,
                       xaml::Value::enumeration(xaml::EnumType::Visibility, 0));
    const ElementPtr toolbar = toolbar_of(bar);
    const ElementPtr overflow = Element::lookup_name(toolbar, "ToolbarOverflow");
    ASSERT_TRUE(overflow);
    // Laid out until the toolbar has settled on the buttons that fit.
    std::size_t built = 0;
    ASSERT_TRUE(tests::pump_until([&] {
        settle(bar);
        const std::size_t now = buttons(bar).size();
        const bool same = now == built;
        built = now;
        return same && shown(overflow) &&
               built == Element::attachment<toolbar::ToolbarState>(toolbar)->items->shown_limit;
    })) << built << " buttons, overflow shown: " << shown(overflow);

    // A bar's worth of buttons, not one per shortcut.
    EXPECT_GT(built, 0u);
    EXPECT_LT(built, 200u) << "buttons built for " << shortcut_count << " shortcuts";

    // The tray, its clock and the show-desktop button keep their room on
    // the bar, and no button lies under them.
    const Box bar_box = box_in_root(root);
    ElementPtr clock;
    Element::visit_subtree(tray, [&](const ElementPtr& e) {
        if (!clock && types::type_name(e->type_id()) == "TextBlock") clock = e;
    });
    ASSERT_TRUE(clock);
    for (const auto& [name, element] :
         {std::pair{"TrayGroup", tray}, std::pair{"clock", clock}, std::pair{"ShowDesktopButtonTray", show_desktop}}) {
        const Box b = box_in_root(element);
        EXPECT_GT(b.right - b.left, 0.0) << name;
        EXPECT_GE(b.left, bar_box.left) << name;
        EXPECT_LE(b.right, bar_box.right) << name;
        EXPECT_GE(b.top, bar_box.top) << name;
        EXPECT_LE(b.bottom, bar_box.bottom) << name;
    }
    const double tray_left = std::min(box_in_root(tray).left, box_in_root(show_desktop).left);
    for (const auto& button : buttons(bar)) EXPECT_LE(box_in_root(button).right, tray_left + 0.5);
    EXPECT_LE(box_in_root(overflow).right, tray_left + 0.5);

    // Every shortcut is reachable: the buttons, then the overflow menu's
    // entries, in the toolbar's order.
    const auto state = Element::attachment<toolbar::ToolbarState>(toolbar);
    const ShellItemList ordered = toolbar::ordered_items(*state->items);
    ASSERT_EQ(ordered.size(), shortcut_count);
    const auto paths = shown_paths(bar);
    for (std::size_t i = 0; i < paths.size(); ++i) EXPECT_EQ(paths[i], ordered[i]->path()) << i;
    const ShellItemList hidden = toolbar::overflow_items(toolbar);
    ASSERT_EQ(hidden.size(), shortcut_count - built);
    for (std::size_t i = 0; i < hidden.size(); ++i) ASSERT_EQ(hidden[i], ordered[built + i]) << i;

    // The overflow button opens them as a menu; an entry runs its item.
    Element::raise_event(overflow, "Click");
    EXPECT_EQ(popup::open_context_menus().size(), 1u);
    popup::close_context_menus();
    const ElementPtr menu = toolbar::show_overflow_menu(toolbar);
    ASSERT_TRUE(menu);
    const auto entries = tests::menu_entries(menu);
    ASSERT_EQ(entries.size(), hidden.size());
    popup::close_context_menus();
    Element::raise_event(entries.back(), "Click");
    ASSERT_EQ(invocations.size(), 1u);
    EXPECT_EQ(invocations[0].item, ordered.back()->path());
    EXPECT_FALSE(invocations[0].show_menu);
}

// The room of the buttons in a grid, with and without the overflow button.
TEST(ToolbarFit, ButtonsThatFitTheRoom) {
    struct Case {
        std::size_t total;
        xaml::Size room, button, overflow;
        bool along_width;
        std::size_t fit;
    };
    const Case cases[] = {
        {5, {200, 30}, {24, 24}, {12, 24}, true, 5},        // all fit
        {8, {200, 30}, {24, 24}, {12, 24}, true, 8},        // 8 of 24 = 192: still all
        {9, {200, 30}, {24, 24}, {12, 24}, true, 7},        // 188 beside the overflow: 7
        {5000, {200, 60}, {24, 24}, {12, 24}, true, 14},    // two rows of 7
        {5000, {30, 200}, {24, 24}, {24, 12}, false, 7},    // a bar on a side: down its height
        {5000, {10, 30}, {24, 24}, {12, 24}, true, 0},      // no room
        {5000, {INFINITY, 30}, {24, 24}, {12, 24}, true, 5000},  // no bound
        {3, {0, 0}, {0, 0}, {0, 0}, true, 3},               // buttons of no size
    };
    for (const Case& c : cases)
        EXPECT_EQ(toolbar::buttons_that_fit(c.total, c.room, c.button, c.overflow, c.along_width), c.fit)
            << c.total << " in " << c.room.width << "x" << c.room.height;
}

}  // namespace
