// An auto-hide bar: when it may hide, its slide out and back on the test's
// clock, what it leaves on the screen, what holds it shown, and the switch
// of the setting while it runs.

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "app/core/app_records.h"
#include "app/tray/tray_host.h"
#include "taskbar_test_support.h"
#include "xaml/render/offscreen.h"
#include "xaml/types/graphics.h"

namespace {

using namespace taskbar_tests;
using taskbar::Edge;

// The translation of what the auto-hide slide moves, as it left it.
std::optional<xaml::Point> content_offset(const std::shared_ptr<taskbar::Taskbar>& bar) {
    const auto content = bar->auto_hide_element();
    if (!content) return std::nullopt;
    const xaml::Value value =
        xaml::Element::get_value(content, xaml::PropertyIds::get().ui_element_render_transform);
    const xaml::Transform* transform = value.as_transform();
    if (!transform) return std::nullopt;
    const auto* move = std::get_if<xaml::TranslateTransform>(&transform->data);
    if (!move) return std::nullopt;
    return xaml::Point{move->x, move->y};
}

double eased(double from, double to, double elapsed, double duration) {
    return from + (to - from) * std::sin(std::numbers::pi / 2 * std::min(1.0, elapsed / duration));
}

class AutoHide : public BarTest {
protected:
    void SetUp() override {
        BarTest::SetUp();
        edit([](auto& e) { e.set_auto_hide(true); });
    }

    // Moves the clock and runs one frame: the frame timer's tick.
    static void frame_after(const std::shared_ptr<taskbar::Taskbar>& bar, double ms) {
        advance_ms(ms);
        if (const auto slide = bar->animation()) dispatcher::tick(slide->timer);
    }

    static constexpr double thickness = theme_height + theme_unlocked;
    static constexpr double hidden = thickness - 2;
};

TEST_F(AutoHide, ThePointerAwayTheContentWaitsThenSlidesOutLeavingAStrip) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open(Edge::Bottom, true);
    ASSERT_TRUE(bar);
    EXPECT_TRUE(bar->allow_auto_hide());
    EXPECT_EQ(root_value(bar, "AllowAutoHide"), xaml::Value::boolean(true));
    EXPECT_EQ(root_value(bar, "AppBarMode"), xaml::Value::enumeration(xaml::EnumType::AppBarMode, 1));
    // Nothing is reserved, and the window stays where it is.
    EXPECT_EQ(work_area_set.value_or(tlx::PixelRect{}), b);
    EXPECT_TRUE(services->appbars->live_bars(AppBarManager::List::Registered).empty());
    EXPECT_EQ(services->appbars->live_bars(AppBarManager::List::AutoHide).size(), 1u);
    EXPECT_TRUE(bar->transparency_allowed()) << "an auto-hide bar whatever the theme says";
    const RECT placed = window_rect(bar->window());

    ASSERT_TRUE(bar->animation());
    EXPECT_EQ(bar->animation()->delay_ms, 400);
    frame_after(bar, 399);
    EXPECT_EQ(bar->auto_hide_offset(), 0) << "still waiting";
    frame_after(bar, 1 + 75);
    EXPECT_NEAR(bar->auto_hide_offset(), eased(0, hidden, 75, 300), 1e-9);
    frame_after(bar, 75);
    EXPECT_NEAR(bar->auto_hide_offset(), eased(0, hidden, 150, 300), 1e-9);
    // Quick at first, slower later: the second quarter covers less ground.
    EXPECT_LT(eased(0, hidden, 150, 300) - eased(0, hidden, 75, 300), eased(0, hidden, 75, 300));
    frame_after(bar, 150);
    EXPECT_EQ(bar->auto_hide_offset(), hidden);
    EXPECT_FALSE(bar->animation()) << "the slide ended with its timer";
    ASSERT_TRUE(content_offset(bar));
    EXPECT_EQ(content_offset(bar)->y, hidden);
    EXPECT_EQ(content_offset(bar)->x, 0);
    const RECT after = window_rect(bar->window());
    EXPECT_TRUE(after.top == placed.top && after.bottom == placed.bottom);

    // The pointer on the strip brings it back in 150 ms.
    SendMessageW(bar->window(), WM_MOUSEMOVE, 0, MAKELPARAM(50, static_cast<int>(thickness) - 1));
    EXPECT_TRUE(bar->mouse_over);
    EXPECT_FALSE(bar->allow_auto_hide());
    ASSERT_TRUE(bar->animation());
    EXPECT_EQ(bar->animation()->delay_ms, 0);
    frame_after(bar, 75);
    EXPECT_NEAR(bar->auto_hide_offset(), eased(hidden, 0, 75, 150), 1e-9);
    frame_after(bar, 75);
    EXPECT_EQ(bar->auto_hide_offset(), 0);
    EXPECT_FALSE(bar->animation());
}

// Hidden, the bar leaves only its 2-unit strip on the screen: the face that
// the window draws behind the content (the theme's Background) goes with
// the content, and the rest of the window is see-through, so that it
// covers nothing and only the strip meets the pointer.
TEST_F(AutoHide, AHiddenBarLeavesOnlyItsStripOnTheScreen) {
    const auto bar = open(Edge::Bottom, true);
    ASSERT_TRUE(bar);
    frame_after(bar, 400 + 300);
    ASSERT_EQ(bar->auto_hide_offset(), hidden);
    const RECT r = window_rect(bar->window());
    const auto drawn = render::render_to_pixels(bar->root(), r.right - r.left, r.bottom - r.top, 1);
    ASSERT_TRUE(drawn);
    ASSERT_EQ(drawn->height, static_cast<std::uint32_t>(thickness));
    const auto alpha = [&](std::uint32_t x, std::uint32_t y) {
        return drawn->bytes[(static_cast<std::size_t>(y) * drawn->width + x) * 4 + 3];
    };
    std::vector<std::uint32_t> covered_rows;
    for (std::uint32_t y = 0; y < drawn->height; ++y)
        for (const std::uint32_t x : {std::uint32_t{1}, drawn->width / 2, drawn->width - 2})
            if (alpha(x, y) != 0) {
                covered_rows.push_back(y);
                break;
            }
    const auto last = static_cast<std::uint32_t>(thickness) - 1;
    EXPECT_EQ(covered_rows, (std::vector<std::uint32_t>{last - 1, last}));

    // Shown again, the whole bar is drawn.
    bar->mouse_over = true;
    bar->update_allow_auto_hide();
    frame_after(bar, 150);
    ASSERT_EQ(bar->auto_hide_offset(), 0);
    const auto shown = render::render_to_pixels(bar->root(), r.right - r.left, r.bottom - r.top, 1);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->bytes[(static_cast<std::size_t>(shown->width / 2)) * 4 + 3], 255);
}

TEST_F(AutoHide, ThePointerBackWithinTheWaitMeansTheBarNeverMoves) {
    const auto bar = open(Edge::Top, true);
    ASSERT_TRUE(bar);
    frame_after(bar, 200);
    bar->mouse_over = true;
    bar->update_allow_auto_hide();
    ASSERT_TRUE(bar->animation());
    EXPECT_FALSE(bar->animation()->hiding);
    frame_after(bar, 400);
    EXPECT_EQ(bar->auto_hide_offset(), 0);

    // A top bar hides upwards once the pointer leaves.
    bar->mouse_over = false;
    bar->update_allow_auto_hide();
    frame_after(bar, 400 + 300);
    EXPECT_EQ(bar->auto_hide_offset(), -hidden);
}

TEST_F(AutoHide, MenusTheStartMenuAndHoldsKeepItShown) {
    const auto bar = open(Edge::Bottom, true);
    ASSERT_TRUE(bar);
    bar->open_popups = 1;
    bar->update_allow_auto_hide();
    EXPECT_FALSE(bar->allow_auto_hide());
    bar->open_popups = 0;
    bar->update_allow_auto_hide();
    EXPECT_TRUE(bar->allow_auto_hide());

    bar->start_menu_open = true;
    bar->update_allow_auto_hide();
    EXPECT_FALSE(bar->allow_auto_hide()) << "the start menu over the primary screen's bar";
    bar->start_menu_open = false;
    bar->update_allow_auto_hide();
    frame_after(bar, 700);
    ASSERT_EQ(bar->auto_hide_offset(), hidden);

    // A setting that changes the size shows the bar at once and holds it
    // for a second, after which it slides out without the wait.
    edit([](auto& e) { e.set_row_count(2); });
    ASSERT_TRUE(bar->hold_timer());
    EXPECT_FALSE(bar->allow_auto_hide());
    frame_after(bar, 150);
    EXPECT_EQ(bar->auto_hide_offset(), 0);
    dispatcher::tick(*bar->hold_timer());  // a second later
    EXPECT_FALSE(bar->hold_timer());
    EXPECT_TRUE(bar->allow_auto_hide());
    ASSERT_TRUE(bar->animation());
    EXPECT_EQ(bar->animation()->delay_ms, 0);
    const double thicker = thickness + theme_row_height - 2;
    frame_after(bar, 150);
    EXPECT_NEAR(bar->auto_hide_offset(), eased(0, thicker, 150, 300), 1e-9);
    frame_after(bar, 150);
    EXPECT_EQ(bar->auto_hide_offset(), thicker);
}

// The notification area's controls reach their bar through its finder.
TEST_F(AutoHide, ATrayIconsMenuHoldsItsBarShown) {
    const auto bar = open(Edge::Bottom, true);
    const auto other = open(Edge::Bottom, true, made_up_screen());
    ASSERT_TRUE(bar && other);
    const auto host = tray_host::host_of(xaml::Element::lookup_name(bar->root(), "TaskList"));
    ASSERT_EQ(host, std::static_pointer_cast<tray_host::Host>(bar));
    EXPECT_TRUE(host->on_primary_screen());
    EXPECT_FALSE(tray_host::host_of(xaml::Element::lookup_name(other->root(), "TaskList"))->on_primary_screen());
    EXPECT_FALSE(tray_host::host_of(xaml::Element::lookup_name(bar->root(), "StartButton"))) << "no Host";

    host->popup_opened();
    EXPECT_EQ(bar->open_popups, 1);
    EXPECT_FALSE(bar->allow_auto_hide());
    host->popup_closed();
    EXPECT_EQ(bar->open_popups, 0);
    EXPECT_TRUE(bar->allow_auto_hide());
    ASSERT_TRUE(bar->animation());
    EXPECT_EQ(bar->animation()->delay_ms, 400) << "it hides after the wait";
}

TEST_F(AutoHide, TheStartMenuHoldsOnlyThePrimaryScreensBar) {
    const auto other = open(Edge::Bottom, true, made_up_screen());
    ASSERT_TRUE(other);
    other->start_menu_open = true;
    other->update_allow_auto_hide();
    EXPECT_TRUE(other->allow_auto_hide());
}

TEST_F(AutoHide, ATransparentHiddenBarComesBackOpaque) {
    edit([](auto& e) { e.set_auto_hide_transparent(true); });
    const auto bar = open(Edge::Bottom, true);
    ASSERT_TRUE(bar);
    const auto opacity = [&] {
        return xaml::Element::get_value(bar->root(), xaml::PropertyIds::get().ui_element_opacity).as_number();
    };
    frame_after(bar, 700);
    EXPECT_EQ(opacity(), 0.01);
    bar->mouse_over = true;
    bar->update_allow_auto_hide();
    EXPECT_EQ(opacity(), 1.0) << "on the show slide's first frame";
}

TEST_F(AutoHide, SwitchingTheSettingOnAnOpenBar) {
    edit([](auto& e) { e.set_auto_hide(false); });
    const tlx::PixelRect b = screens::primary_screen().bounds;
    const auto bar = open();
    ASSERT_TRUE(bar);
    const int locked_out = static_cast<int>(theme_height + theme_unlocked);
    EXPECT_EQ(work_area_set->bottom, b.bottom - locked_out);
    EXPECT_FALSE(bar->allow_auto_hide());

    edit([](auto& e) { e.set_auto_hide(true); });
    EXPECT_EQ(work_area_set->bottom, b.bottom) << "an auto-hide bar reserves nothing";
    EXPECT_EQ(services->appbars->live_bars(AppBarManager::List::AutoHide).size(), 1u);
    EXPECT_TRUE(bar->allow_auto_hide());
    frame_after(bar, 700);
    EXPECT_EQ(bar->auto_hide_offset(), hidden);

    edit([](auto& e) { e.set_auto_hide(false); });
    EXPECT_EQ(work_area_set->bottom, b.bottom - locked_out);
    EXPECT_TRUE(services->appbars->live_bars(AppBarManager::List::AutoHide).empty());
    EXPECT_FALSE(bar->allow_auto_hide());
    frame_after(bar, 150);
    EXPECT_EQ(bar->auto_hide_offset(), 0);
}

// Where the strip of a hidden bar really lies on the screen: the pixels
// its window shows (what the bar draws, placed at the window's rectangle on
// the screen) that are not see-through, which alone meet the pointer. The
// strip lies on the screen's edge on every edge and in either reading
// direction: a right-to-left language mirrors what the bar shows, not the
// screen.
TEST_F(AutoHide, AHiddenBarsStripLiesOnTheScreensEdgeInEveryLanguage) {
    const tlx::PixelRect b = screens::primary_screen().bounds;
    struct Case {
        Edge edge;
        bool right_to_left;
    };
    std::vector<Case> cases;
    for (const Edge edge : {Edge::Left, Edge::Top, Edge::Right, Edge::Bottom})
        for (const bool right_to_left : {false, true}) cases.push_back({edge, right_to_left});
    for (const Case& c : cases) {
        const char* edge_names[] = {"left", "top", "right", "bottom"};
        SCOPED_TRACE(testing::Message() << edge_names[static_cast<int>(c.edge)] << " edge"
                                        << (c.right_to_left ? ", right to left" : ", left to right"));
        set_theme_resource("flow_direction",
                           xaml::Value::enumeration(xaml::EnumType::FlowDirection, c.right_to_left ? 1 : 0));
        const auto bar = open(c.edge, true);
        ASSERT_TRUE(bar);
        frame_after(bar, 400 + 300);
        ASSERT_FALSE(bar->animation()) << "the slide ended";
        const RECT r = window_rect(bar->window());
        const auto drawn = render::render_to_pixels(bar->root(), r.right - r.left, r.bottom - r.top, 1);
        ASSERT_TRUE(drawn);
        // The rectangle around the pixels that are not see-through, on the screen.
        std::optional<tlx::PixelRect> strip;
        for (std::uint32_t y = 0; y < drawn->height; ++y)
            for (std::uint32_t x = 0; x < drawn->width; ++x) {
                if (drawn->bytes[(static_cast<std::size_t>(y) * drawn->width + x) * 4 + 3] == 0) continue;
                const tlx::PixelRect pixel{r.left + static_cast<int>(x), r.top + static_cast<int>(y),
                                           r.left + static_cast<int>(x) + 1, r.top + static_cast<int>(y) + 1};
                if (!strip) strip = pixel;
                strip->left = std::min(strip->left, pixel.left);
                strip->top = std::min(strip->top, pixel.top);
                strip->right = std::max(strip->right, pixel.right);
                strip->bottom = std::max(strip->bottom, pixel.bottom);
            }
        ASSERT_TRUE(strip) << "nothing of the bar is left on the screen";
        const tlx::PixelRect window{r.left, r.top, r.right, r.bottom};
        switch (c.edge) {
            case Edge::Left:
                EXPECT_EQ(window.left, b.left);
                EXPECT_EQ(strip->left, b.left) << tlx::to_string(*strip);
                EXPECT_EQ(strip->right, b.left + 2) << tlx::to_string(*strip);
                break;
            case Edge::Top:
                EXPECT_EQ(window.top, b.top);
                EXPECT_EQ(strip->top, b.top) << tlx::to_string(*strip);
                EXPECT_EQ(strip->bottom, b.top + 2) << tlx::to_string(*strip);
                break;
            case Edge::Right:
                EXPECT_EQ(window.right, b.right);
                EXPECT_EQ(strip->left, b.right - 2) << tlx::to_string(*strip);
                EXPECT_EQ(strip->right, b.right) << tlx::to_string(*strip);
                break;
            case Edge::Bottom:
                EXPECT_EQ(window.bottom, b.bottom);
                EXPECT_EQ(strip->top, b.bottom - 2) << tlx::to_string(*strip);
                EXPECT_EQ(strip->bottom, b.bottom) << tlx::to_string(*strip);
                break;
        }
        bar->close();
    }
}

}  // namespace
