// The task list control in a window of its own: binding, sizing, the
// window filter, Win+number, the settings it follows.

#include <windows.h>

#include <gtest/gtest.h>

#include "shell/runtime/dispatcher.h"
#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "task_controls_support.h"
#include "xaml/types/property_ids.h"

namespace {

using tests::TaskBar;
using tests::value_of;
using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;
using Grouping = zq_settings::TaskButtonGroupingOption;
using Strings = std::vector<std::string>;

using TaskListControl = tests::TaskControls;

double width_of(const ElementPtr& element) { return Element::layout(element)->render_size.width; }

TEST_F(TaskListControl, OneButtonPerWindowInTheServicesOrder) {
    TaskBar bar(look, tests::service_listing({A(1), B(1), A(2)}));
    EXPECT_EQ(bar.labels(), (Strings{"a1", "b1", "a2"}));
    ASSERT_TRUE(bar.record()->bound);
    // A window of the service that appears and one that goes.
    const std::shared_ptr<TasksService> service = bar.record()->items->service();
    service->add_window(B(2), ApplicationWindowState::Inactive, false);
    service->remove_window(A(1));
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"b1", "a2", "b2"}));
    // Unloaded and Loaded again: a fresh source; a second Loaded changes nothing.
    const std::shared_ptr<TaskListItems> first = bar.record()->items;
    xaml::EventArgs args;
    TaskList::run_handler(bar.list(), "TaskList_OnUnloaded", args);
    EXPECT_FALSE(bar.record()->bound);
    EXPECT_EQ(first->subscriber_count(), 0u);
    TaskList::run_handler(bar.list(), "TaskList_OnLoaded", args);
    const std::shared_ptr<TaskListItems> second = bar.record()->items;
    EXPECT_NE(second, first);
    TaskList::run_handler(bar.list(), "TaskList_OnLoaded", args);
    EXPECT_EQ(bar.record()->items, second);
    bar.layout();
    EXPECT_EQ(bar.labels(), (Strings{"b1", "a2", "b2"}));
}

// The theme's buttons are 160 wide, at least 45, 3 apart: 163 and 48 with
// their margins.
TEST_F(TaskListControl, ButtonsShrinkToFitAndTheListScrollsBeyond) {
    struct Case {
        std::size_t windows;
        double list_width;
        double button_width;
        std::int32_t extra;
        bool scrollable;
    };
    for (const Case& c : {Case{2, 400, 163, 0, false}, Case{7, 400, 57, 1, false}, Case{12, 400, 82, 0, true}}) {
        TaskBar bar(look, tests::service_listing(alpha(c.windows)), c.list_width);
        // The list's scroll viewer (the buttons' room) c.list_width wide.
        const ElementPtr viewer = Element::lookup_name(bar.list(), "TasksScrollViewer");
        bar.resize(2 * c.list_width - width_of(viewer), 22);
        ASSERT_EQ(width_of(viewer), c.list_width);
        const double w = bar.list_value("ButtonWidth").as_number().value_or(-1);
        EXPECT_EQ(w, c.button_width) << c.windows;
        EXPECT_EQ(bar.list_value("ExtraWidthCount").as_int(), c.extra) << c.windows;
        EXPECT_EQ(bar.record()->scrollable, c.scrollable) << c.windows;
        EXPECT_EQ(value_of(viewer, "VerticalScrollBarVisibility").to_text(), c.scrollable ? "Auto" : "Disabled");
        // Each button takes its width, one more where a spare pixel goes;
        // a row that shrank fills the list exactly.
        const std::vector<ElementPtr> buttons = bar.buttons();
        ASSERT_EQ(buttons.size(), c.windows);
        double sum = 0;
        for (std::size_t i = 0; i < buttons.size(); ++i) {
            const double width = width_of(buttons[i]);
            EXPECT_TRUE(width == c.button_width || (c.extra > 0 && width == c.button_width + 1)) << width;
            sum += width;
        }
        if (c.extra > 0) {
            EXPECT_EQ(sum, c.list_width) << c.windows;
        }
    }
}

}  // namespace
