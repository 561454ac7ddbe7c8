#pragma once
// The task list in a window of its own: the program's look (English and the
// System theme), a bar root of the taskbar's type with the task list as its
// content, a taskbar the test describes (its screen, edge, services, the
// window manager's screens, the desktops) and a tasks service listing
// windows of other programs. The window is never shown; its layout passes
// run on request.

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "app/core/app_records.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "app/tasks/task_list.h"
#include <gtest/gtest.h>

#include "../presentation/look_fixture.h"
#include "task_test_support.h"
#include "xaml/window/host_window.h"

namespace tests {

class TestTaskbar final : public TaskHost {
public:
    bool alive() const override { return is_alive; }
    screens::Screen screen() const override { return bar_screen; }
    zq_settings::AppBarEdge edge() const override { return bar_edge; }
    xaml::ElementPtr root() const override { return bar_root.lock(); }
    std::shared_ptr<AppServices> services() const override { return bar_services; }
    std::optional<bool> has_screen(HMONITOR monitor) const override {
        if (!manager_alive) return std::nullopt;
        return bar_monitors.count(monitor) > 0;
    }
    bool on_current_desktop(HWND window) const override { return !other_desktop.count(window); }
    void popup_opened() override { ++open_popups; }
    void popup_closed() override { --open_popups; }

    bool is_alive = true;
    screens::Screen bar_screen = screens::primary_screen();
    zq_settings::AppBarEdge bar_edge = zq_settings::AppBarEdge::Bottom;
    xaml::ElementWeak bar_root;
    std::shared_ptr<AppServices> bar_services = std::make_shared<AppServices>();
    bool manager_alive = true;
    std::set<HMONITOR> bar_monitors{screens::primary_screen().monitor};
    std::set<HWND> other_desktop;
    int open_popups = 0;
};

// What the program's code-behind hears of its environment, recorded.
struct Recorded {
    std::vector<std::string> opened;
    bool shift = false;
    std::uint32_t tick = 100000;
    // When the input being handled was made (unset: at `tick`).
    std::optional<std::uint32_t> input_time;
};

class TaskBar {
public:
    // A bar `width` x `height` logical units on a screen of its own with the
    // task list over the service; vertical for a left or right bar. Without
    // `laid_out` no layout pass has run yet.
    TaskBar(LookFixture& look, std::shared_ptr<TasksService> service, double width = 400, double height = 22,
            std::shared_ptr<TestTaskbar> taskbar = std::make_shared<TestTaskbar>(), bool vertical = false,
            bool laid_out = true);
    ~TaskBar();
    TaskBar(const TaskBar&) = delete;
    TaskBar& operator=(const TaskBar&) = delete;

    // The window's size and a layout pass, with the posted work run.
    void resize(double width, double height);
    void layout();

    const xaml::ElementPtr& list() const { return list_; }
    const std::shared_ptr<TestTaskbar>& taskbar() const { return taskbar_; }
    std::shared_ptr<TaskList> record() const { return xaml::Element::attachment<TaskList>(list_); }
    // The task buttons in list order.
    std::vector<xaml::ElementPtr> buttons() const;
    // Their labels ("TaskLabelText") in order.
    std::vector<std::string> labels() const;
    xaml::Value list_value(std::string_view name) const { return value_of(list_, name); }

    Recorded& recorded() { return *recorded_; }

private:
    std::shared_ptr<TestTaskbar> taskbar_;
    xaml::ElementPtr root_;
    xaml::ElementPtr list_;
    std::optional<host::HostWindowPtr> window_;
    std::shared_ptr<Recorded> recorded_ = std::make_shared<Recorded>();
};

// A part of a task button's view by name.
xaml::ElementPtr part(const xaml::ElementPtr& button, std::string_view name);
// The style resource of that key, as the button's parts find it.
xaml::Value style_resource(const xaml::ElementPtr& button, std::string_view key);
// Raises an event of the mouse on the button's AppButton; the arguments
// as the handlers left them.
xaml::EventArgs raise_on_button(const xaml::ElementPtr& button, std::string_view event, std::uint8_t mouse_button,
                                std::int32_t wheel = 0);

// Programs for a suite of control tests: "alpha" with twelve windows
// ("a1" ... "a12"), "beta" with three ("b1" ... "b3"), "gamma" with one
// window without a minimise box ("g1") and a disabled one ("g2"). Every test
// starts with them shown, none minimised, the bar at the bottom, grouping
// off and no slide-in.
class TaskControls : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;

    static std::vector<HWND> alpha(std::size_t count);
    static HWND A(int n) { return (*alpha_)[static_cast<std::size_t>(n - 1)]; }
    static HWND B(int n) { return (*beta_)[static_cast<std::size_t>(n - 1)]; }
    static HWND G(int n) { return (*gamma_)[static_cast<std::size_t>(n - 1)]; }
    static const Program& program_alpha() { return *alpha_; }
    static const Program& program_beta() { return *beta_; }
    static const Program& program_gamma() { return *gamma_; }

    LookFixture look;

private:
    static inline HelperPrograms* programs_ = nullptr;
    static inline Program* alpha_ = nullptr;
    static inline Program* beta_ = nullptr;
    static inline Program* gamma_ = nullptr;
};

}  // namespace tests
