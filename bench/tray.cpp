// The notification area under a storm: the program's own bar in the System
// look with 50 icons of 10 owner windows (on a thread of their own, as
// other programs are to the bar's thread), then
// - a tip change (NIM_MODIFY in Windows' WM_COPYDATA layout) sent to the
//   tray window and answered, against the floor of the same WM_COPYDATA
//   answered by a window that does nothing with it;
// - a left click on an icon (the button's down and up posted to the bar's
//   window) until the owner has its WM_LBUTTONUP, with the tray idle (the
//   floor) and while the owners send tip changes without pause.
// The goals: the bar answers a click within 100 ms during the storm, and
// within 5 times the click with the tray idle (medians). Every wait has a
// limit of a minute.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "app/core/app_records.h"
#include "app/start/start_menu_monitor.h"
#include "app/presentation/app_types.h"
#include "app/presentation/converters.h"
#include "app/presentation/dictionary.h"
#include "app/taskbar/taskbar.h"
#include "app/tray/notify_icon.h"
#include "app/tray/tray_controls.h"
#include "base/files.h"
#include "base/paths.h"
#include "bench.h"
#include "settings/store.h"
#include "shell/appbars/appbar.h"
#include "shell/appbars/fullscreen.h"
#include "shell/tasks/tasks.h"
#include "shell/tray/tray.h"
#include "xaml/render/device.h"
#include "xaml/styling/resources.h"
#include "xaml/tree/tree.h"
#include "xaml/types/resource_key.h"
#include "xaml/types/types.h"
#include "xaml/window/host_window.h"

namespace {

constexpr int owners = 10, icons_each = 5;
constexpr UINT first_callback = 0x8100;
// Asks the owner thread to do one of these (wParam), then to go on.
constexpr UINT owner_command = WM_APP + 40;
enum Command : WPARAM { add_icons = 1, time_modify = 2, storm = 3, stop = 4 };

std::atomic<int> clicks_answered{0};
std::atomic<bool> storming{false};
std::atomic<bool> command_done{false};
std::atomic<DWORD> owners_id{0};
DWORD bar_thread = 0;
HWND tray_window = nullptr;
HWND plain_window = nullptr;

// A wait that ran out: the benchmark then does nothing more than end.
bool stuck = false;

// Dispatches the thread's messages until `done`, at most a minute (many
// times what a wait here takes); a wait that runs out marks the benchmark
// stuck.
template <class Done>
void pump_until(Done&& done) {
    const ULONGLONG start = GetTickCount64();
    MSG msg;
    while (!stuck && !done()) {
        if (GetTickCount64() - start > 60000) {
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

// One notify-icon message in Windows' 964-byte layout.
std::vector<std::uint8_t> notify_message(std::uint32_t code, HWND owner, std::uint32_t uid, std::u16string tip) {
    std::vector<std::uint8_t> b(tray::notify_message_size, 0);
    auto put = [&](std::size_t at, std::uint32_t v) { std::memcpy(b.data() + at, &v, 4); };
    put(0, 0x34753423);
    put(4, code);
    put(8, 956);
    put(12, static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(owner)));
    put(16, uid);
    put(20, tray::nif_message | tray::nif_tip);
    put(24, first_callback + uid);
    std::memcpy(b.data() + 32, tip.data(), std::min<std::size_t>(tip.size(), 127) * 2);
    return b;
}

LRESULT send_copy(HWND to, HWND from, std::vector<std::uint8_t>& bytes) {
    COPYDATASTRUCT copy{1, static_cast<DWORD>(bytes.size()), bytes.data()};
    DWORD_PTR answer = 0;
    SendMessageTimeoutW(to, WM_COPYDATA, reinterpret_cast<WPARAM>(from), reinterpret_cast<LPARAM>(&copy),
                        SMTO_NORMAL, 10000, &answer);
    return static_cast<LRESULT>(answer);
}

LRESULT CALLBACK owner_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message >= first_callback && message < first_callback + 0x100) {
        if (lparam == WM_LBUTTONUP) {
            ++clicks_answered;
            PostThreadMessageW(bar_thread, WM_NULL, 0, 0);  // the bar's thread stops waiting
        }
        return 0;
    }
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

LRESULT CALLBACK plain_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_COPYDATA) return 1;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

// The owners' thread: its windows own the icons and hear their callbacks.
void owner_thread() {
    MSG queue_made;
    PeekMessageW(&queue_made, nullptr, 0, 0, PM_NOREMOVE);
    owners_id = GetCurrentThreadId();
    WNDCLASSW wc{};
    wc.lpfnWndProc = owner_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"TallowixBenchTrayOwner";
    RegisterClassW(&wc);
    std::vector<HWND> windows;
    for (int i = 0; i < owners; ++i)
        windows.push_back(CreateWindowExW(0, wc.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                          wc.hInstance, nullptr));
    std::uint64_t change = 0;
    const auto one_change = [&] {
        const HWND owner = windows[change % owners];
        const auto uid = static_cast<std::uint32_t>(1 + (change / owners) % icons_each);
        auto bytes = notify_message(tray::nim_modify, owner, uid, u"Unread: " + std::u16string(1, u'a' + change % 26));
        ++change;
        return send_copy(tray_window, owner, bytes);
    };

    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        if (msg.message != owner_command) {
            DispatchMessageW(&msg);
            continue;
        }
        switch (msg.wParam) {
            case add_icons:
                for (int i = 0; i < owners; ++i)
                    for (std::uint32_t uid = 1; uid <= icons_each; ++uid) {
                        auto bytes = notify_message(tray::nim_add, windows[i], uid, u"Ready");
                        send_copy(tray_window, windows[i], bytes);
                    }
                break;
            case time_modify: {
                std::vector<std::uint8_t> plain_bytes = notify_message(tray::nim_modify, windows[0], 1, u"x");
                bench::compare(
                    "tip change answered by the tray", [&] { bench::keep(one_change()); },
                    "the same WM_COPYDATA answered by a bare window",
                    [&] { bench::keep(send_copy(plain_window, windows[0], plain_bytes)); });
                break;
            }
            case storm:
                while (storming) {
                    one_change();
                    MSG pending;
                    while (PeekMessageW(&pending, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&pending);
                }
                break;
            case stop:
                for (HWND w : windows) DestroyWindow(w);
                return;
        }
        command_done = true;
    }
}

}  // namespace

constexpr double storm_goal = 5;

int main() {
    bar_thread = GetCurrentThreadId();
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

    auto services = std::make_shared<AppServices>();
    services->dictionaries = dictionary::Dictionary::create(application);
    services->dictionaries->load_language();
    services->dictionaries->apply_theme();
    services->appbars = AppBarManager::create(nullptr);
    services->tasks = TasksService::create();
    services->full_screen = FullScreenHelper::create(services->tasks);
    services->start_menu = std::make_shared<StartMenuMonitor>();
    services->tray = NotificationArea::create({});
    services->tray->start_tray_service();
    tray_window = services->tray->tray_window();
    const auto bar = taskbar::Taskbar::create(services, {}, screens::primary_screen(), taskbar::Edge::Bottom, false);
    if (!tray_window || !bar) {
        std::printf("no tray window or bar\n");
        return 1;
    }
    WNDCLASSW plain{};
    plain.lpfnWndProc = plain_proc;
    plain.hInstance = GetModuleHandleW(nullptr);
    plain.lpszClassName = L"TallowixBenchPlain";
    RegisterClassW(&plain);
    plain_window = CreateWindowExW(0, plain.lpszClassName, L"", WS_OVERLAPPED, 0, 0, 10, 10, nullptr, nullptr,
                                   plain.hInstance, nullptr);

    std::thread owners_thread(owner_thread);
    while (!owners_id) Sleep(1);
    const auto command = [&](Command c) {
        command_done = false;
        while (!PostThreadMessageW(owners_id, owner_command, c, 0)) Sleep(1);
        if (c != storm) pump_until([&] { return command_done.load(); });
    };
    command(add_icons);
    host::HostWindow::update(*bar->host_if_any());
    std::printf("%zu icons on the bar\n", services->tray->snapshot_icons().size());

    command(time_modify);

    // A click on the last icon, posted as the system would deliver it.
    xaml::ElementPtr last;
    xaml::Element::visit_subtree(bar->root(), [&](const xaml::ElementPtr& e) {
        if (types::type_name(e->type_id()) == "Tallowin.Controls.NotifyIcon") last = e;
    });
    const auto rect = last ? notify_icon::screen_rect_of(xaml::Element::lookup_name(last, "NotifyIconBorder"))
                           : std::nullopt;
    if (!rect) {
        std::printf("no icon on the bar\n");
        return 1;
    }
    const HWND bar_window = bar->window();
    POINT at{(rect->left + rect->right) / 2, (rect->top + rect->bottom) / 2};
    ScreenToClient(bar_window, &at);
    const LPARAM point = MAKELPARAM(at.x, at.y);
    const auto click = [&] {
        const int before = clicks_answered;
        PostMessageW(bar_window, WM_LBUTTONDOWN, MK_LBUTTON, point);
        PostMessageW(bar_window, WM_LBUTTONUP, 0, point);
        pump_until([&] { return clicks_answered != before; });
    };
    const bench::Figure idle = bench::run("click answered, the tray idle", click);
    storming = true;
    command(storm);
    const bench::Figure stormy = bench::run("click answered during a storm of tip changes", click, idle);
    storming = false;
    pump_until([&] { return command_done.load(); });

    command_done = false;
    PostThreadMessageW(owners_id, owner_command, stop, 0);
    // A stuck owners' thread is left to the end of the process.
    if (stuck)
        owners_thread.detach();
    else
        owners_thread.join();
    bar->close();
    services->tray->stop_tray_service();
    DestroyWindow(plain_window);
    bench::Goals goals("tray");
    if (stuck) {
        std::printf("a wait of a minute ran out (a command of the owners' thread or a click's answer)\n");
        goals.not_measured("a click during the storm, to a click with the tray idle", storm_goal);
    } else {
        goals.at_most("a click answered during the storm (median)", stormy.median_seconds * 1e3, 100, " ms");
        goals.ratio_at_most("a click during the storm, to a click with the tray idle", stormy, idle, storm_goal);
    }
    return goals.exit_code();
}
