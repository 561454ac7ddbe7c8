// The floating start button of themes that ask for one: one click-through
// topmost window per start button over the toggle, clipped to the rows
// outside the bar, none for a collapsed button, gone with a theme that does
// not ask for it.

#include <gtest/gtest.h>

#include "start_test_support.h"
#include "xaml/render/render.h"
#include "xaml/styling/apply.h"

namespace {

using xaml::Element;

std::vector<HWND> floating_windows() {
    struct Found {
        std::vector<HWND> windows;
    } found;
    EnumThreadWindows(
        GetCurrentThreadId(),
        [](HWND window, LPARAM data) -> BOOL {
            if (taskbar_tests::class_of(window) == "Tallowin_FloatingStartButton")
                reinterpret_cast<Found*>(data)->windows.push_back(window);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found.windows;
}

std::vector<HWND> shown_windows(std::vector<HWND> windows) {
    std::erase_if(windows, [](HWND w) { return !IsWindowVisible(w); });
    return windows;
}

class FloatingStartButton : public start_tests::StartTest {
protected:
    void SetUp() override {
        StartTest::SetUp();
        set_theme_resource("UseFloatingStartButton", xaml::Value::boolean(true));
    }

    // The toggle stands 20 px taller than the bar, on its bottom edge, as an
    // orb does.
    void make_orb(const std::shared_ptr<taskbar::Taskbar>& bar) {
        const auto t = toggle(bar);
        const auto& ids = xaml::PropertyIds::get();
        Element::set_value(t, ids.framework_element_height, xaml::layer::local,
                           xaml::Value::number(taskbar_tests::theme_height + 20));
        Element::set_value(t, ids.framework_element_vertical_alignment, xaml::layer::local,
                           xaml::Value::enumeration(xaml::EnumType::VerticalAlignment, 2));
        settle(bar);
    }
};

TEST_F(FloatingStartButton, OneClickThroughWindowStandsOverTheToggleClippedToTheRowsAboveTheBar) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    make_orb(bar);
    const auto windows = shown_windows(floating_windows());
    ASSERT_EQ(windows.size(), 1u);
    const HWND floating = windows[0];
    const LONG_PTR ex_style = GetWindowLongPtrW(floating, GWL_EXSTYLE);
    EXPECT_EQ(ex_style & 0xA8, 0xA8);
    EXPECT_TRUE(ex_style & WS_EX_LAYERED);
    EXPECT_EQ(GetWindow(floating, GW_OWNER), bar->window());
    EXPECT_EQ(SendMessageW(floating, WM_NCHITTEST, 0, 0), HTTRANSPARENT);

    const auto rect = start_button::floating_rect(start_button(bar));
    ASSERT_TRUE(rect);
    const RECT r = window_rect(floating);
    // Over the toggle as far as the screen reaches (the toggle runs past
    // the screen's bottom edge).
    const tlx::PixelRect screen = bar->screen().bounds;
    ASSERT_GT(rect->bottom, screen.bottom);
    const tlx::PixelRect on_screen{rect->left, rect->top, rect->right, screen.bottom};
    EXPECT_EQ((tlx::PixelRect{r.left, r.top, r.right, r.bottom}), on_screen);
    EXPECT_EQ(start_button::floating_window_rect(start_button(bar)), std::optional<tlx::PixelRect>(on_screen));
    const RECT b = window_rect(bar->window());
    ASSERT_LT(r.top, b.top);
    // The region: the rows above the bar's top edge, the whole width.
    const auto box = start_tests::region_box(floating);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->left, 0);
    EXPECT_EQ(box->top, 0);
    EXPECT_EQ(box->right, r.right - r.left);
    EXPECT_EQ(box->bottom, b.top - r.top);
}

// The window's view connects its handlers to the code-behind: making it
// leaves no complaint behind for whatever reads the thread's diagnostics
// next (the program logs them after start-up).
TEST_F(FloatingStartButton, ItsViewLoadsWithoutAComplaint) {
    apply::take_diagnostics();
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    make_orb(bar);
    ASSERT_EQ(shown_windows(floating_windows()).size(), 1u);
    for (const xaml::Diagnostic& d : apply::take_diagnostics()) ADD_FAILURE() << d.display();
}

TEST_F(FloatingStartButton, ACollapsedButtonHasNoneUntilItIsShown) {
    // The bar of another screen collapses its start button while
    // ShowStartButtonMultiMon is off.
    const auto bar = open(taskbar::Edge::Bottom, false, taskbar_tests::made_up_screen());
    ASSERT_TRUE(bar);
    settle(bar);
    EXPECT_TRUE(floating_windows().empty());
    edit([](auto& e) { e.set_show_start_button_multi_mon(true); });
    settle(bar);
    EXPECT_EQ(shown_windows(floating_windows()).size(), 1u);
    edit([](auto& e) { e.set_show_start_button_multi_mon(false); });
    settle(bar);
    EXPECT_TRUE(shown_windows(floating_windows()).empty());
    EXPECT_EQ(floating_windows().size(), 1u);
}

TEST_F(FloatingStartButton, AThemeWithoutItRemovesTheWindowAndOneWithItBringsItBack) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    ASSERT_EQ(floating_windows().size(), 1u);
    set_theme_resource("UseFloatingStartButton", xaml::Value::boolean(false));
    edit([](auto& e) { e.set_theme("Plain"); });
    tests::pump_pending();
    EXPECT_TRUE(floating_windows().empty());
    EXPECT_FALSE(start_button::floating_of(start_button(bar)));
    set_theme_resource("UseFloatingStartButton", xaml::Value::boolean(true));
    edit([](auto& e) { e.set_theme("Orb"); });
    tests::pump_pending();
    EXPECT_EQ(shown_windows(floating_windows()).size(), 1u);
}

TEST_F(FloatingStartButton, TheInBarButtonIsSeeThroughOnlyWhileTheBarIsHiddenAndAWindowStandsForIt) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    const auto button = start_button(bar);
    const auto opacity = [&] { return Element::get_f64(button, xaml::PropertyIds::get().ui_element_opacity); };
    start_button::set_autohide_opacity(button, false);
    EXPECT_EQ(opacity(), 0.0);
    start_button::set_autohide_opacity(button, true);
    EXPECT_EQ(opacity(), 1.0);
    set_theme_resource("UseFloatingStartButton", xaml::Value::boolean(false));
    edit([](auto& e) { e.set_theme("Plain"); });
    start_button::set_autohide_opacity(button, false);
    EXPECT_EQ(opacity(), 1.0);
}

// While the bar slides out the window stays where the button rests and the
// picture in it moves with the bar.
TEST_F(FloatingStartButton, TheWindowStaysWhileTheMirrorMovesWithTheSlide) {
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    make_orb(bar);
    const auto floating = start_button::floating_of(start_button(bar));
    ASSERT_TRUE(floating);
    const RECT rest = window_rect(floating->host->hwnd());
    bar->set_auto_hide_offset(12);
    settle(bar);
    const RECT now = window_rect(floating->host->hwnd());
    EXPECT_EQ(now.top, rest.top);
    EXPECT_EQ(now.left, rest.left);
    xaml::ElementPtr mirror;
    Element::visit_subtree(floating->root, [&](const xaml::ElementPtr& e) {
        if (types::type_name(e->type_id()) == "VisualMirror") mirror = e;
    });
    ASSERT_TRUE(mirror);
    const auto* transform =
        Element::get_value(mirror, xaml::PropertyIds::get().ui_element_render_transform).as_transform();
    ASSERT_TRUE(transform);
    EXPECT_EQ(render::transform_matrix(*transform).dy, 12);
    // Torn down with its bar.
    bar->close();
    EXPECT_TRUE(floating_windows().empty());
}

// A right-to-left bar at the right edge whose toggle is wider than the bar:
// the window keeps the columns outside the bar, which lie at its own left
// (the engine mirrors the content; the window itself runs left to right).
TEST_F(FloatingStartButton, OnARightToLeftSideBarTheRegionIsThePartOutsideTheBar) {
    set_theme_resource("flow_direction", xaml::Value::enumeration(xaml::EnumType::FlowDirection, 1));
    const auto bar = open(taskbar::Edge::Right);
    ASSERT_TRUE(bar);
    settle(bar);
    Element::set_value(toggle(bar), xaml::PropertyIds::get().framework_element_width, xaml::layer::local,
                       xaml::Value::number(taskbar_tests::theme_width + 40));
    settle(bar);
    const auto floating = start_button::floating_of(start_button(bar));
    ASSERT_TRUE(floating);
    const HWND window = floating->host->hwnd();
    ASSERT_FALSE(GetWindowLongPtrW(window, GWL_EXSTYLE) & WS_EX_LAYOUTRTL);
    const RECT r = window_rect(window), b = window_rect(bar->window());
    ASSERT_LT(r.left, b.left);
    const auto box = start_tests::region_box(window);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->left, 0);
    EXPECT_EQ(box->right, b.left - r.left);
    EXPECT_EQ(box->top, 0);
    EXPECT_EQ(box->bottom, r.bottom - r.top);
}

TEST_F(FloatingStartButton, WithoutTheThemesWishThereIsNone) {
    set_theme_resource("UseFloatingStartButton", xaml::Value::string("True"));
    const auto bar = open();
    ASSERT_TRUE(bar);
    settle(bar);
    EXPECT_TRUE(floating_windows().empty());
}

}  // namespace
