// Reordering the task buttons by dragging one: the service's new order
// with and without groups, a drag through the list's own mouse handlers,
// and files dragged over the list, which it refuses without leaving any
// state behind.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/drag/drag_drop.h"
#include "app/tasks/task_reorder.h"
#include "shell/runtime/dispatcher.h"
#include "support/message_loop.h"
#include "task_controls_support.h"
#include "xaml/types/property_ids.h"
#include "xaml/render/frame.h"
#include "xaml/window/drop_target.h"
#include "xaml/window/host_window.h"
#include "xaml/window/routed_events.h"

namespace {

using tests::TaskBar;
using tests::part;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using Grouping = zq_settings::TaskButtonGroupingOption;
using Strings = std::vector<std::string>;
using Windows = std::vector<ApplicationWindowPtr>;

// Window records of their own, named by letter (no window behind them).
struct Records {
    std::map<char, ApplicationWindowPtr> by_name;
    ApplicationWindowPtr operator()(char name) {
        auto& window = by_name[name];
        if (!window)
            window = std::make_shared<ApplicationWindow>(std::weak_ptr<TasksService>(),
                                                         reinterpret_cast<HWND>(static_cast<std::uintptr_t>(name)));
        return window;
    }
    Windows list(std::string_view names) {
        Windows out;
        for (const char c : names) out.push_back((*this)(c));
        return out;
    }
    std::string names(const Windows& windows) {
        std::string out;
        for (const auto& window : windows)
            out.push_back(static_cast<char>(reinterpret_cast<std::uintptr_t>(window->handle())));
        return out;
    }
};

// What the service's move gives, as names.
std::string moved(Records& r, std::string_view shown, std::string_view all, std::size_t l, std::size_t t) {
    const auto step = task_reorder::single_move(r.list(shown), r.list(all), l, t);
    if (!step) return "none";
    Windows windows = r.list(all);
    ApplicationWindowPtr window = windows[step->first];
    windows.erase(windows.begin() + static_cast<std::ptrdiff_t>(step->first));
    windows.insert(windows.begin() + static_cast<std::ptrdiff_t>(std::min(step->second, windows.size())), window);
    return r.names(windows);
}

TEST(TaskReorder, ASingleButtonMovesAmongTheShownOnesOnly) {
    Records r;
    struct Case {
        const char* shown;
        const char* all;
        std::size_t l, t;
        const char* expected;
    };
    const Case cases[] = {
        {"ABC", "ABC", 0, 3, "BCA"},    // A onto the right half of C
        {"ABC", "ABC", 2, 0, "CAB"},    // C onto the left half of A
        {"ABC", "ABC", 1, 1, "ABC"},    // its own place
        {"ABC", "ABC", 1, 2, "ABC"},    // just after itself
        {"ABC", "ABXC", 0, 3, "BXCA"},  // X of another screen keeps its place
        {"ABC", "ABXC", 2, 1, "ACBX"},
        {"ABC", "ABC", 3, 0, "none"},   // the dragged button is gone
    };
    for (const Case& c : cases) EXPECT_EQ(moved(r, c.shown, c.all, c.l, c.t), c.expected) << c.shown << c.l << c.t;
}

TEST(TaskReorder, AGroupMovesAsOneBlock) {
    Records r;
    const auto order = [&](std::vector<std::string_view> blocks, std::string_view all, std::size_t l, std::size_t t) {
        std::vector<Windows> lists;
        for (std::string_view block : blocks) lists.push_back(r.list(block));
        const auto result = task_reorder::block_order(lists, r.list(all), l, t);
        return result ? r.names(*result) : std::string("none");
    };
    // G = g, h; W.
    EXPECT_EQ(order({"gh", "W"}, "ghW", 1, 0), "Wgh");
    EXPECT_EQ(order({"gh", "W"}, "ghW", 0, 2), "Wgh");
    EXPECT_EQ(order({"gh", "W"}, "ghW", 0, 0), "ghW");
    // The service interleaves them, and X is shown elsewhere: the shown
    // windows take the shown places in the new order, X stays.
    EXPECT_EQ(order({"gh", "W"}, "gWXh", 1, 0), "WgXh");
    EXPECT_EQ(order({"W", "gh"}, "WXgh", 1, 0), "gXhW");
    // A member the service no longer has: nothing changes.
    EXPECT_EQ(order({"gh", "W"}, "gW", 1, 0), "none");
    EXPECT_EQ(order({"gh", "W"}, "ghW", 2, 0), "none");
    // An insert index past the end puts the block last.
    EXPECT_EQ(order({"A", "gh", "W"}, "AghW", 0, 9), "ghWA");
}

using TaskReorderList = tests::TaskControls;

struct LeftButton {
    LeftButton() {
        drag_drop::set_left_button_reader_for_thread([] { return true; });
    }
    ~LeftButton() { drag_drop::set_left_button_reader_for_thread(nullptr); }
};

xaml::Point centre_of(const ElementPtr& element) {
    const xaml::Size size = Element::layout(element)->render_size;
    return Element::transform_to_root(element).apply({size.width / 2, size.height / 2});
}

xaml::Point right_part_of(const ElementPtr& element) {
    const xaml::Size size = Element::layout(element)->render_size;
    return Element::transform_to_root(element).apply({size.width * 0.9, size.height / 2});
}

// Runs one mouse event through the list's items control as the window
// does (tunnelling from the root to the source).
xaml::EventArgs mouse(const ElementPtr& source, std::string_view name, xaml::Point at) {
    xaml::EventArgs args = host::mouse_event_args(name, source, at.x, at.y, 0, 1);
    host::tunnel(args);
    return args;
}

// Dragging A past the right half of C: the service keeps B, C, A; a click
// without movement is no drag.
TEST_F(TaskReorderList, DraggingAButtonPastAnotherReordersTheService) {
    const std::shared_ptr<TasksService> service = tests::service_listing({A(1), A(2), A(3)});
    TaskBar bar(look, service);
    ASSERT_EQ(bar.labels(), (Strings{"a1", "a2", "a3"}));
    std::vector<ElementPtr> buttons = bar.buttons();
    const ElementPtr source = part(buttons[0], "AppButton");
    const xaml::Point start = centre_of(buttons[0]);
    LeftButton held;

    // Three units in each direction: no drag; the release is a click.
    mouse(source, "PreviewMouseLeftButtonDown", start);
    mouse(source, "PreviewMouseMove", {start.x + 3, start.y + 3});
    EXPECT_FALSE(mouse(source, "PreviewMouseLeftButtonUp", {start.x + 3, start.y + 3}).handled);
    tests::pump_pending();
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"a1", "a2", "a3"}));

    mouse(source, "PreviewMouseLeftButtonDown", start);
    mouse(source, "PreviewMouseMove", {start.x + 4, start.y});
    const xaml::Point end = right_part_of(buttons[2]);
    mouse(source, "PreviewMouseMove", end);
    EXPECT_TRUE(mouse(source, "PreviewMouseLeftButtonUp", end).handled);
    tests::pump_pending();
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"a2", "a3", "a1"}));
    const Windows windows = service->windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ((std::vector<HWND>{windows[0]->handle(), windows[1]->handle(), windows[2]->handle()}),
              (std::vector<HWND>{A(2), A(3), A(1)}));
}

// With grouping, the dragged group's windows move together in the service.
TEST_F(TaskReorderList, DraggingAGroupMovesAllItsWindows) {
    tests::change_settings([](auto& e) { e.set_task_button_grouping(Grouping::Always); });
    const std::shared_ptr<TasksService> service = tests::service_listing({B(1), A(1), B(2)});
    TaskBar bar(look, service);
    std::vector<ElementPtr> buttons = bar.buttons();
    ASSERT_EQ(buttons.size(), 2u);
    const ElementPtr source = part(buttons[0], "AppButton");
    const xaml::Point start = centre_of(buttons[0]);
    LeftButton held;
    mouse(source, "PreviewMouseLeftButtonDown", start);
    mouse(source, "PreviewMouseMove", {start.x + 10, start.y});
    const xaml::Point end = right_part_of(buttons[1]);
    mouse(source, "PreviewMouseMove", end);
    mouse(source, "PreviewMouseLeftButtonUp", end);
    tests::pump_pending();
    const Windows windows = service->windows();
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ((std::vector<HWND>{windows[0]->handle(), windows[1]->handle(), windows[2]->handle()}),
              (std::vector<HWND>{A(1), B(1), B(2)}));
    // The label is the group's; its button is now the last one.
    bar.layout();
    ASSERT_EQ(bar.labels().size(), 2u);
    EXPECT_EQ(bar.labels().back(), "2 beta");
}

std::size_t indicator_lines(const ElementPtr& element) {
    const auto indicators = Element::attachment<render::DropIndicators>(Element::root(element));
    return indicators ? indicators->segments.get().size() : 0;
}

bool captured(const ElementPtr& element) {
    const auto window = host::host_window_of(element);
    return window && (*window)->state()->capture && (*window)->state()->capture->lock();
}

// The button found up in the middle of a drag (its release went elsewhere):
// the line, the capture and the drag go at once, and nothing moves.
TEST_F(TaskReorderList, ADragWhoseReleaseWasLostLeavesNothingBehind) {
    const std::shared_ptr<TasksService> service = tests::service_listing({A(1), A(2), A(3)});
    TaskBar bar(look, service);
    const std::vector<ElementPtr> buttons = bar.buttons();
    const ElementPtr items = Element::lookup_name(bar.list(), "TasksList");
    const ElementPtr source = part(buttons[0], "AppButton");
    const xaml::Point start = centre_of(buttons[0]);
    {
        LeftButton held;
        mouse(source, "PreviewMouseLeftButtonDown", start);
        mouse(source, "PreviewMouseMove", right_part_of(buttons[2]));
        EXPECT_EQ(indicator_lines(items), 1u);
        EXPECT_TRUE(captured(items));
    }
    drag_drop::set_left_button_reader_for_thread([] { return false; });
    mouse(source, "PreviewMouseMove", right_part_of(buttons[2]));
    EXPECT_EQ(indicator_lines(items), 0u);
    EXPECT_FALSE(captured(items));
    const auto state = Element::attachment<drag_drop::DragDropState>(items);
    ASSERT_TRUE(state);
    EXPECT_FALSE(state->dragging);
    EXPECT_FALSE(state->pressed);
    EXPECT_FALSE(state->drop_position);
    // A release that comes after all is an ordinary one.
    EXPECT_FALSE(mouse(source, "PreviewMouseLeftButtonUp", right_part_of(buttons[2])).handled);
    tests::pump_pending();
    EXPECT_EQ(service->windows().front()->handle(), A(1));
    drag_drop::set_left_button_reader_for_thread(nullptr);
}

using Box = drag_drop::RootRect;

Box box_of(const ElementPtr& element) { return drag_drop::root_rect(element); }

using Segment = render::DropIndicators::Segment;

bool same_line(const std::optional<Segment>& line, const Segment& expected) {
    return line && line->x1 == expected.x1 && line->y1 == expected.y1 && line->x2 == expected.x2 &&
           line->y2 == expected.y2;
}

// Where a point inserts: the nearest item's side; in a right-to-left list
// only the index flips, the line stays on the side the point is.
TEST_F(TaskReorderList, TheInsertPositionIsTheNearestItemsSide) {
    TaskBar bar(look, tests::service_listing({A(1), A(2), A(3)}));
    const ElementPtr items = Element::lookup_name(bar.list(), "TasksList");
    const xaml::ElementList children = Element::children(drag_drop::items_host(items));
    ASSERT_EQ(children.size(), 3u);
    const Box second = box_of(children[1]);
    const Box last = box_of(children[2]);
    const double y = second.top + second.height / 2;
    const double right = second.left + second.width;

    drag_drop::DropPosition at = drag_drop::drop_position(items, second.left + second.width * 0.75, y);
    EXPECT_EQ(at.index, 2u);
    EXPECT_TRUE(same_line(at.line, {right, second.top, right, second.top + second.height}));
    at = drag_drop::drop_position(items, second.left + second.width * 0.25, y);
    EXPECT_EQ(at.index, 1u);
    EXPECT_TRUE(same_line(at.line, {second.left, second.top, second.left, second.top + second.height}));
    // Beyond the last item (and below the row): after it.
    at = drag_drop::drop_position(items, last.left + last.width + 50, last.top + last.height + 30);
    EXPECT_EQ(at.index, 3u);

    Element::set_value(items, xaml::PropertyIds::get().framework_element_flow_direction, xaml::layer::local,
                       Value::enumeration(xaml::EnumType::FlowDirection, 1));
    // (The list is mirrored now: the second item lies where it lies.)
    const Box mirrored = box_of(children[1]);
    const double mirrored_right = mirrored.left + mirrored.width;
    at = drag_drop::drop_position(items, mirrored.left + mirrored.width * 0.75, y);
    EXPECT_EQ(at.index, 1u);
    EXPECT_TRUE(same_line(at.line, {mirrored_right, mirrored.top, mirrored_right, mirrored.top + mirrored.height}));
    at = drag_drop::drop_position(items, mirrored.left + mirrored.width * 0.25, y);
    EXPECT_EQ(at.index, 2u);
    EXPECT_TRUE(same_line(at.line, {mirrored.left, mirrored.top, mirrored.left, mirrored.top + mirrored.height}));
}

TEST_F(TaskReorderList, InAVerticalListTheLineRunsAlongAnItemsEdge) {
    tests::change_settings([](auto& e) { e.set_edge(zq_settings::AppBarEdge::Left); });
    auto taskbar = std::make_shared<tests::TestTaskbar>();
    taskbar->bar_edge = zq_settings::AppBarEdge::Left;
    TaskBar bar(look, tests::service_listing({A(1), A(2), A(3)}), 100, 300, taskbar, true);
    const ElementPtr items = Element::lookup_name(bar.list(), "TasksList");
    const xaml::ElementList children = Element::children(drag_drop::items_host(items));
    ASSERT_EQ(children.size(), 3u);
    const Box last = box_of(children[2]);
    ASSERT_GT(last.top, box_of(children[1]).top) << "the items are stacked";
    const double bottom = last.top + last.height;
    drag_drop::DropPosition at = drag_drop::drop_position(items, last.left + 5, last.top + last.height * 0.75);
    EXPECT_EQ(at.index, 3u);
    EXPECT_TRUE(same_line(at.line, {last.left, bottom, last.left + last.width, bottom}));
    at = drag_drop::drop_position(items, last.left + 5, last.top + last.height * 0.25);
    EXPECT_EQ(at.index, 2u);
    EXPECT_TRUE(same_line(at.line, {last.left, last.top, last.left + last.width, last.top}));
}

// Released up to 6 units beside the list it still drops; further out it
// does not, and the line goes either way.
TEST_F(TaskReorderList, AReleaseJustBesideTheListStillDrops) {
    const std::shared_ptr<TasksService> service = tests::service_listing({A(1), A(2), A(3)});
    TaskBar bar(look, service);
    const ElementPtr items = Element::lookup_name(bar.list(), "TasksList");
    const Box list = box_of(items);
    LeftButton held;
    const auto drag_to = [&](double below) {
        const std::vector<ElementPtr> buttons = bar.buttons();
        const ElementPtr source = part(buttons[0], "AppButton");
        const xaml::Point start = centre_of(buttons[0]);
        mouse(source, "PreviewMouseLeftButtonDown", start);
        const xaml::Point end{right_part_of(buttons[2]).x, list.top + list.height + below};
        mouse(source, "PreviewMouseMove", {start.x + 10, start.y});
        mouse(source, "PreviewMouseMove", end);
        mouse(source, "PreviewMouseLeftButtonUp", end);
        EXPECT_EQ(indicator_lines(items), 0u);
        tests::pump_pending();
        bar.layout();
        return bar.labels();
    };
    EXPECT_EQ(drag_to(7), (Strings{"a1", "a2", "a3"}));
    EXPECT_EQ(drag_to(5), (Strings{"a2", "a3", "a1"}));
}

// A drop whose button, or the button it was let go beside, went before
// the drop's posted work ran changes nothing; another window going changes
// nothing of the drop. Every window of the service is checked.
TEST_F(TaskReorderList, ADropAfterTheButtonWentChangesNothing) {
    struct Case {
        int gone;  // the window that goes between the drop and its work
        std::vector<int> expected;
    };
    // The first button is let go on the right half of the third.
    const Case cases[] = {
        {1, {2, 3}},     // the dragged one
        {3, {1, 2}},     // the one it was let go beside
        {2, {3, 1}},     // another: the drop still holds
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.gone << " goes");
        const std::shared_ptr<TasksService> service = tests::service_listing({A(1), A(2), A(3)});
        TaskBar bar(look, service);
        const std::vector<ElementPtr> buttons = bar.buttons();
        ASSERT_EQ(buttons.size(), 3u);
        const ElementPtr source = part(buttons[0], "AppButton");
        const xaml::Point start = centre_of(buttons[0]);
        const xaml::Point end = right_part_of(buttons[2]);
        {
            LeftButton held;
            mouse(source, "PreviewMouseLeftButtonDown", start);
            mouse(source, "PreviewMouseMove", {start.x + 10, start.y});
            mouse(source, "PreviewMouseMove", end);
            ASSERT_TRUE(mouse(source, "PreviewMouseLeftButtonUp", end).handled) << "a drop";
        }
        service->remove_window(A(c.gone));
        tests::pump_pending();
        std::vector<HWND> expected;
        for (const int n : c.expected) expected.push_back(A(n));
        std::vector<HWND> now;
        for (const ApplicationWindowPtr& window : service->windows()) now.push_back(window->handle());
        EXPECT_EQ(now, expected);
    }
}

// Files dragged over the list are refused there (the taskbar behind does
// not see them); a drag that rests on a button brings its window forward,
// and one that leaves or is let go leaves no timer behind.
TEST_F(TaskReorderList, FilesDraggedOverTheListAreRefusedAndLeaveNothingBehind) {
    TaskBar bar(look, tests::service_listing({A(1), A(2)}));
    const std::vector<ElementPtr> buttons = bar.buttons();
    const auto data = std::make_shared<dragdrop::DropData>();
    data->files = std::vector<std::string>{"c:\\some\\file.txt"};
    data->allowed_effects = 7;
    bool reached_root = false;
    Element::add_handler(bar.list(), "DragEnter", [&](const ElementPtr&, xaml::EventArgs&) { reached_root = true; });
    const auto raise = [&](const ElementPtr& button, std::string_view name) {
        data->effect = data->allowed_effects;
        xaml::EventArgs args;
        args.name = xaml::make_text(name);
        args.source = part(button, "AppButton");
        args.payload = Value::from_object(data);
        host::bubble(args);
        return args;
    };
    const std::shared_ptr<drag_drop::DragHoverState> hover = Element::attachment<TaskButton>(buttons[0])->drag_hover;
    ASSERT_TRUE(hover);

    EXPECT_TRUE(raise(buttons[0], "DragEnter").handled);
    EXPECT_EQ(data->effect, 0u) << "DROPEFFECT_NONE";
    EXPECT_FALSE(reached_root);
    ASSERT_TRUE(hover->timer);
    const dispatcher::TimerId first = *hover->timer;
    EXPECT_TRUE(raise(buttons[0], "DragOver").handled);
    EXPECT_EQ(data->effect, 0u);
    raise(buttons[0], "DragLeave");
    EXPECT_FALSE(hover->timer);
    EXPECT_FALSE(dispatcher::has_timer(first));
    EXPECT_FALSE(hover->hovering);

    // Let go over the button: refused, and the timer goes with it.
    raise(buttons[0], "DragEnter");
    ASSERT_TRUE(hover->timer);
    const dispatcher::TimerId second = *hover->timer;
    EXPECT_TRUE(raise(buttons[0], "Drop").handled);
    EXPECT_EQ(data->effect, 0u);
    EXPECT_FALSE(hover->timer);
    EXPECT_FALSE(dispatcher::has_timer(second));
    EXPECT_FALSE(hover->hovering);
}

}  // namespace
