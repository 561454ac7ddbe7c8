// Scrolling the task list: by whole rows whatever scrolls it, and the
// active window's button brought into view when the active window changes,
// a new window's button included. An open tooltip follows its button when
// the buttons move.

#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "app/drag/drag_drop.h"
#include "app/tasks/task_scrolling.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "task_controls_support.h"
#include "xaml/controls/click.h"
#include "xaml/popup/placement.h"
#include "xaml/popup/tooltip.h"
#include "xaml/render/offscreen.h"
#include "xaml/tree/tree.h"
#include "xaml/types/property_ids.h"
#include "xaml/window/host_window.h"
#include "xaml/window/presentation.h"

namespace {

using tests::TaskBar;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using Offsets = std::vector<double>;

TEST(TaskScrollingRows, StopsAreTheRowsTopsWithinTheScrollableHeight) {
    // Rows of 22 in a viewer of 22: every top is a stop.
    EXPECT_EQ(task_scrolling::stops({0, 0, 22, 22, 44, 44, 66}, 66), (Offsets{0, 22, 44, 66}));
    // A viewer of 30: the last row's top lies beyond the end, which is the last stop.
    EXPECT_EQ(task_scrolling::stops({0, 22, 44, 66}, 58), (Offsets{0, 22, 44, 58}));
    // Unordered tops, nothing to scroll, no rows.
    EXPECT_EQ(task_scrolling::stops({44, 0, 22}, 44), (Offsets{0, 22, 44}));
    EXPECT_EQ(task_scrolling::stops({0, 22}, 0), (Offsets{0}));
    EXPECT_EQ(task_scrolling::stops({}, 0), (Offsets{0}));
    EXPECT_EQ(task_scrolling::stops({0, 22}, std::numeric_limits<double>::quiet_NaN()), (Offsets{0}));
}

TEST(TaskScrollingRows, AScrollEndsOnARowAndMovesAtLeastOne) {
    const Offsets stops{0, 22, 44, 66};
    struct Case {
        double settled, requested, ends;
    };
    for (const Case& c : {
             Case{0, 16, 22},    // an arrow's line is less than a row: one row
             Case{22, 6, 0},     // and back
             Case{0, 48, 44},    // the wheel's three lines: the last row passed
             Case{66, 18, 22},   // up
             Case{0, 22, 22},    // a page of one row
             Case{44, 44.3, 44.3},  // on a stop already
             Case{66, 70, 66},   // beyond the end
             Case{22, 30, 44},
             Case{30, 30, 22},   // no move (the rows changed under it): the nearest
         }) {
        EXPECT_EQ(task_scrolling::snap(stops, c.settled, c.requested), c.ends) << c.settled << " to " << c.requested;
    }
}

TEST(TaskScrollingRows, ARowComesIntoViewWithTheLeastMove) {
    const Offsets stops{0, 22, 44, 66};
    struct Case {
        double offset, viewport, top, bottom, ends;
    };
    for (const Case& c : {
             Case{0, 22, 66, 88, 66},   // below a one-row view: its top
             Case{66, 22, 22, 44, 22},  // above: its top
             Case{22, 22, 22, 44, 22},  // in view: nothing moves
             Case{0, 44, 66, 88, 44},   // below a two-row view: the row above it shows too
             Case{0, 44, 22, 44, 0},    // in a two-row view
             Case{0, 10, 44, 66, 44},   // a view lower than a row: the row's top
         }) {
        EXPECT_EQ(task_scrolling::showing(stops, c.offset, c.viewport, c.top, c.bottom), c.ends)
            << c.top << " from " << c.offset;
    }
    // A row whose top lies beyond the last stop shows at the end.
    EXPECT_EQ(task_scrolling::showing({0, 22, 58}, 0, 30, 66, 88), 58);
}

using TaskListScrolling = tests::TaskControls;

// The window's state as the tasks service announces it.
void set_window_state(const TasksService& service, HWND window, ApplicationWindowState state) {
    const ApplicationWindowPtr record = service.find_window(window);
    ASSERT_TRUE(record);
    record->set_state(state);
    record->raise_property_changed(window_property::state);
}

ElementPtr viewer_of(const TaskBar& bar) { return Element::lookup_name(bar.list(), "TasksScrollViewer"); }

double offset_of(const TaskBar& bar) { return value_of(viewer_of(bar), "VerticalOffset").as_number().value_or(-1); }
double viewport_of(const TaskBar& bar) { return value_of(viewer_of(bar), "ViewportHeight").as_number().value_or(-1); }

// The top and bottom of each button in the list's content.
struct Place {
    double top, bottom;
};
std::vector<Place> places_of(const TaskBar& bar) {
    const ElementPtr items = Element::lookup_name(bar.list(), "TasksList");
    std::vector<Place> places;
    for (const ElementPtr& button : bar.buttons()) {
        const double top = Element::offset_in_ancestor(button, items).value_or(xaml::Point{0, -1000}).y;
        places.push_back({top, top + Element::layout(button)->render_size.height});
    }
    return places;
}

// The scroll bar's part that runs the command.
ElementPtr command_part(const TaskBar& bar, std::string_view command) {
    return Element::find_descendant(viewer_of(bar), [command](const ElementPtr& e) {
        const std::string* text = Element::get_value(e, xaml::PropertyIds::get().button_base_command).as_string();
        return text && *text == command;
    });
}

// What shows: the labels of the buttons wholly in view, and whether another
// one shows in part.
std::string in_view(const TaskBar& bar) {
    const double offset = offset_of(bar), bottom = offset + viewport_of(bar);
    const std::vector<Place> places = places_of(bar);
    const std::vector<std::string> labels = bar.labels();
    std::string shown;
    bool cut = false;
    for (std::size_t i = 0; i < places.size(); ++i) {
        const Place& p = places[i];
        if (p.top >= offset - 0.5 && p.bottom <= bottom + 0.5)
            shown += (shown.empty() ? "" : " ") + labels[i];
        else if (p.bottom > offset + 0.5 && p.top < bottom - 0.5)
            cut = true;
    }
    return shown + (cut ? " (and a part of another)" : "");
}

// For a failure's message: the offset, the viewport and the buttons' rows.
std::string where(const TaskBar& bar) {
    std::string text = "offset " + std::to_string(offset_of(bar)) + ", viewport " + std::to_string(viewport_of(bar)) +
                       ", buttons from";
    for (const Place& p : places_of(bar)) text += " " + std::to_string(p.top) + "-" + std::to_string(p.bottom);
    return text;
}

// Twelve windows on a bar 200 wide: two buttons to a row, one row in view.
// The arrows and the wheel end on whole rows, one row at least a step.
TEST_F(TaskListScrolling, TheListScrollsByWholeRows) {
    TaskBar bar(look, tests::service_listing(alpha(12)), 200, 28);
    ASSERT_TRUE(bar.record()->scrollable);
    const std::vector<Place> places = places_of(bar);
    ASSERT_EQ(places.size(), 12u);
    ASSERT_GT(places[2].top, places[0].top) << "two buttons to a row";
    ASSERT_EQ(places[2].top, places[3].top);
    ASSERT_EQ(in_view(bar), "a1 a2") << where(bar);

    const ElementPtr down = command_part(bar, "ScrollBar.LineDownCommand");
    const ElementPtr up = command_part(bar, "ScrollBar.LineUpCommand");
    ASSERT_TRUE(down && up) << "the scroll bar has its arrows";
    controls::click(down);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a3 a4") << where(bar);
    controls::click(down);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a5 a6") << where(bar);
    controls::click(up);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a3 a4") << where(bar);

    // The wheel over the list, as the window hears it (the buttons leave it
    // to the list).
    tests::change_settings([](auto& e) { e.set_task_wheel_action(zq_settings::TaskWheelActionOption::DoNothing); });
    const auto window = host::host_window_of(bar.list());
    ASSERT_TRUE(window);
    RECT rect{};
    GetWindowRect((*window)->hwnd(), &rect);
    const LPARAM at = MAKELPARAM(rect.left + 100, rect.top + 10);
    SendMessageW((*window)->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, -WHEEL_DELTA), at);
    bar.layout();
    const std::string after_wheel = in_view(bar);
    EXPECT_TRUE(after_wheel == "a5 a6" || after_wheel == "a7 a8") << after_wheel << "; " << where(bar);
    SendMessageW((*window)->hwnd(), WM_MOUSEWHEEL, MAKEWPARAM(0, 3 * WHEEL_DELTA), at);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a1 a2") << where(bar);
}

// The box around the ink of a part of the picture (its pixels that differ
// clearly from the colour at its top left corner, its face), in pixels of
// the picture; empty when there is none.
struct InkBox {
    int left = 0, top = 0, right = 0, bottom = 0;  // right and bottom past the last
    int width() const { return right - left; }
    int height() const { return bottom - top; }
};
InkBox ink_box(const render::RenderedPixels& pixels, const tests::RootBox& box) {
    const auto left = static_cast<std::uint32_t>(std::max(0.0, std::ceil(box.top_left.x)));
    const auto top = static_cast<std::uint32_t>(std::max(0.0, std::ceil(box.top_left.y)));
    const auto right = static_cast<std::uint32_t>(std::min<double>(pixels.width, std::floor(box.bottom_right.x)));
    const auto bottom = static_cast<std::uint32_t>(std::min<double>(pixels.height, std::floor(box.bottom_right.y)));
    if (left + 1 >= right || top + 1 >= bottom) return {};
    const xaml::Color face = tests::pixel(pixels, left + 1, top + 1);
    InkBox ink{int(right), int(bottom), int(left), int(top)};
    for (std::uint32_t y = top; y < bottom; ++y)
        for (std::uint32_t x = left; x < right; ++x) {
            const xaml::Color c = tests::pixel(pixels, x, y);
            if (std::abs(c.r - face.r) + std::abs(c.g - face.g) + std::abs(c.b - face.b) <= 60) continue;
            ink = {std::min(ink.left, int(x)), std::min(ink.top, int(y)), std::max(ink.right, int(x) + 1),
                   std::max(ink.bottom, int(y) + 1)};
        }
    return ink.right > ink.left ? ink : InkBox{};
}

// On a bar of one row the list shows whole rows, while its scroll bar keeps
// the list's height and draws both arrows, each a glyph of a few pixels in
// the middle of its button. The System theme's bar of 28 leaves its list
// one button high (22: the bar's edge and padding take the rest; this
// window of the list alone has only its edge, so a window of 24 does the
// same), and each arrow button gets half of it (11), less than a full one;
// a bar of 30 leaves a row higher than a button.
TEST_F(TaskListScrolling, AOneRowBarsScrollBarKeepsItsHeightAndArrows) {
    struct Case {
        const char* theme;
        double height;
        bool row_higher_than_a_button;
    };
    for (const Case& c : {Case{"System", 24, false}, Case{"System", 30, true}, Case{"Windows XP Blue", 30, true}}) {
        const std::string theme = c.theme;
        SCOPED_TRACE(theme + " on a bar of " + std::to_string(int(c.height)));
        tests::change_settings([&](auto& e) { e.set_theme(theme); });
        look.dictionary()->apply_theme();
        TaskBar bar(look, tests::service_listing(alpha(12)), 200, c.height);
        ASSERT_TRUE(bar.record()->scrollable);
        ASSERT_EQ(in_view(bar), "a1 a2") << where(bar);
        const double row = places_of(bar)[0].bottom - places_of(bar)[0].top;
        EXPECT_EQ(viewport_of(bar), row) << "the view shows one whole row";

        const ElementPtr scroll_bar =
            Element::find_descendant(viewer_of(bar), tree::name_equals("PART_VerticalScrollBar"));
        ASSERT_TRUE(scroll_bar);
        const double list_height = Element::layout(bar.list())->render_size.height;
        if (c.row_higher_than_a_button)
            ASSERT_GT(list_height, row + 1) << "a bar's row is higher than a button";
        else
            ASSERT_EQ(list_height, row) << "the list is one button high";
        EXPECT_EQ(Element::layout(scroll_bar)->render_size.height, list_height) << "the scroll bar is as high as the bar's row";

        const std::optional<render::RenderedPixels> pixels =
            tests::LookFixture::draw(Element::visual_root(bar.list()), 200, c.height);
        ASSERT_TRUE(pixels);
        tests::LookFixture::keep_picture(*pixels, "one-row-scroll-bar-" + theme + "-" + std::to_string(int(c.height)));
        for (const std::string_view command : {"ScrollBar.LineUpCommand", "ScrollBar.LineDownCommand"}) {
            const ElementPtr arrow = command_part(bar, command);
            ASSERT_TRUE(arrow) << command;
            const tests::RootBox button = tests::box_in_root(arrow);
            const InkBox ink = ink_box(*pixels, button);
            EXPECT_GE(ink.width(), 3) << command << ": its arrow is drawn, a few pixels wide";
            EXPECT_GE(ink.height(), 2) << command << ": its arrow is drawn, a few pixels high";
            // The glyph lies in the middle of its button, give or take the
            // pixel that rounding moves it by.
            const double middle_x = (button.top_left.x + button.bottom_right.x) / 2;
            const double middle_y = (button.top_left.y + button.bottom_right.y) / 2;
            EXPECT_NEAR((ink.left + ink.right) / 2.0, middle_x, 1.5) << command << ": its arrow is centred across";
            EXPECT_NEAR((ink.top + ink.bottom) / 2.0, middle_y, 1.5) << command << ": its arrow is centred down";
        }
    }
}

// The button of the window that becomes active comes into view, and so does
// a new window's that opens active; the user's own scrolling stays while
// the active window does not change.
TEST_F(TaskListScrolling, TheActiveWindowsButtonComesIntoView) {
    const std::shared_ptr<TasksService> service = tests::service_listing(alpha(11));
    TaskBar bar(look, service, 200, 28);
    ASSERT_TRUE(bar.record()->scrollable);
    ASSERT_EQ(in_view(bar), "a1 a2") << where(bar);

    set_window_state(*service, A(8), ApplicationWindowState::Active);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a7 a8") << where(bar);

    controls::click(command_part(bar, "ScrollBar.LineUpCommand"));
    bar.layout();
    EXPECT_EQ(in_view(bar), "a5 a6") << "scrolled by the user";
    set_window_state(*service, A(8), ApplicationWindowState::Active);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a5 a6") << "the active window did not change";

    // A window opens active at the end of the list.
    set_window_state(*service, A(8), ApplicationWindowState::Inactive);
    service->add_window(B(1), ApplicationWindowState::Active, false);
    bar.layout();
    ASSERT_EQ(bar.labels().size(), 12u);
    EXPECT_EQ(in_view(bar), "a11 b1") << where(bar);

    set_window_state(*service, B(1), ApplicationWindowState::Inactive);
    set_window_state(*service, A(2), ApplicationWindowState::Active);
    bar.layout();
    EXPECT_EQ(in_view(bar), "a1 a2") << where(bar);
}

}  // namespace

namespace {

// A bar on the screen whose buttons' tooltips open beside it, as on the
// real bar, with the pointer where the test's mouse messages say.
class TaskListTooltips : public tests::TaskControls {
protected:
    void TearDown() override {
        tooltip::cancel();
        drag_drop::set_left_button_reader_for_thread(nullptr);
        tests::pump_pending();
    }

    tests::DesktopLock input{tests::DesktopLock::foreground_and_input};
};

tlx::PixelRect screen_rect_of(const ElementPtr& button) {
    return host::element_screen_rect(tests::part(button, "AppButton")).value_or(tlx::PixelRect{});
}

// The owner of the open tooltip; none when none is open.
ElementPtr tooltip_owner() {
    const ElementPtr tip = tooltip::open_tooltip();
    return tip ? Element::get_value(tip, xaml::PropertyIds::get().tool_tip_placement_target).as_element() : nullptr;
}

// While a button is dragged past another, that one's tooltip opens; after
// the drop it follows its button to the button's new place.
TEST_F(TaskListTooltips, AnOpenTooltipFollowsItsButtonAfterADragReorder) {
    TaskBar bar(look, tests::service_listing(alpha(3)), 500, 28);
    const auto window = host::host_window_of(bar.list());
    ASSERT_TRUE(window);
    const HWND hwnd = (*window)->hwnd();
    SetWindowPos(hwnd, HWND_TOPMOST, 100, 400, 500, 28, SWP_NOACTIVATE);
    bar.layout();
    const auto band = Element::attachment_or_default<popup::ToolTipBand>(Element::visual_root(bar.list()));
    band->callback.set(std::make_shared<const popup::ScreenBandCallback>([hwnd]() -> std::optional<popup::ScreenBand> {
        RECT r{};
        if (!GetWindowRect(hwnd, &r)) return std::nullopt;
        return popup::ScreenBand{{r.left, r.top, r.right, r.bottom}, popup::mode::top};
    }),
                       "a tooltip band");
    std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 3u);
    const ElementPtr third = buttons[2];
    const tlx::PixelRect from = screen_rect_of(buttons[0]), over = screen_rect_of(third);
    const POINT press{(from.left + from.right) / 2, (from.top + from.bottom) / 2};
    const POINT drop{over.left + over.width() * 9 / 10, press.y};
    const auto at = [hwnd](POINT point) {
        ScreenToClient(hwnd, &point);
        return MAKELPARAM(point.x, point.y);
    };

    drag_drop::set_left_button_reader_for_thread([] { return true; });
    SetCursorPos(press.x, press.y);
    SendMessageW(hwnd, WM_MOUSEMOVE, 0, at(press));
    SendMessageW(hwnd, WM_LBUTTONDOWN, MK_LBUTTON, at(press));
    SetCursorPos(drop.x, drop.y);
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(POINT{press.x + 20, press.y}));
    SendMessageW(hwnd, WM_MOUSEMOVE, MK_LBUTTON, at(drop));
    const ElementPtr third_face = tests::part(third, "AppButton");
    ASSERT_TRUE(tests::pump_until([&] { return tooltip_owner() == third_face; }, 30000))
        << "the tooltip of the button under the dragged one opened";
    SendMessageW(hwnd, WM_LBUTTONUP, 0, at(drop));
    drag_drop::set_left_button_reader_for_thread([] { return false; });
    bar.layout();
    ASSERT_EQ(bar.labels(), (std::vector<std::string>{"a2", "a3", "a1"}));
    bar.layout();

    ASSERT_EQ(tooltip_owner(), third_face) << "its tooltip is still open";
    const tlx::PixelRect moved = screen_rect_of(third);
    ASSERT_LT(moved.right, over.right) << "the button moved";
    const auto tip_window = host::host_window_of(tooltip::open_tooltip());
    ASSERT_TRUE(tip_window);
    RECT tip{};
    GetWindowRect((*tip_window)->hwnd(), &tip);
    EXPECT_GE(tip.left, moved.left) << "the tooltip stands at its button";
    EXPECT_LT(tip.left, moved.right) << "the tooltip stands at its button";
    EXPECT_LE(tip.bottom, moved.top) << "beside the bar";
}

}  // namespace
