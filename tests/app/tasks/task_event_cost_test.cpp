// What one window event costs the task list: a window added to, removed
// from or renamed in lists of 0, 20 and 200 buttons, counted in text
// layouts and layout measures. A bar 1000 wide holds about 20 full buttons:
// at 20 every button resizes when one comes or goes; at 200 the buttons
// have their least width and the list scrolls, so nothing but the changed
// button has anything new to lay out.

#include <windows.h>

#include <gtest/gtest.h>

#include "task_controls_support.h"
#include "app/tasks/task_items.h"
#include "support/message_loop.h"
#include "xaml/layout/layout.h"
#include "xaml/text/dwrite.h"

namespace {

using tests::TaskBar;

enum class WindowEvent { Added, Removed, Renamed };

struct EventCase {
    std::size_t windows;
    WindowEvent event;
    // At most this many text layouts and measures for the event.
    std::uint64_t text_layouts;
    std::uint64_t measures;
};

class TaskEventCost : public tests::TaskControls {
protected:
    static void SetUpTestSuite() {
        TaskControls::SetUpTestSuite();
        many_programs_ = new tests::HelperPrograms;
        many_ = new tests::Program(tests::start_program(many_programs_->copy("many"), 201));
    }
    static void TearDownTestSuite() {
        delete many_;
        delete many_programs_;
        TaskControls::TearDownTestSuite();
    }
    static inline tests::HelperPrograms* many_programs_ = nullptr;
    static inline tests::Program* many_ = nullptr;
};

// Every window's icon answered and shown, and the list's sizing run that
// waits for the icon-only width done: the icons come from a worker thread,
// and an icon or that run landing inside the counted event lays titles out
// again.
void settle(TaskBar& bar, const std::shared_ptr<TasksService>& service) {
    ASSERT_TRUE(tests::pump_until([&] {
        for (const ApplicationWindowPtr& window : service->windows())
            if (window->icon_request_pending()) return false;
        return !bar.record()->layout_retry_set;
    }, 600'000)) << "the icons were not answered";
    bar.layout();
}

// A button's title is laid out when it is new, renamed or resized, and the
// icon-only width of the look is measured once, not on every event: an
// event lays out only the titles it changed (every one at 20, where all
// buttons resize) and measures no button it left as it was. The event is
// counted from a settled bar (every icon in, no sizing run waiting) to the
// next settled bar, so the new window's own icon is part of its cost and
// no other icon is.
TEST_F(TaskEventCost, AnEventLaysOutOnlyTheButtonsItChanged) {
    ASSERT_TRUE(many_->helper && many_->windows.size() == 201) << "the helper's 201 windows did not open";
    const HWND extra = many_->windows[200];
    // A button's view is about 70 measures, all 200 buttons thousands. The
    // first button of a list also has the look's icon-only width measured.
    const EventCase cases[] = {
        {0, WindowEvent::Added, 3, 300},     {0, WindowEvent::Removed, 0, 100},
        {20, WindowEvent::Added, 21, 800},   {20, WindowEvent::Removed, 20, 800},
        {20, WindowEvent::Renamed, 1, 300},  {200, WindowEvent::Added, 1, 600},
        {200, WindowEvent::Removed, 0, 600}, {200, WindowEvent::Renamed, 1, 600},
    };
    for (const EventCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.windows << " windows, event " << static_cast<int>(c.event));
        std::vector<HWND> listed(many_->windows.begin(), many_->windows.begin() + static_cast<std::ptrdiff_t>(c.windows));
        if (c.event == WindowEvent::Removed) listed.push_back(extra);
        SetWindowTextW(extra, L"extra");
        TaskBar bar(look, tests::service_listing(listed), 1000, 30);
        // Settled: the look measured, the buttons laid out, their icons in.
        bar.layout();
        ASSERT_EQ(bar.buttons().size(), listed.size());
        const std::shared_ptr<TasksService> service = bar.record()->items->service();
        settle(bar, service);
        if (HasFatalFailure()) return;
        const std::uint64_t text_before = text::counters().layouts;
        const std::uint64_t measures_before = layout::counters().measures;
        switch (c.event) {
            case WindowEvent::Added:
                service->add_window(extra, ApplicationWindowState::Inactive, false);
                break;
            case WindowEvent::Removed:
                service->remove_window(extra);
                break;
            case WindowEvent::Renamed: {
                const HWND renamed = many_->windows[c.windows / 2];
                SetWindowTextW(renamed, L"renamed");
                service->find_window(renamed)->update_title();
                break;
            }
        }
        bar.layout();
        settle(bar, service);
        if (HasFatalFailure()) return;
        const std::size_t expected = c.windows + (c.event == WindowEvent::Added ? 1 : 0);
        EXPECT_EQ(bar.buttons().size(), expected);
        if (c.event == WindowEvent::Renamed) {
            EXPECT_EQ(bar.labels()[c.windows / 2], "renamed");
        }
        EXPECT_LE(text::counters().layouts - text_before, c.text_layouts);
        EXPECT_LE(layout::counters().measures - measures_before, c.measures);
    }
}

// A burst of 500 windows opened and closed leaves nothing of theirs behind:
// their records, items, containers and buttons' elements all go once the
// windows have closed and the list has caught up.
TEST_F(TaskEventCost, ABurstOfWindowsLeavesNothingBehind) {
    tests::HelperPrograms programs;
    tests::Program burst = tests::start_program(programs.copy("burst"), 500);
    ASSERT_TRUE(burst.helper && burst.windows.size() == 500) << "the helper's 500 windows did not open";
    TaskBar bar(look, tests::service_listing({A(1), A(2)}), 1000, 30);
    bar.layout();
    const std::shared_ptr<TasksService> service = bar.record()->items->service();
    const std::size_t elements_before = xaml::Element::live_count();
    const std::size_t items_before = shell_bridge::window_item_count();

    for (const HWND window : burst.windows) service->add_window(window, ApplicationWindowState::Inactive, false);
    bar.layout();
    std::vector<xaml::ElementWeak> elements;
    for (const xaml::ElementPtr& button : bar.buttons()) elements.push_back(button);
    ASSERT_EQ(elements.size(), 502u);
    std::vector<std::weak_ptr<ApplicationWindow>> records;
    for (const ApplicationWindowPtr& window : service->windows()) records.push_back(window);
    EXPECT_GT(xaml::Element::live_count(), elements_before + 500);
    EXPECT_EQ(shell_bridge::window_item_count(), items_before + 500);

    burst.helper.reset();  // the program ends: its windows are gone
    for (const HWND window : burst.windows) service->remove_window(window);
    bar.layout();
    EXPECT_EQ(bar.buttons().size(), 2u);
    std::size_t kept_elements = 0, kept_records = 0;
    for (std::size_t i = 2; i < elements.size(); ++i) kept_elements += elements[i].expired() ? 0 : 1;
    for (std::size_t i = 2; i < records.size(); ++i) kept_records += records[i].expired() ? 0 : 1;
    EXPECT_EQ(kept_elements, 0u) << "buttons of closed windows still alive";
    EXPECT_EQ(kept_records, 0u) << "records of closed windows still alive";
    EXPECT_EQ(shell_bridge::window_item_count(), items_before);
    EXPECT_EQ(xaml::Element::live_count(), elements_before);
}

}  // namespace
