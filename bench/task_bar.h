#pragma once
// What the benchmarks of the task list share: the program's look and
// dictionary set up on the calling thread, and a bar that is the task list
// of a taskbar in the System look, in a window of its own, over a started
// tasks service. The windows it shows are announced to the service's hook
// window with the shell hook's message, as Windows' shell does (Wine passes
// no shell hook).

#include <windows.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench.h"
#include "app/core/app_records.h"
#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "app/tasks/task_list.h"
#include "base/paths.h"
#include "settings/store.h"
#include "shell/runtime/dispatcher.h"
#include "shell/tasks/tasks.h"
#include "xaml/layout/layout.h"
#include "xaml/markup/node.h"
#include "xaml/render/device.h"
#include "xaml/styling/item_containers.h"
#include "xaml/styling/property_bag.h"
#include "xaml/styling/resources.h"
#include "xaml/types/property_ids.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace bench {

constexpr UINT shell_window_created = 1;    // HSHELL_WINDOWCREATED
constexpr UINT shell_window_destroyed = 2;  // HSHELL_WINDOWDESTROYED
constexpr UINT shell_redraw = 6;            // HSHELL_REDRAW

// The one bar of a benchmark, on the primary screen at the bottom.
class BenchTaskbar final : public TaskHost {
public:
    bool alive() const override { return true; }
    screens::Screen screen() const override { return screens::primary_screen(); }
    zq_settings::AppBarEdge edge() const override { return zq_settings::AppBarEdge::Bottom; }
    xaml::ElementPtr root() const override { return root_.lock(); }
    std::shared_ptr<AppServices> services() const override { return services_; }
    std::optional<bool> has_screen(HMONITOR) const override { return true; }
    bool on_current_desktop(HWND) const override { return true; }

    xaml::ElementWeak root_;
    std::shared_ptr<AppServices> services_ = std::make_shared<AppServices>();
};

// Settings in a temporary file (the System look, English, no sliding
// buttons), the program's types, the application resources and the look;
// held for the benchmark's run.
class TaskLook {
public:
    explicit TaskLook(const char* settings_name) {
        dispatcher::window();
        char temp[MAX_PATH];
        GetTempPathA(MAX_PATH, temp);
        zq_settings::init(paths::join(temp, settings_name));
        {
            zq_settings::SettingsEdit edit;
            edit.set_theme("System");
            edit.set_language("English");
            edit.set_edge(zq_settings::AppBarEdge::Bottom);
            edit.set_slide_taskbar_buttons(false);
            zq_settings::update(std::move(edit));
        }
        app_types::register_all();
        task_controls::register_types();
        application_ = xaml::ResourceDictionary::create();
        tree::set_application_resources(application_);
        dictionary_ = dictionary::Dictionary::create(application_);
        dictionary_->load_language();
        dictionary_->apply_theme();
    }

private:
    render::ThreadGraphics graphics_;
    xaml::DictionaryPtr application_;
    std::shared_ptr<dictionary::Dictionary> dictionary_;
};

// How much the bar's list did.
struct TaskWork {
    std::uint64_t updates = 0;
    std::uint64_t notifications = 0;
    std::uint64_t sizings = 0;
    std::uint64_t passes = 0;
    std::uint64_t measures = 0;
};

class TaskBar {
public:
    TaskBar(int width, int height) {
        constexpr std::string_view markup = R"(<appbar:AppBarWindow x:Class="Tallowin.Taskbar"
            xmlns="http://schemas.microsoft.com/winfx/2006/xaml/presentation"
            xmlns:x="http://schemas.microsoft.com/winfx/2006/xaml"
            xmlns:appbar="clr-namespace:Orlinder.AppBar"
            xmlns:controls="clr-namespace:Tallowin.Controls"
            Style="{DynamicResource TaskbarWindow}" IsLocked="True">
          <controls:TaskList x:Name="TaskList" Tasks="{Binding Tasks}"
                             Host="{Binding RelativeSource={RelativeSource FindAncestor, AncestorType=Window}}"/>
        </appbar:AppBarWindow>)";
        service_ = TasksService::create();
        service_->start();
        root_ = xaml::Element::create(types::required_type("Tallowin.Taskbar"));
        taskbar_->root_ = root_;
        taskbar_->services_->hotkeys = std::make_shared<HotkeyManager>();
        const std::shared_ptr<BenchTaskbar> taskbar = taskbar_;
        task_host::set_finder_for_thread([taskbar](const xaml::ElementPtr& element) -> std::shared_ptr<TaskHost> {
            return task_host::host_element(element) == taskbar->root() ? taskbar : nullptr;
        });
        const auto context = xaml::PropertyBag::create();
        context->set("Tasks", xaml::Value::from_object(service_));
        xaml::Element::set_value(root_, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                                 xaml::Value::from_binding_source(context));
        xaml::Element::apply_markup(root_, node::parse_xaml(markup)->root, nullptr);
        list_ = xaml::Element::lookup_name(root_, "TaskList");
        host::WindowParams params;
        params.class_name = "TallowixBenchBar";
        params.style = WS_POPUP;
        window_ = host::HostWindow::create(root_, params, false).value();
        SetWindowPos(window_->hwnd(), nullptr, -6000, -6000, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        host::HostWindow::show_no_activate(window_);
        pump();
    }
    ~TaskBar() {
        host::HostWindow::destroy(window_);
        pump();
        xaml::Element::disconnect_subtree(root_);
        service_->stop();
        task_host::set_finder_for_thread({});
    }
    TaskBar(const TaskBar&) = delete;
    TaskBar& operator=(const TaskBar&) = delete;

    HWND hook() const { return service_->hook_window(); }
    UINT shellhook() const { return service_->shellhook_message(); }
    const std::shared_ptr<TasksService>& service() const { return service_; }
    const host::HostWindowPtr& window() const { return window_; }

    // Tells the service of a window as the shell does.
    void announce(UINT code, HWND window) const {
        PostMessageW(hook(), shellhook(), code, reinterpret_cast<LPARAM>(window));
    }

    // The buttons laid out: the last container's button has its width.
    std::size_t laid_out_buttons() const {
        const xaml::ElementPtr items = xaml::Element::lookup_name(list_, "TasksList");
        const auto generated = xaml::Element::attachment<xaml::GeneratedItems>(items);
        if (!generated) return 0;
        const std::vector<xaml::GeneratedContainer> containers = generated->containers.get();
        if (containers.empty() || xaml::Element::layout(containers.back().container)->render_size.width <= 0)
            return 0;
        return containers.size();
    }

    // Nothing left to do: no icon asked for and not come, no pass posted,
    // no message waiting.
    bool quiet() const {
        for (const ApplicationWindowPtr& window : service_->windows())
            if (window->icon_request_pending()) return false;
        return !window_->state()->layout_pending && GetQueueStatus(QS_ALLINPUT) == 0;
    }

    TaskWork work() const {
        const std::shared_ptr<TaskList> record = xaml::Element::attachment<TaskList>(list_);
        return {record->items->update_count(), record->items->notification_count(), record->layout_runs,
                host::counters().passes, layout::counters().measures};
    }

private:
    std::shared_ptr<TasksService> service_;
    std::shared_ptr<BenchTaskbar> taskbar_ = std::make_shared<BenchTaskbar>();
    xaml::ElementPtr root_;
    xaml::ElementPtr list_;
    host::HostWindowPtr window_;
};

}  // namespace bench
