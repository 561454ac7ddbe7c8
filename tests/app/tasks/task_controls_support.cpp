/*
 * Builds a task list hosted in a real window for control tests, and starts the helper programs
 * those tests list. The TaskBar constructor runs in a fixed order. It installs a per-thread
 * environment whose callbacks read and write a shared Recorded. It then creates the bar root,
 * installs a per-thread finder that maps elements of that root to the test taskbar, binds the
 * tasks service, applies the markup, and finally creates, shows and lays out the window. The
 * destructor destroys the window, pumps posted work and then clears the finder and the
 * environment. TaskControls starts the programs once per suite, and each SetUp renames their
 * windows, restores minimised ones and resets the settings.
 */
#include "task_controls_support.h"

#include <gtest/gtest.h>

#include "support/desktop_lock.h"
#include "support/message_loop.h"
#include "xaml/markup/node.h"
#include "xaml/styling/property_bag.h"
#include "xaml/styling/item_containers.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"

namespace tests {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

TaskBar::TaskBar(LookFixture& look, std::shared_ptr<TasksService> service, double width, double height,
                 std::shared_ptr<TestTaskbar> taskbar, bool vertical, bool laid_out)
    : taskbar_(std::move(taskbar)) {
    // Must come first: `required_type` below looks up "Tallowin.Taskbar", a type the registration
    // provides.
    task_controls::register_types();
    // The lambdas hold their own reference, so the Recorded lives as long as the thread's
    // environment does, until the destructor clears it.
    const std::shared_ptr<Recorded> recorded = recorded_;
    task_env::Environment environment;
    environment.open = [recorded](std::string_view file) {
        recorded->opened.emplace_back(file);
        return true;
    };
    environment.shift_down = [recorded] { return recorded->shift; };
    environment.tick_count = [recorded] { return recorded->tick; };
    // With `input_time` unset the input counts as made now: tick 100000 gives input time 100000.
    environment.input_time = [recorded] { return recorded->input_time.value_or(recorded->tick); };
    task_env::set_environment_for_thread(std::move(environment));

    // A bar as the taskbar's view holds its task list, in the theme's look.
    constexpr std::string_view markup = R"(<appbar:AppBarWindow x:Class="Tallowin.Taskbar"
        xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
        xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
        xmlns:appbar="clr-namespace:Orlinder.AppBar"
        xmlns:controls="clr-namespace:Tallowin.Controls"
        Style="{DynamicResource TaskbarWindow}" IsLocked="True" Orientation="{0}">
      <controls:TaskList x:Name="TaskList" Tasks="{Binding Tasks}"
                         Host="{Binding RelativeSource={RelativeSource FindAncestor, AncestorType=Window}}"/>
    </appbar:AppBarWindow>)";
    std::string text(markup);
    // The literal holds exactly one "{0}", the Orientation value.
    text.replace(text.find("{0}"), 3, vertical ? "Vertical" : "Horizontal");
    const auto parsed = node::parse_xaml(text);
    // A parse failure is reported but construction goes on; the markup is then simply not applied.
    EXPECT_TRUE(parsed) << (parsed ? "" : parsed.error().message);
    root_ = look.adopt(Element::create(types::required_type("Tallowin.Taskbar")));
    taskbar_->bar_root = root_;
    // Weak references keep the finder from holding the taskbar or the root alive. It answers
    // nullptr once either has gone, and for any element whose host element is not this root.
    const std::weak_ptr<TestTaskbar> weak = taskbar_;
    const xaml::ElementWeak root = root_;
    task_host::set_finder_for_thread([weak, root](const ElementPtr& element) -> std::shared_ptr<TaskHost> {
        const std::shared_ptr<TestTaskbar> bar = weak.lock();
        if (!bar || !element || task_host::host_element(element) != root.lock()) return nullptr;
        return bar;
    });
    // A hotkey manager is supplied only when the test's services came without one.
    if (!taskbar_->bar_services->hotkeys) taskbar_->bar_services->hotkeys = std::make_shared<HotkeyManager>();
    const auto context = xaml::PropertyBag::create();
    // "Tasks" is the name the TaskList's `{Binding Tasks}` reads from this bag.
    context->set("Tasks", Value::from_object(std::move(service)));
    Element::set_value(root_, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                       Value::from_binding_source(context));
    if (parsed) Element::apply_markup(root_, parsed->root, nullptr);
    // Null when the markup did not parse, which the next check reports.
    list_ = Element::lookup_name(root_, "TaskList");
    EXPECT_TRUE(list_);

    host::WindowParams params;
    params.class_name = "TallowixTestTaskBar";
    params.style = WS_POPUP;
    auto made = host::HostWindow::create(root_, params, false);
    EXPECT_TRUE(made) << (made ? "" : made.error().message);
    if (made) window_ = std::move(made).value();
    // Shown (its tree loaded) where it covers nothing.
    if (!window_ || !laid_out) return;
    // Parked 1x1 far off screen before it is shown, so showing it covers nothing. `resize` keeps
    // this position because it passes SWP_NOMOVE.
    SetWindowPos((*window_)->hwnd(), nullptr, -6000, -6000, 1, 1, SWP_NOZORDER | SWP_NOACTIVATE);
    host::HostWindow::show_no_activate(*window_);
    resize(width, height);
}

TaskBar::~TaskBar() {
    if (window_) host::HostWindow::destroy(*window_);
    // Work posted by the window's destruction runs here, while the finder and environment are
    // still installed.
    pump_pending();
    task_host::set_finder_for_thread({});
    task_env::set_environment_for_thread({});
}

void TaskBar::resize(double width, double height) {
    if (!window_) return;
    // Sizes are truncated to whole pixels: 400.7 becomes 400.
    SetWindowPos((*window_)->hwnd(), nullptr, 0, 0, static_cast<int>(width), static_cast<int>(height),
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOMOVE);
    layout();
}

void TaskBar::layout() {
    // The posted sizing, then the pass it asks for, until both are done.
    for (int round = 0; round < 4; ++round) {
        pump_pending();
        if (window_) host::HostWindow::update(*window_);
    }
    pump_pending();
}

std::vector<ElementPtr> TaskBar::buttons() const {
    std::vector<ElementPtr> found;
    // "TasksList" is an element inside the TaskList's own view. Without it, or before items are
    // generated, the result is empty.
    const ElementPtr items = Element::lookup_name(list_, "TasksList");
    const auto generated = items ? Element::attachment<xaml::GeneratedItems>(items) : nullptr;
    if (!generated) return found;
    const xaml::TypeId type = types::required_type("Tallowin.Controls.TaskButton");
    for (const xaml::GeneratedContainer& entry : generated->containers.get()) {
        // Each container contributes at most its first TaskButton descendant; containers without
        // one are skipped.
        const ElementPtr button = Element::find_descendant(
            entry.container, [type](const ElementPtr& element) { return element->type_id() == type; });
        if (button) found.push_back(button);
    }
    return found;
}

std::vector<std::string> TaskBar::labels() const {
    std::vector<std::string> out;
    for (const ElementPtr& button : buttons())
        out.push_back(value_of(part(button, "TaskLabelText"), "Text").to_text());
    return out;
}

ElementPtr part(const ElementPtr& button, std::string_view name) {
    const ElementPtr found = Element::lookup_name(button, name);
    // Non-fatal, so callers still receive the null element and the test goes on.
    EXPECT_TRUE(found) << name;
    return found;
}

Value style_resource(const ElementPtr& button, std::string_view key) {
    // An empty Value when the key is not found.
    return Element::find_resource(part(button, "AppButton"), xaml::ResourceKey::from_name(key)).value_or(Value());
}

xaml::EventArgs raise_on_button(const ElementPtr& button, std::string_view event, std::uint8_t mouse_button,
                                std::int32_t wheel) {
    xaml::EventArgs args;
    args.name = xaml::make_text(event);
    args.button = mouse_button;
    args.wheel_delta = wheel;
    const ElementPtr target = part(button, "AppButton");
    args.source = target;
    Element::raise_event(target, args);
    return args;
}

void TaskControls::SetUpTestSuite() {
    programs_ = new HelperPrograms;
    // Suite-wide statics paired with the deletes in TearDownTestSuite.
    alpha_ = new Program(start_program(programs_->copy("alpha"), 12));
    beta_ = new Program(start_program(programs_->copy("beta"), 3));
    gamma_ = new Program;
    gamma_->path = programs_->copy("gamma");
    // Gamma's windows are described individually, so it is started directly rather than through
    // `start_program`.
    gamma_->helper = TaskWindows::start({"name=g1;style=nominimize;offscreen", "name=g2;disabled;offscreen"}, gamma_->path);
    // The windows stay empty if the helper failed; SetUp stops every test in that case.
    if (gamma_->helper) gamma_->windows = {gamma_->helper->window("g1"), gamma_->helper->window("g2")};
}

void TaskControls::TearDownTestSuite() {
    delete alpha_;
    delete beta_;
    delete gamma_;
    delete programs_;
}

void TaskControls::SetUp() {
    ASSERT_TRUE(alpha_->helper && beta_->helper && gamma_->helper) << "a helper did not start";
    bool minimized = false;
    for (const auto& [program, letter] : {std::pair{alpha_, L"a"}, {beta_, L"b"}, {gamma_, L"g"}})
        for (std::size_t i = 0; i < program->windows.size(); ++i) {
            const HWND window = program->windows[i];
            // Titles are reset in every test: alpha's twelfth window (i = 11) becomes "a12".
            SetWindowTextW(window, (letter + std::to_wstring(i + 1)).c_str());
            minimized = minimized || IsIconic(window);
        }
    // Restoring happens only when some window is minimised, and each window then gets up to 30000
    // to come back.
    if (minimized) {
        // A window restored may take the foreground.
        DesktopLock foreground(DesktopLock::foreground_and_input);
        for (const Program* program : {alpha_, beta_, gamma_})
            for (HWND window : program->windows)
                if (IsIconic(window)) ShowWindowAsync(window, SW_SHOWNOACTIVATE);
        for (const Program* program : {alpha_, beta_, gamma_})
            for (HWND window : program->windows) ASSERT_TRUE(wait_until([&] { return !IsIconic(window); }, 30000));
    }
    change_settings([](zq_settings::SettingsEdit& e) {
        e.set_edge(zq_settings::AppBarEdge::Bottom);
        e.set_task_button_grouping(zq_settings::TaskButtonGroupingOption::Never);
        e.set_slide_taskbar_buttons(false);
    });
}

std::vector<HWND> TaskControls::alpha(std::size_t count) {
    // `count` must not exceed alpha's twelve windows.
    return {alpha_->windows.begin(), alpha_->windows.begin() + static_cast<std::ptrdiff_t>(count)};
}

}  // namespace tests
