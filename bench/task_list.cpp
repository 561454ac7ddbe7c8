// 200 windows opened, then closed, in front of a running task list: how
// long the bar takes to show (and to drop) their buttons, and how much work
// it does for them, against the floor of opening and closing the same
// windows with no bar running (the windows' own creation, showing and
// destruction).
//
// The bar is the task list of a taskbar in the System look, in a window of
// its own, over a started tasks service. The windows are this program's own
// (Wine passes no shell hook): each is announced to the service's hook
// window with the shell hook's message once it is shown, as Windows' shell
// does, and the bar handles the announcements as they come. A run ends when
// the button of the last window is laid out (or, closing, when the list's
// last button is gone).
//
// Besides the times per run it prints, per run, the list updates and how
// many of them told the list's view, the sizing runs of the list, the host
// window's layout passes and the measures they computed.
//
// Every wait has a time limit (a minute, many times what a run takes): a
// wait that runs out ends the benchmark with what it waited for and exit
// code 1. The goal: open and close within 3 times the floor (medians): the
// bar adds at most twice what the windows themselves cost.

#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/core/app_records.h"
#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/tasks/task_button.h"
#include "app/tasks/task_host.h"
#include "app/tasks/task_list.h"
#include "base/paths.h"
#include "bench.h"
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

namespace {

using xaml::Element;
using xaml::ElementPtr;
using xaml::Value;

constexpr int window_count = 200;
constexpr double goal = 3.0;
constexpr UINT window_created = 1;    // HSHELL_WINDOWCREATED
constexpr UINT window_destroyed = 2;  // HSHELL_WINDOWDESTROYED

// The one bar of the benchmark, on the primary screen at the bottom.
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

LRESULT CALLBACK plain_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    return DefWindowProcW(window, message, wparam, lparam);
}

void pump() {
    MSG message;
    while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
}

// How long a wait of the benchmark may take: many times a whole run.
constexpr DWORD wait_limit_ms = 60000;

// Dispatches the thread's messages until `done`, at most `wait_limit_ms`;
// whether it came to be.
bool pump_until(const std::function<bool()>& done) {
    const ULONGLONG start = GetTickCount64();
    for (;;) {
        pump();
        if (done()) return true;
        const ULONGLONG waited = GetTickCount64() - start;
        if (waited >= wait_limit_ms) return false;
        MsgWaitForMultipleObjectsEx(0, nullptr, static_cast<DWORD>(wait_limit_ms - waited), QS_ALLINPUT,
                                    MWMO_INPUTAVAILABLE);
    }
}

// Opens the windows, showing each and (when a hook window is given)
// announcing it; gives them.
std::vector<HWND> open_windows(HWND hook, UINT shellhook) {
    std::vector<HWND> windows;
    windows.reserve(window_count);
    for (int i = 0; i < window_count; ++i) {
        const std::wstring title = L"Window " + std::to_wstring(i + 1);
        HWND window = CreateWindowExW(0, L"TallowixBenchWindow", title.c_str(), WS_OVERLAPPEDWINDOW, -6000, -6000, 200,
                                      100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ShowWindow(window, SW_SHOWNOACTIVATE);
        if (hook) PostMessageW(hook, shellhook, window_created, reinterpret_cast<LPARAM>(window));
        windows.push_back(window);
    }
    return windows;
}

void close_windows(std::vector<HWND>& windows, HWND hook, UINT shellhook) {
    for (HWND window : windows) {
        DestroyWindow(window);
        if (hook) PostMessageW(hook, shellhook, window_destroyed, reinterpret_cast<LPARAM>(window));
    }
    windows.clear();
}

struct Work {
    std::uint64_t updates = 0;
    std::uint64_t notifications = 0;
    std::uint64_t sizings = 0;
    std::uint64_t passes = 0;
    std::uint64_t measures = 0;
};

class Bar {
public:
    Bar() {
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
        root_ = Element::create(types::required_type("Tallowin.Taskbar"));
        taskbar_->root_ = root_;
        taskbar_->services_->hotkeys = std::make_shared<HotkeyManager>();
        const std::shared_ptr<BenchTaskbar> taskbar = taskbar_;
        task_host::set_finder_for_thread([taskbar](const ElementPtr& element) -> std::shared_ptr<TaskHost> {
            return task_host::host_element(element) == taskbar->root() ? taskbar : nullptr;
        });
        const auto context = xaml::PropertyBag::create();
        context->set("Tasks", Value::from_object(service_));
        Element::set_value(root_, xaml::PropertyIds::get().framework_element_data_context, xaml::layer::local,
                           Value::from_binding_source(context));
        Element::apply_markup(root_, node::parse_xaml(markup)->root, nullptr);
        list_ = Element::lookup_name(root_, "TaskList");
        host::WindowParams params;
        params.class_name = "TallowixBenchBar";
        params.style = WS_POPUP;
        window_ = host::HostWindow::create(root_, params, false).value();
        SetWindowPos(window_->hwnd(), nullptr, -6000, -6000, 1280, 28, SWP_NOZORDER | SWP_NOACTIVATE);
        host::HostWindow::show_no_activate(window_);
        pump();
    }
    ~Bar() {
        host::HostWindow::destroy(window_);
        pump();
        Element::disconnect_subtree(root_);
        service_->stop();
        task_host::set_finder_for_thread({});
    }

    HWND hook() const { return service_->hook_window(); }
    UINT shellhook() const { return service_->shellhook_message(); }

    // The buttons laid out: the last container's button has its width.
    std::size_t laid_out_buttons() const {
        const ElementPtr items = Element::lookup_name(list_, "TasksList");
        const auto generated = Element::attachment<xaml::GeneratedItems>(items);
        if (!generated) return 0;
        const std::vector<xaml::GeneratedContainer> containers = generated->containers.get();
        if (containers.empty() || Element::layout(containers.back().container)->render_size.width <= 0) return 0;
        return containers.size();
    }

    Work work() const {
        const std::shared_ptr<TaskList> record = Element::attachment<TaskList>(list_);
        return {record->items->update_count(), record->items->notification_count(), record->layout_runs,
                host::counters().passes, layout::counters().measures};
    }

private:
    std::shared_ptr<TasksService> service_;
    std::shared_ptr<BenchTaskbar> taskbar_ = std::make_shared<BenchTaskbar>();
    ElementPtr root_;
    ElementPtr list_;
    host::HostWindowPtr window_;
};

void print_work(const char* what, const Work& before, const Work& after, std::uint64_t runs) {
    const auto per_run = [runs](std::uint64_t a, std::uint64_t b) { return static_cast<double>(b - a) / runs; };
    std::printf("%-48s list updates %.0f (%.0f told the view), sizing runs %.0f, layout passes %.0f, measures %.0f\n",
                what, per_run(before.updates, after.updates), per_run(before.notifications, after.notifications),
                per_run(before.sizings, after.sizings), per_run(before.passes, after.passes),
                per_run(before.measures, after.measures));
}

}  // namespace

int main() {
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    dispatcher::window();
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    zq_settings::init(paths::join(temp, "tallowix-bench-task-list-settings.json"));
    {
        zq_settings::SettingsEdit edit;
        edit.set_theme("System");
        edit.set_language("English");
        edit.set_edge(zq_settings::AppBarEdge::Bottom);
        edit.set_slide_taskbar_buttons(false);
        zq_settings::update(std::move(edit));
    }
    render::ThreadGraphics graphics;
    app_types::register_all();
    task_controls::register_types();
    const xaml::DictionaryPtr application = xaml::ResourceDictionary::create();
    tree::set_application_resources(application);
    const auto dictionary = dictionary::Dictionary::create(application);
    dictionary->load_language();
    dictionary->apply_theme();

    WNDCLASSW wc{};
    wc.lpfnWndProc = plain_window_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixBenchWindow";
    RegisterClassW(&wc);

    std::printf("%d windows opened, then closed, in front of a task list 1280 wide\n", window_count);
    std::vector<HWND> windows;
    int exit_code = 1;
    {
        Bar bar;
        std::vector<double> latencies;
        const Work start = bar.work();
        std::uint64_t opened_runs = 0;
        // What a wait that ran out waited for; once set, the runs do nothing.
        std::string stuck;
        const bench::Compared open = bench::compare(
            "open and close, the buttons laid out and gone",
            [&] {
                if (!stuck.empty()) return;
                windows = open_windows(bar.hook(), bar.shellhook());
                const double shown = bench::now_seconds();
                if (!pump_until([&] { return bar.laid_out_buttons() >= window_count; }))
                    stuck = "the buttons of the windows shown to be laid out (" +
                            std::to_string(bar.laid_out_buttons()) + " of " + std::to_string(window_count) + ")";
                latencies.push_back(bench::now_seconds() - shown);
                ++opened_runs;
                close_windows(windows, bar.hook(), bar.shellhook());
                if (stuck.empty() && !pump_until([&] { return bar.laid_out_buttons() == 0; }))
                    stuck = "the buttons of the windows closed to go (" + std::to_string(bar.laid_out_buttons()) +
                            " left)";
            },
            "floor: the windows opened and closed, no bar", [&] {
                windows = open_windows(nullptr, 0);
                pump();
                close_windows(windows, nullptr, 0);
                pump();
            });
        bench::Goals goals("task_list");
        if (!stuck.empty()) {
            std::printf("a wait of %u ms ran out: %s\n", static_cast<unsigned>(wait_limit_ms), stuck.c_str());
            goals.not_measured("open and close, to the windows alone", goal);
            return goals.exit_code();
        }
        bench::Figure latency;
        bench::summarise(latencies, latency);
        bench::print("from the last window shown to its button laid out", latency, bench::Options{});
        print_work("work per run (open and close)", start, bar.work(), opened_runs);
        goals.ratio_at_most("open and close, to the windows alone", open.figure, open.floor, goal);
        exit_code = goals.exit_code();
    }
    CoUninitialize();
    return exit_code;
}
