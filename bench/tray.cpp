// The notification area at scale: the program's own bar in the System look,
// its tray holding the icons of other processes (copies of this program
// started as owners, each adding its icons with Windows' WM_COPYDATA
// messages), and
// - an icon's add (NIM_ADD in Windows' layout, applied by the tray window,
//   then the bar laid out and drawn), with 1 icon on the bar and with 1,000:
//   the goal is the add at 1,000 within 1.5 times the add at 1 (medians);
// - the bar's answer to WM_NULL sent from another thread, with the tray idle
//   (the floor) and while an owner process floods it without pause (icons
//   added, their tips changed and deleted again, with 1,000 icons on the
//   bar): the goal is the answer during the flood within 2 times the idle
//   one (medians).
// Each figure is the minimum and median of repeated runs; beside the adds'
// times the work of one add is printed (behaviours worked out, measures,
// arranges, elements drawn), and the time the bar took to fill. Every wait has a
// limit of two minutes; a wait that runs out misses every goal.
//
// Run as "--owner <tray window> <icons> <first uID> <parent pid>" a copy
// adds its icons and stays until its thread gets WM_QUIT (or the benchmark
// ends); as "--flood <tray window> <stop event> <parent pid>" it floods the
// tray until the event is set.
#include <windows.h>
#include <shellapi.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_records.h"
#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/start/start_menu_monitor.h"
#include "app/taskbar/taskbar.h"
#include "app/tray/tray_controls.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"
#include "bench.h"
#include "notify_icons.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"
#include "xaml/types/resource_key.h"
#include "xaml/window/host_window.h"
#include "app/tray/tray_items.h"
#include "xaml/layout/layout.h"
#include "xaml/render/draw.h"

namespace {

constexpr std::size_t many_icons = 1000;
constexpr std::size_t icons_per_owner = 50;
// Adds timed in one run, and runs.
constexpr int adds_per_run = 8;
constexpr int add_runs = 15;
// Icons each flood keeps, cycling.
constexpr std::uint32_t flood_icons = 16;
constexpr double add_goal = 1.5;
constexpr double answer_goal = 2.0;
constexpr ULONGLONG wait_limit_ms = 120000;

// A wait that ran out: the benchmark then measures nothing more.
bool stuck = false;

// Dispatches the thread's messages until `done`, at most two minutes (many
// times what a wait here takes); a wait that runs out marks the benchmark
// stuck.
template <class Done>
void pump_until(Done&& done) {
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (!stuck && !done()) {
        if (GetTickCount64() - start > wait_limit_ms) {
            stuck = true;
            return;
        }
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_ALLINPUT, MWMO_INPUTAVAILABLE);
        }
    }
}

LRESULT send_copy(HWND to, HWND from, std::vector<std::uint8_t> bytes) {
    COPYDATASTRUCT copy{1, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&copy),
                             SMTO_NORMAL, static_cast<UINT>(wait_limit_ms), &answer))
        return -1;
    return static_cast<LRESULT>(answer);
}

HWND handle_argument(const wchar_t* text) {
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(std::wcstoull(text, nullptr, 10)));
}

// ---- the owner processes ----

// Adds `count` icons from uID `first`, then stays until WM_QUIT or the
// parent's end.
int owner_main(HWND tray_window, std::uint32_t count, std::uint32_t first, DWORD parent_pid) {
    const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parent_pid);
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE);
    const HWND owner = bench::make_owner_window(L"TallowixBenchTrayOwner");
    const HICON icon = bench::one_colour_icon(0x203040u + first * 0x10101u);
    for (std::uint32_t uid = first; uid < first + count; ++uid)
        if (send_copy(tray_window, owner, bench::notify_message(tray::nim_add, owner, uid, u"Owner icon", icon)) != 1)
            return 2;
    for (;;) {
        const DWORD woke = MsgWaitForMultipleObjects(parent ? 1 : 0, &parent, FALSE, INFINITE, QS_ALLINPUT);
        if (parent && woke == WAIT_OBJECT_0) return 0;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return 0;
            DispatchMessageW(&msg);
        }
    }
}

// Adds an icon, changes its tip and deletes the icon added `flood_icons`
// before, without pause, until the event is set.
int flood_main(HWND tray_window, const wchar_t* stop_name, DWORD parent_pid) {
    const HANDLE parent = OpenProcess(SYNCHRONIZE, FALSE, parent_pid);
    const HANDLE stop = OpenEventW(SYNCHRONIZE, FALSE, stop_name);
    if (!stop) return 3;
    const HWND owner = bench::make_owner_window(L"TallowixBenchTrayOwner");
    const HICON icon = bench::one_colour_icon(0x4080C0u);
    for (std::uint32_t uid = 1;; ++uid) {
        if (WaitForSingleObject(stop, 0) == WAIT_OBJECT_0) break;
        if (parent && WaitForSingleObject(parent, 0) == WAIT_OBJECT_0) break;
        send_copy(tray_window, owner, bench::notify_message(tray::nim_add, owner, uid, u"Flood", icon));
        send_copy(tray_window, owner, bench::notify_message(tray::nim_modify, owner, uid, u"Flood changed", nullptr));
        if (uid > flood_icons)
            send_copy(tray_window, owner, bench::notify_message(tray::nim_delete, owner, uid - flood_icons, u"", nullptr));
    }
    return 0;
}

struct Child {
    PROCESS_INFORMATION info{};
};

bool start_child(const std::wstring& arguments, Child& child) {
    wchar_t exe[MAX_PATH];
    GetModuleFileNameW(nullptr, exe, MAX_PATH);
    std::wstring line = L"\"" + std::wstring(exe) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    return CreateProcessW(exe, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &child.info);
}

void end_child(Child& child) {
    if (!child.info.hProcess) return;
    PostThreadMessageW(child.info.dwThreadId, WM_QUIT, 0, 0);
    if (WaitForSingleObject(child.info.hProcess, 60000) != WAIT_OBJECT_0) TerminateProcess(child.info.hProcess, 1);
    CloseHandle(child.info.hThread);
    CloseHandle(child.info.hProcess);
    child.info = {};
}

// ---- the bar's side ----

struct Bar {
    std::shared_ptr<AppServices> services;
    std::shared_ptr<taskbar::Taskbar> bar;
    HWND tray_window = nullptr;
    HWND own_owner = nullptr;
    HICON own_icon = nullptr;
    std::uint32_t next_uid = 1000;

    std::size_t icons() const { return services->tray->snapshot_icons().size(); }
    void draw() const { host::HostWindow::update(*bar->host_if_any()); }

    // One add of an icon of this process, applied and drawn.
    void add(std::uint32_t uid) const {
        bench::keep(send_copy(tray_window, own_owner,
                              bench::notify_message(tray::nim_add, own_owner, uid, u"Timed icon", own_icon)));
        draw();
    }
    void remove(std::uint32_t uid) const {
        bench::keep(send_copy(tray_window, own_owner, bench::notify_message(tray::nim_delete, own_owner, uid, u"", nullptr)));
    }

    // Runs of `adds_per_run` adds, each run's icons deleted again before the
    // next (not timed).
    // The work of the timed adds is counted too and printed per add:
    // behaviours worked out, measures, arranges and elements drawn.
    bench::Figure time_adds(const std::string& name, const bench::Figure* floor) {
        std::vector<double> samples;
        std::uint64_t behaviors = 0, measures = 0, arranges = 0, drawn = 0, adds = 0;
        for (int run = 0; run < add_runs && !stuck; ++run) {
            const std::uint32_t first = next_uid;
            const auto behaviors_before = tray_bridge::counters().behaviors;
            const auto measures_before = layout::counters().measures;
            const auto arranges_before = layout::counters().arranges;
            const auto drawn_before = render::counters().drawn;
            const double start = bench::now_seconds();
            for (int i = 0; i < adds_per_run; ++i) add(next_uid++);
            samples.push_back((bench::now_seconds() - start) / adds_per_run);
            behaviors += tray_bridge::counters().behaviors - behaviors_before;
            measures += layout::counters().measures - measures_before;
            arranges += layout::counters().arranges - arranges_before;
            drawn += render::counters().drawn - drawn_before;
            adds += adds_per_run;
            for (std::uint32_t uid = first; uid < next_uid; ++uid) remove(uid);
            draw();
        }
        bench::Figure figure;
        figure.batch = adds_per_run;
        bench::summarise(samples, figure);
        bench::print(name, figure, bench::Options{0, 0, floor});
        if (adds)
            std::printf("  per add: %.1f behaviours worked out, %.1f measures, %.1f arranges, %.1f elements drawn\n",
                        static_cast<double>(behaviors) / adds, static_cast<double>(measures) / adds,
                        static_cast<double>(arranges) / adds, static_cast<double>(drawn) / adds);
        return figure;
    }
};

// WM_NULL sent to the bar's window from a thread of its own, timed there
// while this thread serves the bar.
bench::Figure time_answers(const std::string& name, HWND bar_window, const bench::Figure* floor) {
    std::atomic<bool> done{false};
    bench::Figure figure;
    std::thread prober([&] {
        figure = bench::run(name, [&] {
            DWORD_PTR answer = 0;
            SendMessageTimeoutW(bar_window, WM_NULL, 0, 0, SMTO_NORMAL, static_cast<UINT>(wait_limit_ms), &answer);
            bench::keep(answer);
        }, bench::Options{0, 1.0, floor});
        done = true;
    });
    pump_until([&] { return done.load(); });
    if (stuck)
        prober.detach();
    else
        prober.join();
    return figure;
}

int bench_main() {
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string data = paths::join(temp, "tallowix-bench-tray");
    (void)files::create_folders(data);
    zq_settings::init(paths::join(data, "settings.json"));
    tray::set_seen_together_path_for_thread(paths::join(data, "tray-icons-seen-together"));

    render::ThreadGraphics graphics;
    app_types::register_all();
    tray_controls::register_all();
    const auto application = xaml::ResourceDictionary::create();
    tree::set_application_resources(application);
    if (auto converter = converters::create("Tallowin.Converters.BoolToTextRenderingModeConverter"))
        xaml::ResourceDictionary::insert(application, xaml::ResourceKey::from_name("menuTextRenderingModeConverter"),
                                         std::move(*converter));
    zq_settings::SettingsEdit look;
    look.set_theme("System");
    look.set_language("English");
    zq_settings::update(std::move(look));
    taskbar::Environment environment;
    environment.view = [] { return app_types::load_view("Taskbar.xaml"); };
    taskbar::set_environment_for_thread(std::move(environment));

    Bar bar;
    bar.services = std::make_shared<AppServices>();
    auto& services = bar.services;
    services->dictionaries = dictionary::Dictionary::create(application);
    services->dictionaries->load_language();
    services->dictionaries->apply_theme();
    services->appbars = AppBarManager::create(nullptr);
    services->tasks = TasksService::create();
    services->full_screen = FullScreenHelper::create(services->tasks);
    services->start_menu = std::make_shared<StartMenuMonitor>();
    services->tray = NotificationArea::create({});
    services->tray->start_tray_service();
    bar.tray_window = services->tray->tray_window();
    bar.bar = taskbar::Taskbar::create(services, {}, screens::primary_screen(), taskbar::Edge::Bottom, false);
    if (!bar.tray_window || !bar.bar) {
        std::printf("no tray window or bar\n");
        return 1;
    }
    bar.own_owner = bench::make_owner_window(L"TallowixBenchTrayOwner");
    bar.own_icon = bench::one_colour_icon(0x30A050u);
    const HWND bar_window = bar.bar->window();
    bench::Goals goals("tray");

    // 1 icon on the bar.
    bar.add(1);
    const bench::Figure few = bar.time_adds("an add with 1 icon on the bar", nullptr);

    // 1,000: the owners' icons beside the one.
    std::vector<Child> owners;
    const double fill_start = bench::now_seconds();
    const std::wstring tray_text = std::to_wstring(reinterpret_cast<std::uintptr_t>(bar.tray_window));
    const std::wstring pid_text = std::to_wstring(GetCurrentProcessId());
    for (std::size_t added = 1; added < many_icons && !stuck;) {
        const std::size_t count = std::min(icons_per_owner, many_icons - added);
        Child child;
        if (!start_child(L"--owner " + tray_text + L" " + std::to_wstring(count) + L" 1 " + pid_text, child)) {
            std::printf("an owner process did not start\n");
            stuck = true;
            break;
        }
        owners.push_back(child);
        added += count;
        pump_until([&] { return bar.icons() >= added; });
    }
    bar.draw();
    std::printf("%zu icons on the bar, filled in %.1f s\n", bar.icons(), bench::now_seconds() - fill_start);
    bench::Figure many;
    if (!stuck) many = bar.time_adds("an add with 1,000 icons on the bar", &few);

    // The answers, idle and during a flood.
    bench::Figure idle, flooded;
    if (!stuck) {
        bar.remove(1);
        bar.draw();
        idle = time_answers("WM_NULL answered, the tray idle", bar_window, nullptr);
    }
    if (!stuck) {
        const std::wstring stop_name = L"Local\\TallowixBenchTrayFloodStop" + pid_text;
        const HANDLE stop = CreateEventW(nullptr, TRUE, FALSE, stop_name.c_str());
        Child flood;
        if (stop && start_child(L"--flood " + tray_text + L" " + stop_name + L" " + pid_text, flood)) {
            // Under way once its icons cycle.
            pump_until([&] { return bar.icons() >= many_icons - 1 + flood_icons; });
            flooded = time_answers("WM_NULL answered during a flood", bar_window, &idle);
            SetEvent(stop);
            pump_until([&] { return WaitForSingleObject(flood.info.hProcess, 0) == WAIT_OBJECT_0; });
            end_child(flood);
        } else {
            std::printf("the flood process did not start\n");
            stuck = true;
        }
        if (stop) CloseHandle(stop);
    }
    for (Child& child : owners) end_child(child);

    bar.bar->close();
    services->tray->stop_tray_service();
    if (stuck) {
        std::printf("a wait of two minutes ran out (owners' icons, the flood, or an answer)\n");
        goals.not_measured("an add with 1,000 icons, to an add with 1", add_goal);
        goals.not_measured("WM_NULL answered during a flood, to the tray idle", answer_goal);
    } else {
        goals.ratio_at_most("an add with 1,000 icons, to an add with 1", many, few, add_goal);
        goals.ratio_at_most("WM_NULL answered during a flood, to the tray idle", flooded, idle, answer_goal);
    }
    return goals.exit_code();
}

}  // namespace

int main() {
    int argc = 0;
    wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    if (argc == 6 && std::wstring(argv[1]) == L"--owner")
        return owner_main(handle_argument(argv[2]), static_cast<std::uint32_t>(std::wcstoul(argv[3], nullptr, 10)),
                          static_cast<std::uint32_t>(std::wcstoul(argv[4], nullptr, 10)),
                          static_cast<DWORD>(std::wcstoul(argv[5], nullptr, 10)));
    if (argc == 5 && std::wstring(argv[1]) == L"--flood")
        return flood_main(handle_argument(argv[2]), argv[3], static_cast<DWORD>(std::wcstoul(argv[4], nullptr, 10)));
    return bench_main();
}
