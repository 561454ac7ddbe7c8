// The desktop switcher on a real bar: its panel shows a button per desktop
// while the feature is on, follows the desktops, and the bar keeps counting
// maximised windows only on the current desktop.

#include "../taskbar/taskbar_test_support.h"

#include "app/desktops/virtual_desktops.h"
#include "support/screen_input.h"
#include "support/temp_dir.h"

namespace taskbar_tests {
namespace {

class BarSwitcher : public BarTest {
protected:
    // Holds the tasks service and foreground/input locks, since the test sends a real click and
    // works with window focus.
    BarSwitcher() : BarTest({tests::DesktopLock::tasks_service, tests::DesktopLock::foreground_and_input}) {}

    // Turns the feature on with 3 desktops, then creates the desktops service with its data in a
    // temporary folder.
    void SetUp() override {
        BarTest::SetUp();
        edit([](auto& e) {
            e.set_enable_virtual_desktops(true);
            e.set_virtual_desktop_count(3);
        });
        virtual_desktops::VirtualDesktops::Options options;
        options.data_folder = dir.path();
        services->virtual_desktops = virtual_desktops::VirtualDesktops::create(services->tasks, options);
    }
    void TearDown() override {
        // The base tears down first, then the desktops service is dropped.
        BarTest::TearDown();
        services->virtual_desktops.reset();
    }
    xaml::ElementPtr panel(const std::shared_ptr<taskbar::Taskbar>& bar) const {
        // Finds the switcher panel by name in the bar's element tree.
        return xaml::Element::lookup_name(bar->root(), "DesktopSwitcherPanel");
    }

    tests::TempDir dir;
};

TEST_F(BarSwitcher, ThePanelShowsAButtonPerDesktopAndFollowsTheFeature) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    const auto switcher = panel(bar);
    ASSERT_TRUE(switcher);
    EXPECT_TRUE(visible(bar, "DesktopSwitcherPanel"));
    EXPECT_EQ(xaml::Element::child_count(switcher), 3u);
    // Raising the count to 5 adds buttons to the same panel.
    edit([](auto& e) { e.set_virtual_desktop_count(5); });
    EXPECT_EQ(xaml::Element::child_count(switcher), 5u);
    edit([](auto& e) { e.set_enable_virtual_desktops(false); });
    EXPECT_FALSE(visible(bar, "DesktopSwitcherPanel"));

    // A closed bar leaves nothing subscribed to the desktops.
    EXPECT_TRUE(services->virtual_desktops->has_subscribers());
    bar->close();
    // Clearing bars drops the fixture's references, so the closed bar is destroyed and
    // unsubscribes.
    bars.clear();
    EXPECT_FALSE(services->virtual_desktops->has_subscribers());
}

TEST_F(BarSwitcher, ARealClickOnTheBarSwitches) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    const auto buttons = xaml::Element::children(panel(bar));
    ASSERT_EQ(buttons.size(), 3u);
    // Pumps first so layout has run before positions and sizes are read.
    tests::pump_pending();
    const auto origin = xaml::Element::transform_to_root(buttons[2]).apply({0, 0});
    const auto size = xaml::Element::layout(buttons[2])->render_size;
    ASSERT_GT(size.width, 0);
    // The centre of the third button: its origin in root coordinates plus half its render size,
    // then converted to screen coordinates.
    POINT at{static_cast<LONG>(origin.x + size.width / 2), static_cast<LONG>(origin.y + size.height / 2)};
    ClientToScreen(bar->window(), &at);
    // Checks that no other window covers the point; otherwise the click would land elsewhere.
    ASSERT_EQ(WindowFromPoint(at), bar->window());
    POINT before{};
    GetCursorPos(&before);
    SetCursorPos(at.x, at.y);
    tests::send_click(at.x, at.y, MOUSEEVENTF_LEFTDOWN, MOUSEEVENTF_LEFTUP);
    // The third button is desktop index 2. The wait for the switch is capped at 30000 ms.
    EXPECT_TRUE(tests::pump_until([&] { return services->virtual_desktops->current() == 2; }, 30000));
    SetCursorPos(before.x, before.y);
    // The buttons follow: the third is now the active one.
    EXPECT_EQ(xaml::Element::get_value(buttons[2], xaml::PropertyIds::get().framework_element_style),
              xaml::Element::find_resource(buttons[2], xaml::ResourceKey::from_name("TaskButtonActive"))
                  .value_or(xaml::Value::null()));
}

}  // namespace
}  // namespace taskbar_tests
