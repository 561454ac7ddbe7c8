// Exercises the dispatcher in a process of its own.
//   --early          work is posted from another thread before any dispatcher
//                    window exists; then the window is made and delivery
//                    started. Reports: messages_before_window, wake_ups, ran.
//   --refuse-window  the dispatcher's window class is taken by one whose
//                    windows refuse to be created. Reports: fatal (the
//                    message of the fatal error).

#include <string>
#include <thread>
#include <vector>

#include "helper_common.h"
#include "shell/runtime/dispatcher.h"
#include "base/fatal.h"
#include "support/message_loop.h"

namespace {

helper::Args g_args;

[[noreturn]] void report_fatal(std::string_view message, const std::source_location&) {
    helper::report_ready(g_args, {{"fatal", std::string(message)}});
    ExitProcess(3);
}

LRESULT CALLBACK refusing_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) return FALSE;
    return DefWindowProcW(hwnd, message, wparam, lparam);
}

}  // namespace

int wmain() {
    g_args = helper::parse_args();
    if (g_args.flag("--refuse-window")) {
        fatal::set_handler(&report_fatal);
        WNDCLASSW wc{};
        wc.lpfnWndProc = refusing_proc;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"TallowinDispatcher";
        if (!RegisterClassW(&wc)) return 2;
        dispatcher::window();
        helper::report_ready(g_args, {{"fatal", "none"}});
        return 0;
    }

    std::vector<int> ran;
    std::thread([&ran] {
        for (int i = 0; i < 3; ++i) dispatcher::post_from_any_thread([&ran, i] { ran.push_back(i); });
    }).join();
    MSG msg;
    const bool waiting = PeekMessageW(&msg, nullptr, dispatcher::run_cross_thread_message,
                                      dispatcher::run_cross_thread_message, PM_NOREMOVE);

    dispatcher::window();
    dispatcher::start_cross_thread_delivery();
    const int wake_ups = tests::dispatch_queued(dispatcher::run_cross_thread_message);

    std::string list;
    for (int i : ran) {
        if (!list.empty()) list += ',';
        list += std::to_string(i);
    }
    helper::report_ready(g_args, {{"messages_before_window", waiting ? "1" : "0"},
                                  {"wake_ups", std::to_string(wake_ups)},
                                  {"ran", list}});
    return 0;
}
