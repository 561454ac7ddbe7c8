// Layout passes of a tree shown in a real host window: a layout that never
// settles costs one pass of eight rounds, not one pass after another.

#include <windows.h>

#include <gtest/gtest.h>

#include <optional>

#include "../engine_support.h"
#include "../styling/apply_support.h"
#include "../window/window_support.h"
#include "xaml/styling/binding.h"

namespace {

using namespace xaml;
using namespace xaml::test;

class LayoutHost : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        saved_.emplace();
        binding::install_hooks();
    }
    void TearDown() override {
        WindowTest::TearDown();
        saved_.reset();
        apply::take_diagnostics();
    }

    // Dispatches at most `limit` of the thread's messages, one at a time
    // (a window that keeps posting passes to itself never leaves the queue
    // empty); how many there were.
    static int dispatch_at_most(int limit) {
        int count = 0;
        MSG msg;
        while (count < limit && PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            ++count;
        }
        return count;
    }

private:
    std::optional<SavedEngineHooks> saved_;
};

TEST_F(LayoutHost, ALayoutThatNeverSettlesRunsOnePassNotOneAfterAnother) {
    // The second Border is as wide as the panel that holds it and another
    // Border: every round makes the panel wider.
    const NodePtr node = parse_view(R"(<StackPanel %ns% x:Name="S" Orientation="Horizontal">
  <Border Width="10" Height="10"/>
  <Border x:Name="B" Height="10" Width="{Binding ActualWidth, ElementName=S}"/>
</StackPanel>)");
    ASSERT_TRUE(node);
    const ElementPtr root = Element::create(node->type);
    Element::apply_markup(root, node, nullptr);
    EXPECT_EQ(taken_diagnostics(), std::vector<std::string>{});
    const ElementPtr bound = Element::lookup_name(root, "B");
    ASSERT_TRUE(bound);

    // Sizing the window asks for the first pass; nothing else does.
    const HostWindowPtr window = open(root);
    place_window(window, 0, 0, 300, 30);
    dispatch_at_most(100);
    EXPECT_EQ(host::counters().passes, 1u);
    EXPECT_FALSE(window->state()->layout_pending);
    EXPECT_FALSE(Element::attachment<RootHostInfo>(root)->layout_requested);
    // The pass went round eight times, the panel growing each time.
    const double width = Element::get_f64(bound, prop("FrameworkElement", "Width"));
    EXPECT_GE(width, 300 + 10 * (layout::max_rounds - 2));
    EXPECT_LE(width, 300 + 10 * layout::max_rounds);

    // A change from outside still asks for a pass, and gets one.
    set(bound, "FrameworkElement", "Height", Value::number(12));
    EXPECT_TRUE(window->state()->layout_pending);
    dispatch_at_most(100);
    EXPECT_EQ(host::counters().passes, 2u);
    EXPECT_FALSE(window->state()->layout_pending);
    EXPECT_EQ(Element::layout(bound)->render_size.height, 12);
}

}  // namespace
